// TFormChooseCamera: the camera selection dialog. It lists the cameras the driver
// publishes in lmdhost.ini and hands the choice to the button panel; the frame set
// restarts the driver when the chosen camera is not the one already loaded.
#pragma once

#include <QDialog>

class QComboBox;

class TFormChooseCamera : public QDialog {
public:
    explicit TFormChooseCamera(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();
    void Button1Click();

    QComboBox* comboBox1_;
};
