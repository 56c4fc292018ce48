// TLoadForm: the splash shown while the frame set is built. Its loading line shows the
// frame set's current LoadingText on every paint.
#pragma once

#include <QWidget>

class QLabel;

class TLoadForm : public QWidget {
public:
    TLoadForm();

    // Hides the splash and parks it off the screen; the object stays.
    void CloseSplash();
    // Moves the splash off the screen (a rebuild shows no splash).
    void MoveOffScreen();
    QLabel* LoadingLabel() const { return loading_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void LoadSplashPicture();

    QPixmap picture_;
    QLabel* nameLabel_;
    QLabel* copyrightLabel_;
    QLabel* loading_;
};
