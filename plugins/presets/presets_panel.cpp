/*
 * Keeps named camera presets in presets.ini beside the settings file, one section "Preset <name>"
 * per preset with one key per camera setting. Save reads every known setting through the driver
 * and writes the plausible current values. Apply reads a section back and sends each value with
 * SetParameterDirect while the host shows progress, and Delete erases the section. Save, Apply and
 * Delete each check the name with CheckPresetName first, and values pass PlausibleValue both when
 * written and when sent. After a save or delete, Refill rebuilds the combo box from the file, so
 * the list shows what the file holds.
 */
#include "presets_panel.h"

#include "plugins/camera_settings.h"
#include "shell/host_messages.h"

#include "platform/profile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cctype>

namespace presets {
namespace {

// A preset named "Day" lives in the section "Preset Day"; Names strips this prefix again.
constexpr const char* kSectionPrefix = "Preset ";
constexpr std::size_t kMaxNameLength = 64;
// A stored value longer than this is no camera code.
constexpr std::size_t kMaxValueLength = 32;

std::string SectionOf(const std::string& name) {
    return kSectionPrefix + name;
}

// Linear search over kCameraSettings; a key not found there gives nullptr, and Apply skips it.
const plugins::CameraSetting* FindSetting(const std::string& name) {
    for (const plugins::CameraSetting& s : plugins::kCameraSettings)
        if (name == s.name) return &s;
    return nullptr;
}

// Only what the driver could have listed goes back to it.
bool PlausibleValue(const plugins::CameraSetting& setting, const std::string& value) {
    // Empty values and values over 32 characters are rejected outright.
    if (value.empty() || value.size() > kMaxValueLength) return false;
    // Numeric settings need digits only, so "125" passes while "-1" and "1.5" do not; every other
    // value must be accepted by ParseCodes.
    if (plugins::IsNumericSetting(setting.name))
        return std::all_of(value.begin(), value.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    return lensporttool::ParseCodes(value).has_value();
}

} // namespace

// Returns the first reason found, in the order of the checks below. Names also drops stored
// sections whose suffix fails here, so a hand-edited bad section is not listed.
std::string CheckPresetName(const std::string& name) {
    if (name.empty()) return "a preset needs a name";
    if (name.size() > kMaxNameLength) return "a preset name has at most 64 characters";
    if (std::isspace(static_cast<unsigned char>(name.front())) ||
        std::isspace(static_cast<unsigned char>(name.back())))
        return "a preset name does not start or end with a blank";
    // Bytes below 0x20 are control characters. The check runs on unsigned bytes, so bytes from
    // 0x80 up, as in UTF-8 names, pass. Brackets, '=' and ';' are INI section, key and comment
    // syntax.
    for (unsigned char c : name)
        if (c < 0x20 || c == '[' || c == ']' || c == '=' || c == ';' || c == '"')
            return "a preset name has no [ ] = ; \" or control characters";
    return "";
}

// presetsFile_ sits in the folder of settingsPath, and the list is filled as soon as the controls
// exist.
TPresetsPanel::TPresetsPanel(HWND panel, const std::string& settingsPath)
    : PanelWindow(panel), driver_(plugins::BindDriver()), listFile_(settingsPath),
      presetsFile_(plugins::FolderOf(settingsPath) + "presets.ini") {
    setObjectName("TPresetsPanel");
    BuildControls();
    Refill();
}

void TPresetsPanel::BuildControls() {
    list_ = new QComboBox(this);
    list_->setObjectName("PresetList");
    name_ = new QLineEdit(this);
    name_->setObjectName("PresetName");
    name_->setPlaceholderText("Name of a new preset");
    auto* save = new QPushButton("Save current settings", this);
    save->setObjectName("SaveButton");
    auto* apply = new QPushButton("Apply", this);
    apply->setObjectName("ApplyButton");
    auto* remove = new QPushButton("Delete", this);
    remove->setObjectName("DeleteButton");
    status_ = new QLabel(this);
    status_->setObjectName("StatusLabel");
    // The layout is installed on the panel itself, and every widget has the panel as its Qt
    // parent, which owns it.
    auto* grid = new QGridLayout(this);
    grid->addWidget(list_, 0, 0);
    grid->addWidget(apply, 0, 1);
    grid->addWidget(remove, 0, 2);
    grid->addWidget(name_, 1, 0);
    grid->addWidget(save, 1, 1, 1, 2);
    grid->addWidget(status_, 2, 0, 1, 3);
    grid->setRowStretch(3, 1);
    // The combo box's text is read at click time, so Apply and Delete act on whichever preset is
    // shown then.
    const auto chosen = [this] { return list_->currentText().toStdString(); };
    QObject::connect(save, &QPushButton::clicked, this,
                     [this] { Save(name_->text().toStdString()); });
    QObject::connect(apply, &QPushButton::clicked, this, [this, chosen] { Apply(chosen()); });
    QObject::connect(remove, &QPushButton::clicked, this, [this, chosen] { Delete(chosen()); });
}

std::vector<std::string> TPresetsPanel::Names() const {
    std::vector<std::string> names;
    const std::string prefix = kSectionPrefix;
    // Only sections that start with "Preset " and whose remainder passes CheckPresetName are
    // listed, in the order the profile gives them.
    for (const std::string& section : platform::ProfileSectionNames(presetsFile_)) {
        if (section.rfind(prefix, 0) == 0 && CheckPresetName(section.substr(prefix.size())).empty())
            names.push_back(section.substr(prefix.size()));
    }
    return names;
}

void TPresetsPanel::Refill(const std::string& select) {
    list_->clear();
    for (const std::string& name : Names())
        list_->addItem(QString::fromStdString(name));
    // With an empty select, the combo box stays on its first entry after refilling.
    if (!select.empty()) list_->setCurrentText(QString::fromStdString(select));
}

void TPresetsPanel::Save(const std::string& name) {
    if (const std::string why = CheckPresetName(name); !why.empty()) return Status(why);
    std::vector<std::pair<std::string, std::string>> values;
    for (const plugins::CameraSetting& setting : plugins::kCameraSettings) {
        const lensporttool::ValueList list = plugins::ListSetting(driver_, listFile_, setting.name);
        // A result of -1 means there is no camera; the save stops before anything is written.
        if (list.result == -1) return Status("No camera: nothing saved");
        // Settings without a current value, with an error, or with an implausible value are left
        // out, so a preset may hold fewer keys than kCameraSettings lists.
        if (list.current && !list.error && PlausibleValue(setting, *list.current))
            values.emplace_back(setting.name, *list.current);
    }
    if (values.empty()) return Status("The camera reported no settings: nothing saved");
    // Nothing is written when no setting survived the checks; if the write fails, the list is not
    // refilled.
    if (!platform::WriteProfileSection(presetsFile_, SectionOf(name), values, true))
        return Status("Cannot write " + presetsFile_);
    // Refilling with the name selects the preset just saved.
    Refill(name);
    Status("Saved " + name);
}

void TPresetsPanel::Apply(const std::string& name) {
    // An invalid name, or a driver without SetParameterDirect, returns without any status message.
    if (!CheckPresetName(name).empty() || driver_.SetParameterDirect == nullptr) return;
    std::vector<std::pair<const plugins::CameraSetting*, std::string>> values;
    // Values go to the driver in the order the section lists its keys. Unknown keys and
    // implausible values are dropped before any value is sent.
    for (const std::string& key : platform::ProfileSectionKeys(presetsFile_, SectionOf(name))) {
        const plugins::CameraSetting* setting = FindSetting(key);
        const std::string value = platform::ProfileString(presetsFile_, SectionOf(name), key, "");
        if (setting != nullptr && PlausibleValue(*setting, value))
            values.emplace_back(setting, value);
    }
    if (values.empty()) return Status("The preset " + name + " holds no settings");
    // The host's progress bar is set up with one step per value before sending, and closed after
    // the last value.
    HostProgress(plugins::kProgressMode, plugins::kModeSetting);
    HostProgress(plugins::kProgressMaximum, values.size());
    HostProgress(plugins::kProgressShowBar);
    for (const auto& [setting, value] : values) {
        // setting->name is the same name the value was stored under in the section.
        driver_.SetParameterDirect(setting->name, value.c_str());
        HostProgress(plugins::kProgressStep);
    }
    HostProgress(plugins::kProgressClose);
    Status("Applied " + name);
}

void TPresetsPanel::Delete(const std::string& name) {
    if (!CheckPresetName(name).empty()) return;
    platform::EraseProfileSection(presetsFile_, SectionOf(name));
    // Refill without a selection moves the combo box to the first remaining preset.
    Refill();
    Status("Deleted " + name);
}

void TPresetsPanel::DisableControls() {
    // Disabling the panel also disables every child control, so no button reacts afterwards.
    setEnabled(false);
    Status("Camera controls disabled");
}

void TPresetsPanel::Status(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

// Handles only the host's disable-all-controls message. *result is set to 0 in every case, and
// false tells the caller that any other message was not handled.
bool TPresetsPanel::OnRegisteredMessage(const std::string& name, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    if (name != hostmsg::kDisableAllCameraControls) return false;
    DisableControls();
    return true;
}

} // namespace presets
