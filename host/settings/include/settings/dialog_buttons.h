// The row of OK and Cancel under the content of a host dialog.
#pragma once

#include <functional>

class QDialog;
class QPushButton;
class QWidget;

struct DialogButtons {
    QPushButton* ok;     // "Button1", the default button
    QPushButton* cancel; // "Button2", closes the dialog
};

// Lays out content above the two buttons; OK runs onOk.
DialogButtons AddOkCancel(QDialog* dialog, QWidget* content, std::function<void()> onOk);
