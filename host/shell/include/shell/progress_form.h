// TFrameSetProgressForm: the small always-on-top progress window the hub drives
// through the progress message.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

class TFrameSetProgressForm : public QWidget {
public:
    TFrameSetProgressForm();

    QLabel* Info() const { return info_; }
    QLabel* CenterLabel() const { return center_; }
    QProgressBar* ComProgress() const { return bar_; }

    // Shows the window centred on the screen, as the hub always does.
    void ShowCentred();
    // Hides it and parks it at top 9000.
    void CloseProgress();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* info_;
    QLabel* center_;
    QProgressBar* bar_;
};
