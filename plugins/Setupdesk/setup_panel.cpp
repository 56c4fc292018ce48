/*
 * Fills a scrolling form with one control per camera setting, a spin box for the numeric one and a
 * combo box for the rest, and keeps them in step with the driver. Start runs once the event loop
 * turns: it seeds display texts, reads or restores values, then lists every setting. ListAll also
 * runs on show and on the camera-changed message. A user's choice goes to the driver, the list is
 * read again, and the camera's current value is written to SettingsValues in the list file.
 */
#include "setup_panel.h"

#include "shell/host_messages.h"

#include "platform/profile.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace setupdesk {

namespace {

// Registered message name on which OnRegisteredMessage relists the settings.
constexpr const char* kCameraChanged = "Camera changed by UI";
constexpr const char* kSettingsValues = "SettingsValues";
// The display texts shipped with the program (data/lmdhost.ini), built in.
constexpr const char* kDisplayTable = ":/setupdesk/lmdhost.ini";

// What a user reads for an entry: its display text, or the code when nobody gave one.
QString DisplayText(const lensporttool::ValueEntry& entry) {
    // When no separate text was given and ParseCodes accepts the list name, the name is shown
    // after an Unknown (0x prefix; any other entry shows its display text as is.
    if (entry.displayText == entry.listName && lensporttool::ParseCodes(entry.listName))
        return QString::fromStdString("Unknown (0x" + entry.listName + ")");
    return QString::fromStdString(entry.displayText);
}

} // namespace

TSetupPanel::TSetupPanel(HWND panel, const std::string& listFile)
    : PanelWindow(panel), driver_(plugins::BindDriver()), listFile_(listFile),
      optionsFile_(plugins::FolderOf(listFile) + "options.ini") {
    setObjectName("TSetupPanel");
    BuildRows();
    // Once the host has placed every panel: the stored values may need its progress window.
    QTimer::singleShot(0, this, [this] { Start(); });
    if (driver_.SetApplicationParameter != nullptr)
        driver_.SetApplicationParameter("ConfigHandle", reinterpret_cast<std::intptr_t>(Handle()));
}

void TSetupPanel::BuildRows() {
    // Every setting keeps a readable row; a short panel scrolls instead of squeezing them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("SettingsScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rowsWidget = new QWidget(scroll);
    auto* form = new QFormLayout(rowsWidget);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    scroll->setWidget(rowsWidget);
    outer->addWidget(scroll, 1);
    status_ = new QLabel(this);
    status_->setObjectName("StatusLabel");
    outer->addWidget(status_);
    rows_.reserve(plugins::kCameraSettings.size());
    for (const Setting& setting : plugins::kCameraSettings) {
        Row row;
        row.setting = setting;
        QWidget* control = nullptr;
        if (plugins::IsNumericSetting(setting.name)) {
            row.number = new QSpinBox(rowsWidget);
            control = row.number;
        } else {
            row.choice = new QComboBox(rowsWidget);
            control = row.choice;
        }
        control->setObjectName(setting.name);
        // Controls start disabled; ShowRow enables each one only when its list is usable.
        control->setEnabled(false);
        form->addRow(setting.label, control);
        rows_.push_back(row);
    }
    // The rows stay where they are from here on: the handlers may keep their address.
    for (Row& row : rows_) {
        if (row.choice != nullptr) {
            QObject::connect(row.choice, &QComboBox::activated, this,
                             [this, &row](int position) { Chosen(row, position); });
        } else {
            QObject::connect(row.number, &QSpinBox::valueChanged, this,
                             [this, &row](int value) { ChosenNumber(row, value); });
        }
    }
}

// The driver keeps the texts found under the item keys; keys nobody wrote yet get the
// shipped texts, texts a user changed stay.
void TSetupPanel::SeedDisplayTexts() const {
    // The built-in table is copied to a real file in a temporary folder, deleted when dir goes,
    // because the profile functions take a file path.
    QTemporaryDir dir;
    const QString copy = dir.filePath("table.ini");
    if (!dir.isValid() || !QFile::copy(kDisplayTable, copy)) return;
    const std::string table = copy.toStdString();
    for (const std::string& section : platform::ProfileSectionNames(table)) {
        const auto present = platform::ProfileSectionKeys(listFile_, section);
        std::vector<std::pair<std::string, std::string>> missing;
        for (const std::string& key : platform::ProfileSectionKeys(table, section)) {
            // Only keys the list file lacks are gathered, so texts already there, including a
            // user's edits, are left as they are.
            if (std::find(present.begin(), present.end(), key) == present.end())
                missing.emplace_back(key, platform::ProfileString(table, section, key, ""));
        }
        if (!missing.empty()) platform::WriteProfileSection(listFile_, section, missing, false);
    }
}

lensporttool::ValueList TSetupPanel::List(const Setting& setting) const {
    return plugins::ListSetting(driver_, listFile_, setting.name);
}

void TSetupPanel::Start() {
    // Set first so that a later showEvent relists; before Start runs, showing the panel lists
    // nothing.
    started_ = true;
    SeedDisplayTexts();
    const std::string update =
        platform::ProfileString(optionsFile_, "Items", "UpdateOnStart", "Set");
    // Values are read or restored only with a camera online: UpdateOnStart Get, in any case, reads
    // from the camera, while any other value (default Set) sends the stored ones.
    if (driver_.CameraIsOnline != nullptr && driver_.CameraIsOnline() != 0) {
        if (QString::fromStdString(update).compare("Get", Qt::CaseInsensitive) == 0)
            ReadValuesFromCamera();
        else
            ApplyStoredValues();
    }
    ListAll();
}

void TSetupPanel::showEvent(QShowEvent* event) {
    PanelWindow::showEvent(event);
    if (started_ && isEnabled()) ListAll();
}

void TSetupPanel::ListAll() {
    bool camera = false;
    for (Row& row : rows_) {
        row.list = List(row.setting);
        // Any list whose result is not -1 means a camera answered; with none, the status says No
        // camera.
        camera = camera || row.list.result != -1;
        ShowRow(row);
    }
    Status(camera ? "" : "No camera");
}

void TSetupPanel::ShowRow(Row& row) {
    // Filling the controls can emit their signals; while listing_ is set, Chosen and ChosenNumber
    // return at once.
    listing_ = true;
    const lensporttool::ValueList& list = row.list;
    const bool usable = list.result > 0 && !list.error;
    if (row.number != nullptr) {
        // A list result of 10 gives the range 0 to 9; a result of 0 or -1 leaves only 0, and the
        // spin box stays disabled.
        row.number->setRange(0, std::max(0, list.result - 1));
        row.number->setValue(list.current ? std::atoi(list.current->c_str()) : 0);
        row.number->setEnabled(usable);
    } else {
        row.choice->clear();
        for (const lensporttool::ValueEntry& entry : list.entries)
            row.choice->addItem(DisplayText(entry));
        if (list.error) row.choice->addItem("N/A");
        // On error index 0 is selected; otherwise CurrentPosition picks the camera's current value
        // among the entries.
        row.choice->setCurrentIndex(list.error ? 0 : list.CurrentPosition());
        row.choice->setEnabled(usable);
    }
    listing_ = false;
}

void TSetupPanel::Chosen(Row& row, int position) {
    // A negative position means nothing was chosen and is ignored.
    if (listing_ || driver_.SetParameter == nullptr || position < 0) return;
    driver_.SetParameter(row.setting.name, position);
    ListAll(); // one setting may change what the others offer (the shooting mode)
    // KeepValue runs after ListAll has refreshed row.list, so the value stored is the one the
    // camera reports back.
    KeepValue(row);
}

void TSetupPanel::ChosenNumber(Row& row, int value) {
    if (listing_ || driver_.SetParameter == nullptr) return;
    driver_.SetParameter(row.setting.name, value);
    row.list = List(row.setting);
    ShowRow(row);
    KeepValue(row);
}

void TSetupPanel::KeepValue(const Row& row) {
    // Nothing is written without a current value or on a list error, so a failed read leaves the
    // stored value in place.
    if (row.list.current && !row.list.error)
        platform::WriteProfileString(listFile_, kSettingsValues, row.setting.name,
                                     *row.list.current);
}

std::string TSetupPanel::StoredValue(const char* name) const {
    return platform::ProfileString(listFile_, kSettingsValues, name, "");
}

// The stored camera codes go back to the camera; the lists are read afterwards.
void TSetupPanel::ApplyStoredValues() {
    std::vector<const Setting*> stored;
    for (const Setting& setting : plugins::kCameraSettings) {
        const std::string value = StoredValue(setting.name);
        // Empty values and the N/A placeholder are not sent back.
        if (!value.empty() && value != "N/A") stored.push_back(&setting);
    }
    // Returns before opening the progress window when nothing is to be sent or the driver lacks
    // SetParameterDirect.
    if (stored.empty() || driver_.SetParameterDirect == nullptr) return;
    HostProgress(plugins::kProgressMode, plugins::kModeSetting);
    HostProgress(plugins::kProgressMaximum, stored.size());
    HostProgress(plugins::kProgressShowBar);
    for (const Setting* setting : stored) {
        driver_.SetParameterDirect(setting->name, StoredValue(setting->name).c_str());
        HostProgress(plugins::kProgressStep);
    }
    HostProgress(plugins::kProgressClose);
}

void TSetupPanel::ReadValuesFromCamera() {
    HostProgress(plugins::kProgressMode, plugins::kModeReading);
    HostProgress(plugins::kProgressMaximum, plugins::kCameraSettings.size());
    HostProgress(plugins::kProgressShowBar);
    for (Row& row : rows_) {
        row.list = List(row.setting);
        KeepValue(row);
        HostProgress(plugins::kProgressStep);
    }
    HostProgress(plugins::kProgressClose);
}

void TSetupPanel::Status(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

bool TSetupPanel::OnRegisteredMessage(const std::string& name, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    if (name == kCameraChanged) {
        // Once disabled by kDisableAllCameraControls, the panel ignores camera-changed messages.
        if (isEnabled()) ListAll();
    } else if (name == hostmsg::kDisableAllCameraControls) {
        setEnabled(false);
        Status("Camera controls disabled");
    } else {
        return false;
    }
    return true;
}

} // namespace setupdesk
