/*
 * Builds the OK and Cancel row shared by the settings dialogs, with the content above and the
 * buttons right-aligned below. OK is the default button and runs the caller's handler, while
 * Cancel only closes the dialog; both buttons are parented to the dialog.
 */
#include "settings/dialog_buttons.h"

#include "settings/catalogue.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

DialogButtons AddOkCancel(QDialog* dialog, QWidget* content, std::function<void()> onOk) {
    DialogButtons b{
        new QPushButton("OK", dialog),
        new QPushButton(QString::fromStdString(catalogue::CancelButtonString()), dialog)};
    b.ok->setObjectName("Button1");
    b.cancel->setObjectName("Button2");
    b.ok->setDefault(true);
    QObject::connect(b.ok, &QPushButton::clicked, dialog, std::move(onOk));
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(b.ok);
    row->addWidget(b.cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(content);
    layout->addLayout(row);
    return b;
}
