/*
 * Camera choice dialog. On each show it asks the driver to list the cameras into lmdhost.ini,
 * fills the combo box from that list and preselects the stored index. OK sends the chosen index to
 * the button panel as frame parameter 18, then posts the select-camera message to the frame set.
 * The frame set restarts the driver only when the stored camera differs from the one it remembered
 * before the dialog opened.
 */
#include "shell/choose_camera.h"

#include "shell/data_folder.h"
#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "settings/catalogue.h"
#include "settings/comma_list.h"
#include "settings/dialog_buttons.h"

#include "platform/profile.h"

#include <QComboBox>

namespace {

constexpr const char* kCameraSection = "Camera_items";

std::string DriverSettings() {
    return GetDataFolder() + "/lmdhost.ini";
}

TFormFrameSet* FrameSet() {
    TMainForm* hub = TMainForm::Instance();
    return hub != nullptr ? hub->FrameSet() : nullptr;
}

} // namespace

TFormChooseCamera::TFormChooseCamera(QWidget* parent) : QDialog(parent) {
    setObjectName("FormChooseCamera");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromStdString(catalogue::SelectCameraName()));
    comboBox1_ = new QComboBox(this);
    comboBox1_->setObjectName("ComboBox1");
    comboBox1_->setMinimumWidth(220);
    AddOkCancel(this, comboBox1_, [this] { Button1Click(); });
    setFixedSize(sizeHint());
}

void TFormChooseCamera::showEvent(QShowEvent* event) {
    FillList();
    QDialog::showEvent(event);
    // Runs after FillList and the base show, so the stored ActiveCamera/CameraNum index replaces
    // the index 0 that FillList chose.
    comboBox1_->setCurrentIndex(
        platform::ProfileInt(DriverSettings(), "ActiveCamera", "CameraNum", 0));
}

void TFormChooseCamera::FillList() {
    const std::string settings = DriverSettings();
    comboBox1_->clear();
    int found = 0;
    TFormFrameSet* frameSet = FrameSet();
    // Without a frame set or an enumeration entry point, found stays 0 and the box is disabled,
    // though names already stored in the file are still listed.
    if (frameSet != nullptr && frameSet->Driver().EnumParameterValues != nullptr)
        found = frameSet->Driver().EnumParameterValues("Camera", settings.c_str(), kCameraSection);
    // CommaText lists the section's keys; each key's value is a caption, so a combo index follows
    // the key order.
    for (const std::string& key :
         ParseCommaList(platform::ProfileString(settings, kCameraSection, "CommaText", "")))
        comboBox1_->addItem(
            QString::fromStdString(platform::ProfileString(settings, kCameraSection, key, "")));
    comboBox1_->setEnabled(found > 0);
    // An empty list gets the error caption so the box is never blank; whether it is enabled still
    // depends only on found.
    if (comboBox1_->count() == 0)
        comboBox1_->addItem(QString::fromStdString(catalogue::CameraErrorName()));
    comboBox1_->setCurrentIndex(0);
}

void TFormChooseCamera::Button1Click() {
    if (TFormFrameSet* frameSet = FrameSet()) {
        // Sent rather than posted, so the panel has the new index before the frame set handles the
        // posted selection below.
        if (frameSet->ButtonPanelWindow() != nullptr)
            SendMessageA(frameSet->ButtonPanelWindow(),
                         hostmsg::Number(hostmsg::kSetFrameParameter), 18,
                         comboBox1_->currentIndex());
        PostMessageA(frameSet->Handle(), hostmsg::Number(hostmsg::kSelectCamera), 0, 0);
    }
    close();
}
