/*
 * The frame set's main window: it builds the menu bar and the tray menu, lays out the plug-in
 * panels in its client area and turns the host's registered messages into menu, window and driver
 * actions. Menu commands go to the hub as show-dialog requests, to the button panel as frame
 * parameters or Invoke commands, or into options.ini. A camera loss throws ECameraOFFException
 * unless the time-lapse dialog is showing, which is sent idle instead. A restart destroys the
 * module windows, posts a reload to the hub and sets restartPending_, so this window's
 * WM_NCDESTROY posts a delayed second reload.
 */
#include "shell/frame_set.h"

#include "shell/branding.h"
#include "shell/data_folder.h"
#include "shell/data_source.h"
#include "shell/host_exceptions.h"
#include "shell/host_messages.h"
#include "shell/load_form.h"
#include "shell/main_form.h"
#include "shell/plugin_panel.h"
#include "shell/process_end.h"
#include "shell/tlc_form.h"

#include "settings/catalogue.h"
#include "settings/language.h"

#include "platform/dialogs.h"
#include "platform/module.h"
#include "platform/profile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <span>

namespace {

// Set by SetSdkParameters for camera class 2000, cleared whenever a frame set is constructed, and
// read through PreviewShotCamera.
bool g_previewShotCamera = false;
// Empty means Qt is asked whether a notification area exists; tests fill it through
// SetTrayAvailableForTests.
std::optional<bool> g_trayAvailable;
// Delay between this window's WM_NCDESTROY during a restart and the reload message posted to the
// hub.
constexpr int kRestartDelayMs = 1000;
// Mouse messages the notification area reports through the tray callback.
constexpr LPARAM kLeftButtonUp = 0x0202;
constexpr LPARAM kRightButtonUp = 0x0205;

// A menu item of a group of preview settings and the options.ini key (section Main)
// that stores whether it is the chosen one.
struct PreviewItem {
    const char* item;
    const char* key;
    // The default ProfileInt uses when the key is absent, so a fresh options.ini checks the
    // orientation sensor item and viewfinder off.
    bool checkedByDefault;
};
// The orientation group, in the order the keys are written.
constexpr PreviewItem kOrientationItems[] = {{"LandscapeItem", "PreviewOrientation", false},
                                             {"Portrait90CCWItem", "m90", false},
                                             {"Portrait90CWItem", "p90", false},
                                             {"InvertedItem", "180", false},
                                             {"UseorientationSensorItem", "AutoRotation", true}};
// The viewfinder group; an item's position is the value the button panel gets.
constexpr PreviewItem kViewfinderItems[] = {{"ViewfinderoffItem", "PriviewNone", true},
                                            {"ViewfindertoLCDItem", "PriviewLCD", false},
                                            {"ViewfindertoVideoOutItem", "PriviewVIDEO", false}};
// Frame parameter numbers that carry the orientation and viewfinder choices to the button panel.
constexpr WPARAM kOrientationParameter = 14;
constexpr WPARAM kViewfinderParameter = 15;

struct MenuItemSpec {
    const char* name;
    const char* caption;
    const char* shortcut;
};

} // namespace

bool TFormFrameSet::PreviewShotCamera() {
    return g_previewShotCamera;
}

void TFormFrameSet::SetTrayAvailableForTests(std::optional<bool> available) {
    g_trayAvailable = available;
}

bool TFormFrameSet::TrayAvailable() {
    return g_trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

TFormFrameSet::TFormFrameSet(TMainForm& hub) : hub_(hub) {
    setObjectName("FormFrameSet");
    // A close leaves the object alive, so hiding to the tray and showing again later reuse the
    // same window.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    g_previewShotCamera = false;
    client_ = new QWidget(this);
    client_->setObjectName("ClientArea");
    client_->installEventFilter(this);
    setCentralWidget(client_);
    CreateMenu();
    CreateTrayMenu();
    ConnectCommands();
    // Native messages of this window reach WindowProc, where WM_CLOSE, the tray callback and the
    // registered host messages are handled.
    window_.Attach(this, [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return WindowProc(hwnd, msg, wParam, lParam);
    });
    platform::RouteHostWindowEvents(Handle());
    // Capdeck.ini gives the layout and frame size; options.ini holds the user's choices, mostly in
    // section Main.
    layoutFile_ = GetDataFolder() + "/Capdeck.ini";
    optionsFile_ = GetDataFolder() + "/options.ini";
}

TFormFrameSet::~TFormFrameSet() {
    // The handle goes first, so WM_NCDESTROY (which continues a restart) still finds
    // this object whole.
    window_.Destroy();
    if (tray_ != nullptr) tray_->hide();
    if (!restartPending_) SignalDataSource();
}

void TFormFrameSet::RegisterMessages() {
    msg_.hideBottomFrame = hostmsg::Number(hostmsg::kHideBottomFrame);
    msg_.closeApplication = hostmsg::Number(hostmsg::kCloseApplication);
    msg_.applicationStart = hostmsg::Number(hostmsg::kApplicationStart);
    msg_.repaintLoadForm = hostmsg::Number(hostmsg::kRepaintLoadForm);
    msg_.cameraGoingToShutdown = hostmsg::Number(hostmsg::kCameraGoingToShutdown);
    msg_.formFrameSet = hostmsg::Number(hostmsg::kFormFrameSet);
    msg_.progress = hostmsg::Number(hostmsg::kProgress);
    msg_.closeReloadFrameset = hostmsg::Number(hostmsg::kCloseReloadFrameset);
    msg_.retry = hostmsg::Number(hostmsg::kRetry);
    msg_.imageProcessingWindow = hostmsg::Number(hostmsg::kImageProcessingWindow);
    msg_.closeFrameSet = hostmsg::Number(hostmsg::kCloseFrameSet);
    msg_.enableMenuRelease = hostmsg::Number(hostmsg::kEnableMenuRelease);
    msg_.showDialog = hostmsg::Number(hostmsg::kShowDialog);
    msg_.selectCamera = hostmsg::Number(hostmsg::kSelectCamera);
    msg_.processImageWindow = hostmsg::Number(hostmsg::kProcessImageWindow);
    msg_.setSdkParameters = hostmsg::Number(hostmsg::kSetSdkParameters);
    msg_.olympusSlrPresent = hostmsg::Number(hostmsg::kOlympusSlrPresent);
    msg_.setFrameParameter = hostmsg::Number(hostmsg::kSetFrameParameter);
    msg_.disableAllCameraControls = hostmsg::Number(hostmsg::kDisableAllCameraControls);
    msg_.cameraChangedByUI = hostmsg::Number(hostmsg::kCameraChangedByUI);
    msg_.reloadMainframe = hostmsg::Number(hostmsg::kReloadMainframe);
}

// ---- Menu -----------------------------------------------------------------------

void TFormFrameSet::CreateMenu() {
    // A spec with a null name becomes a separator; the items are found later by object name
    // through MenuItem.
    const auto addItems = [](QMenu* menu, std::initializer_list<MenuItemSpec> items) {
        for (const MenuItemSpec& spec : items) {
            if (spec.name == nullptr) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(spec.caption);
            action->setObjectName(spec.name);
            if (spec.shortcut != nullptr) action->setShortcut(QKeySequence(spec.shortcut));
        }
    };
    QMenu* file = menuBar()->addMenu("File");
    file->setObjectName("FileMenu");
    addItems(file, {{"Preferences1", "Options", "Alt+O"},
                    {nullptr, nullptr, nullptr},
                    {"ExitMeniItem", "Exit", "Alt+X"}});
    QMenu* camera = menuBar()->addMenu("Camera");
    camera->setObjectName("CameraMenu");
    addItems(camera, {{"MenuItemRelease", "Capture to TWAIN", "F4"},
                      {"CapturetoFile", "Capture to File", "F5"},
                      {"TLCItem", "Time Lapse Capture", "F6"},
                      {"PreviewShot1", "Preview Shot", "F7"},
                      {"ShowPreview1", "Show Preview", "F8"},
                      {"Refresh1", "Refresh", "F9"},
                      {"MenuItemSelect", "Select", nullptr},
                      {"MenuReconnectItem", "Reconnect", nullptr},
                      {nullptr, nullptr, nullptr},
                      {"ViewfindertoLCDItem", "Viewfinder to LCD", nullptr},
                      {"ViewfindertoVideoOutItem", "Viewfinder to Video Out", nullptr},
                      {"ViewfinderoffItem", "Viewfinder Off", nullptr},
                      {nullptr, nullptr, nullptr},
                      {"UseorientationSensorItem", "Use Orientation Sensor", nullptr},
                      {"Portrait90CCWItem", "Portrait (90 CCW)", nullptr},
                      {"Portrait90CWItem", "Portrait (90 CW)", nullptr},
                      {"InvertedItem", "Inverted", nullptr},
                      {"LandscapeItem", "Landscape", nullptr},
                      {nullptr, nullptr, nullptr},
                      {"MenuItemSettings", "Show Settings", "F3"}});
    QMenu* help = menuBar()->addMenu("Help");
    help->setObjectName("HelpMenu");
    addItems(help, {{"HelpMenuItem", "Help", "F1"}, {"AboutMenuItem", "About...", nullptr}});

    // The preview-shot commands stay hidden until a class 2000 camera reports through
    // SetSdkParameters; PreviewShotCommand ignores them while hidden.
    for (const char* hidden : {"PreviewShot1", "ShowPreview1", "Refresh1"})
        MenuItem(hidden)->setVisible(false);
    MenuItem("ShowPreview1")->setEnabled(false);
    MenuItem("MenuReconnectItem")->setEnabled(false);
    // Each group has one chosen item, shown with a check mark.
    for (const auto& group : {std::span<const PreviewItem>(kOrientationItems),
                              std::span<const PreviewItem>(kViewfinderItems)}) {
        // A QActionGroup is exclusive by default, so checking one item of a group unchecks the
        // others.
        auto* actions = new QActionGroup(this);
        for (const PreviewItem& entry : group) {
            MenuItem(entry.item)->setCheckable(true);
            actions->addAction(MenuItem(entry.item));
        }
    }
}

void TFormFrameSet::CreateTrayMenu() {
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("TrayPopupMenu");
    trayMenu_->addAction("Open")->setObjectName("PopupItemShow");
    trayMenu_->addAction("Exit")->setObjectName("PopupItemExit");
}

void TFormFrameSet::ConnectCommands() {
    const auto on = [this](const char* name, auto handler) {
        connect(MenuItem(name), &QAction::triggered, this, handler);
    };
    on("Preferences1",
       [this] { hub_.ShowDialogMessage(hostmsg::kOptionsDialog, hostmsg::kShowDisabling); });
    on("ExitMeniItem", [this] { ExitCommand(); });
    on("MenuItemRelease", [this] { InvokeButtonPanel("RELEASETWAIN"); });
    on("CapturetoFile", [this] { InvokeButtonPanel("RELEASEFILE"); });
    on("TLCItem",
       [this] { hub_.ShowDialogMessage(hostmsg::kTimeLapseDialog, hostmsg::kShowDisabling); });
    on("PreviewShot1", [this] { PreviewShotCommand("PreviewShot1", 1); });
    on("ShowPreview1", [this] { PreviewShotCommand("ShowPreview1", 2); });
    on("Refresh1", [this] { PreviewShotCommand("Refresh1", 3); });
    // The camera index is remembered before the dialog opens; SelectCameraMessage restarts the
    // driver only when LoadCameraInteg differs afterwards.
    on("MenuItemSelect", [this] {
        rememberedCameraIndex_ = platform::ProfileInt(GetDataFolder() + "/lmdhost.ini",
                                                      "ActiveCamera", "LoadCameraInteg", 0);
        hub_.ShowDialogMessage(hostmsg::kCameraDialog, hostmsg::kShowDisabling);
    });
    on("MenuReconnectItem", [this] { ReconnectCommand(); });
    using Choose = void (TFormFrameSet::*)(QAction*);
    for (const auto& [group, choose] : {std::pair<std::span<const PreviewItem>, Choose>{
                                            kOrientationItems, &TFormFrameSet::ChooseOrientation},
                                        std::pair<std::span<const PreviewItem>, Choose>{
                                            kViewfinderItems, &TFormFrameSet::ChooseViewfinder}}) {
        for (const PreviewItem& entry : group) {
            QAction* item = MenuItem(entry.item);
            // The member pointer is copied by init-capture because the pair it comes from ends
            // with the loop.
            connect(item, &QAction::triggered, this,
                    [this, item, choose = choose] { (this->*choose)(item); });
        }
    }
    on("MenuItemSettings", [this] { InvokeButtonPanel("HIDESETTINGS"); });
    on("HelpMenuItem", [this] { HelpCommand(); });
    on("AboutMenuItem",
       [this] { hub_.ShowDialogMessage(hostmsg::kAboutDialog, hostmsg::kShowDisabling); });
    connect(trayMenu_->findChild<QAction*>("PopupItemShow"), &QAction::triggered, this,
            [this] { ShowFromTray(); });
    connect(trayMenu_->findChild<QAction*>("PopupItemExit"), &QAction::triggered, this,
            [this] { TrayExit(); });
}

// findChild searches recursively, so tray menu actions are found too; null when no QAction has the
// name.
QAction* TFormFrameSet::MenuItem(const char* name) const {
    return findChild<QAction*>(name);
}

void TFormFrameSet::ApplyMenuTexts() {
    setWindowTitle(branding::kProductDisplayName);
    QApplication::setApplicationDisplayName(branding::kProductDisplayName);
    trayMenu_->findChild<QAction*>("PopupItemExit")
        ->setText(
            QString::fromStdString(catalogue::PopupExit() + " " + branding::kProductDisplayName));
    trayMenu_->findChild<QAction*>("PopupItemShow")
        ->setText(QString::fromStdString(catalogue::ActivateString() + " " +
                                         branding::kShortProductName));
    // Each catalogue list gives the captions of these items, in this order (menus by title).
    const struct {
        std::vector<std::string> texts;
        std::vector<const char*> items;
    } lists[] = {
        {catalogue::PreviewOrString(),
         {"UseorientationSensorItem", "Portrait90CCWItem", "Portrait90CWItem", "InvertedItem",
          "LandscapeItem"}},
        {catalogue::CameraPreviewString(),
         {"ViewfinderoffItem", "ViewfindertoLCDItem", "ViewfindertoVideoOutItem"}},
        {catalogue::PreviewShotString(), {"PreviewShot1", "ShowPreview1", "Refresh1"}},
        {catalogue::MenuString(),
         {"FileMenu", "Preferences1", "ExitMeniItem", "CameraMenu", "MenuItemRelease",
          "MenuItemSettings", "MenuItemSelect", "HelpMenu", "HelpMenuItem", "AboutMenuItem",
          "MenuReconnectItem", "CapturetoFile", "TLCItem"}},
    };
    // Captions are matched by position: a short catalogue list leaves the remaining items with
    // their texts, and extra texts are ignored.
    for (const auto& list : lists) {
        for (std::size_t i = 0; i < list.items.size() && i < list.texts.size(); ++i) {
            const QString text = QString::fromStdString(list.texts[i]);
            if (QAction* action = MenuItem(list.items[i])) action->setText(text);
            // Names such as FileMenu belong to menus, not actions, so both lookups are tried and
            // only the one that finds an object applies.
            if (auto* menu = findChild<QMenu*>(list.items[i])) menu->setTitle(text);
        }
    }
}

void TFormFrameSet::SetCaptureToTwainEnabled(bool enabled) {
    MenuItem("MenuItemRelease")->setEnabled(enabled);
}

// Only what the user could do: nothing while no data source waits or the camera is off.
void TFormFrameSet::RequestCaptureToTwain() {
    // trigger runs the same handler as a click, so a disabled item keeps the request from going
    // through.
    QAction* item = MenuItem("MenuItemRelease");
    if (item != nullptr && item->isEnabled()) item->trigger();
}

// ---- Preview settings, preview shots, help -------------------------------------------

// The stored choices as check marks; within a group a later stored choice wins.
void TFormFrameSet::ReadPreviewCheckMarks() {
    for (const auto& group : {std::span<const PreviewItem>(kOrientationItems),
                              std::span<const PreviewItem>(kViewfinderItems)}) {
        for (const PreviewItem& entry : group) {
            // Checking inside an exclusive group unchecks the earlier mark: if options.ini sets
            // both m90 and 180, Inverted ends up checked.
            if (platform::ProfileInt(optionsFile_, "Main", entry.key, entry.checkedByDefault) != 0)
                MenuItem(entry.item)->setChecked(true);
        }
    }
}

void TFormFrameSet::ChooseOrientation(QAction* chosen) {
    for (const PreviewItem& entry : kOrientationItems) {
        QAction* item = MenuItem(entry.item);
        // A null chosen keeps the current marks and only writes them out and sends the value
        // again.
        if (chosen != nullptr) item->setChecked(item == chosen);
        platform::WriteProfileString(optionsFile_, "Main", entry.key,
                                     item->isChecked() ? "1" : "0");
    }
    // Landscape sends 0, the sensor 1, and any portrait or inverted item 2; e.g. Portrait (90 CW)
    // checked sends 2.
    LPARAM value = 2;
    if (MenuItem("LandscapeItem")->isChecked())
        value = 0;
    else if (MenuItem("UseorientationSensorItem")->isChecked())
        value = 1;
    SendFrameParameter(kOrientationParameter, value);
}

void TFormFrameSet::ChooseViewfinder(QAction* chosen) {
    // The value is the checked item's position in kViewfinderItems: off 0, LCD 1, video out 2;
    // with none checked 0 is sent.
    LPARAM value = 0;
    LPARAM position = 0;
    for (const PreviewItem& entry : kViewfinderItems) {
        QAction* item = MenuItem(entry.item);
        if (chosen != nullptr) item->setChecked(item == chosen);
        platform::WriteProfileString(optionsFile_, "Main", entry.key,
                                     item->isChecked() ? "1" : "0");
        if (item->isChecked()) value = position;
        ++position;
    }
    SendFrameParameter(kViewfinderParameter, value);
}

// The commands of a camera that takes single preview shots exist only while shown.
void TFormFrameSet::PreviewShotCommand(const char* item, LPARAM command) {
    // The command goes to the button panel with wParam 1 on the busy-state message; after command
    // 1 ShowPreview1 becomes usable.
    if (!MenuItem(item)->isVisible()) return;
    if (command == 1) MenuItem("ShowPreview1")->setEnabled(true);
    if (buttonPanel_ != nullptr) SendMessageA(buttonPanel_, msg_.olympusSlrPresent, 1, command);
}

void TFormFrameSet::HelpCommand() {
    const QString file = QString::fromStdString(GetDataFolder() + "/" + branding::kHelpFile);
    // The error box appears when the file is missing or the desktop can't open it.
    if (QFileInfo(file).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
    const std::string text = catalogue::HelpErrorMessage();
    MessageBoxA(Handle(), text.c_str(), branding::kProductDisplayName, MB_OK);
}

void TFormFrameSet::InvokeButtonPanel(const char* command) {
    // The library is loaded and freed around each call, so Invoke is used only within it; a
    // missing library or entry point makes the command do nothing.
    HMODULE library = LoadLibraryA("knobs2.dll");
    if (library == nullptr) return;
    if (auto invoke = reinterpret_cast<PluginInvokeFn>(GetProcAddress(library, "Invoke")))
        invoke(command, "");
    FreeLibrary(library);
}

// ---- Window placement and the settings area ----------------------------------------

void TFormFrameSet::PlaceWindow() {
    // Position comes from options.ini and size from the layout file; sizes below 1 are raised to 1
    // so setFixedSize never gets 0 or less.
    const int left = platform::ProfileInt(optionsFile_, "Main", "Left", 10);
    const int top = platform::ProfileInt(optionsFile_, "Main", "Top", 10);
    const int w = platform::ProfileInt(layoutFile_, "Frame", "w", 500);
    const int h = platform::ProfileInt(layoutFile_, "Frame", "h", 480);
    move(left, top);
    setFixedSize(std::max(w, 1), std::max(h, 1));
}

void TFormFrameSet::ReadSettingsHiddenAtStart() {
    // With ShowOnStartLast on, the last SettingsHidden state is restored, otherwise
    // ShowOnStartHide decides; with both files empty the settings start hidden.
    if (platform::ProfileInt(optionsFile_, "Main", "ShowOnStartLast", 1) != 0)
        settingsHidden_ = platform::ProfileInt(optionsFile_, "Main", "SettingsHidden", 1) != 0;
    else
        settingsHidden_ = platform::ProfileInt(optionsFile_, "Main", "ShowOnStartHide", 0) != 0;
}

void TFormFrameSet::ApplySettingsHidden() {
    int height = platform::ProfileInt(layoutFile_, "Frame", "h", 480);
    if (settingsHidden_ && settingsBox_ != nullptr) {
        // The box fills its panel through a layout that may not have run yet.
        if (QLayout* fill = settingsBox_->parentWidget()->layout()) fill->activate();
        const QPoint origin = settingsBox_->mapTo(this, settingsBox_->contentsRect().topLeft());
        // Hidden settings cut the window at half the box: contents starting at y 300 with a box 81
        // high give 300 + 40 = 340, since 40.5 rounds to even.
        height = origin.y() + RoundToNearest(settingsBox_->height() / 2.0);
    }
    if (QAction* item = MenuItem("MenuItemSettings"))
        item->setText(QString::fromStdString(settingsHidden_ ? catalogue::ShowSettings()
                                                             : catalogue::HideSettings()));
    // Only the height changes; the current width is kept.
    setFixedSize(width(), std::max(height, 1));
}

// The first time the window shows with its panels in place, the settings rule decides
// its height.
void TFormFrameSet::ApplyPendingSettingsLayout() {
    // Applies once; before the window is visible the panels are not in place, so the flag stays
    // set for a later resize or show.
    if (!settingsLayoutPending_ || !isVisible()) return;
    settingsLayoutPending_ = false;
    ApplySettingsHidden();
}

void TFormFrameSet::HideBottomFrame(WPARAM hidden) {
    settingsHidden_ = hidden != 0;
    ApplySettingsHidden();
    platform::WriteProfileString(optionsFile_, "Main", "SettingsHidden",
                                 settingsHidden_ ? "1" : "0");
}

bool TFormFrameSet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        // Each client resize lays out the plug-in panels again and, once the window is visible,
        // applies the pending settings height.
        ApplyGeometryRule(client_);
        ApplyPendingSettingsLayout();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Messages ----------------------------------------------------------------------

void TFormFrameSet::SendFrameParameter(WPARAM number, LPARAM value) {
    // Nothing is sent until the button panel window is known.
    if (buttonPanel_ != nullptr) SendMessageA(buttonPanel_, msg_.setFrameParameter, number, value);
}

bool TFormFrameSet::TimeLapseShowing() const {
    return hub_.DialogShowing(hostmsg::kTimeLapseDialog);
}

TTLCForm* TFormFrameSet::TimeLapseForm() const {
    return dynamic_cast<TTLCForm*>(hub_.Dialog(hostmsg::kTimeLapseDialog));
}

LRESULT TFormFrameSet::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_CLOSE, session end and the tray callback are checked before the registered messages,
    // whose numbers are only known at runtime.
    if (msg == WM_CLOSE) return CloseRequest(hwnd, wParam, lParam);
    if (msg == WM_QUERYENDSESSION) return QueryEndSession() ? 1 : 0;
    if (msg == kTrayMessage) {
        TrayClick(lParam);
        return 0;
    }
    // The low four bits of wParam are used by the system, so they are masked before the
    // comparison.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
        MinimizeApplication();
        // The other visible windows are minimized first; the default procedure then minimizes this
        // one.
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    LRESULT result = 0;
    if (HandleHostMessage(msg, wParam, lParam, result)) return result;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool TFormFrameSet::HandleHostMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // A message number of 0 is rejected first, so a field that still holds 0 can never claim it.
    if (msg == 0) return false;
    if (msg == msg_.hideBottomFrame) {
        HideBottomFrame(wParam);
    } else if (msg == msg_.closeApplication) {
        // While the time-lapse dialog shows, a close request from the host is ignored.
        if (!TimeLapseShowing()) close();
    } else if (msg == msg_.applicationStart) {
        ShowFromTray();
    } else if (msg == msg_.repaintLoadForm) {
        if (hub_.LoadForm() != nullptr) hub_.LoadForm()->repaint();
    } else if (msg == msg_.cameraGoingToShutdown) {
        CameraGoingToShutdown();
    } else if (msg == msg_.formFrameSet) {
        FormFrameSetMessage(wParam, lParam);
    } else if (msg == msg_.progress) {
        // Progress, show-dialog and process-image messages are forwarded synchronously to the hub
        // with their arguments unchanged.
        SendMessageA(hub_.Handle(), msg, wParam, lParam);
    } else if (msg == WM_NCDESTROY) {
        // During a restart the reload follows this window's destruction: after kRestartDelayMs the
        // hub gets the reload message with wParam 1. Returning false lets the default procedure
        // still see WM_NCDESTROY.
        if (restartPending_) {
            restartPending_ = false;
            // A timer instead of a blocking wait: the GUI thread keeps painting meanwhile.
            const HWND hubHandle = hub_.Handle();
            const UINT reload = msg_.reloadMainframe;
            QTimer::singleShot(kRestartDelayMs,
                               [hubHandle, reload] { PostMessageA(hubHandle, reload, 1, 0); });
        }
        return false;
    } else if (msg == msg_.closeReloadFrameset) {
        CloseReloadFrameset();
    } else if (msg == msg_.retry) {
        RestartDriver();
    } else if (msg == msg_.imageProcessingWindow) {
        result = 0;
    } else if (msg == msg_.closeFrameSet) {
        close();
    } else if (msg == msg_.enableMenuRelease) {
        // wParam picks the item (1 capture to TWAIN, 2 capture to file); lParam 1 enables it,
        // anything else disables it.
        if (wParam == 1) MenuItem("MenuItemRelease")->setEnabled(lParam == 1);
        if (wParam == 2) MenuItem("CapturetoFile")->setEnabled(lParam == 1);
    } else if (msg == msg_.showDialog) {
        SendMessageA(hub_.Handle(), msg, wParam, lParam);
    } else if (msg == msg_.selectCamera) {
        SelectCameraMessage();
    } else if (msg == msg_.processImageWindow) {
        SendMessageA(hub_.Handle(), msg, wParam, lParam);
    } else if (msg == msg_.setSdkParameters) {
        SetSdkParameters(wParam);
    } else if (msg == msg_.olympusSlrPresent) {
        OlympusBusyState(wParam);
    } else {
        return false;
    }
    return true;
}

void TFormFrameSet::CameraGoingToShutdown() {
    SendMessageA(hub_.Handle(), msg_.progress, 0, 3);
    // While hidden in the tray the loss is only recorded, and nothing is thrown.
    if (hiddenToTray_) {
        cameraOffWhileHidden_ = true;
        return;
    }
    if (!TimeLapseShowing()) {
        cameraOffWhileHidden_ = false;
        // The throw leaves through event dispatch to HandleHostException, which offers the
        // connection-error choice.
        throw ECameraOFFException("Camera shutdown ");
    }
    // With the dialog showing, the series goes idle with a warning, and the camera counts as
    // offline at the dialog's next show.
    if (TTLCForm* timeLapse = TimeLapseForm()) {
        timeLapse->EnterIdleWithCameraWarning();
        timeLapse->ClearCameraOnline();
    }
}

// Unlike CameraGoingToShutdown, the tray state is not looked at, the dialog's camera-online flag
// is kept and the camera is always recorded as off.
void TFormFrameSet::CloseReloadFrameset() {
    SendMessageA(hub_.Handle(), msg_.progress, 0, 3);
    if (!TimeLapseShowing()) throw ECameraOFFException("camera shutdown");
    if (TTLCForm* timeLapse = TimeLapseForm()) timeLapse->EnterIdleWithCameraWarning();
    cameraOffWhileHidden_ = true;
}

void TFormFrameSet::PushIdPhotoSettings() {
    const auto idPhoto = [this](const char* key, int def) {
        return platform::ProfileInt(optionsFile_, "idPhoto", key, def);
    };
    // Flags default to on and go as 0 or 1; numbers go as stored, e.g. FaceX 160 when the key is
    // absent.
    const auto flag = [&](const char* key) { return idPhoto(key, 1) != 0 ? 1 : 0; };
    SendFrameParameter(1, flag("ACFEnable"));
    SendFrameParameter(2, idPhoto("FaceX", 160));
    SendFrameParameter(3, idPhoto("FaceY", 120));
    SendFrameParameter(4, idPhoto("FaceWidth", 100));
    SendFrameParameter(5, idPhoto("FaceHeight", 100));
    SendFrameParameter(6, flag("AutoFaceDetection"));
    SendFrameParameter(8, flag("ImageProcessing"));
    SendFrameParameter(9, idPhoto("Zoom", 35));
    SendFrameParameter(10, idPhoto("VOffset", 15));
    SendFrameParameter(11, idPhoto("HOffset", 0));
    SendFrameParameter(12, idPhoto("ARWidth", 4));
    SendFrameParameter(13, idPhoto("ARHeight", 5));
    SendFrameParameter(6, flag("AutoFaceDetection"));
    SendFrameParameter(16, idPhoto("FaceFrameNum", 10));
    SendFrameParameter(17, flag("FaceOnPreview"));
}

void TFormFrameSet::FormFrameSetMessage(WPARAM which, LPARAM flags) {
    // wParam 0 or 4 hides the window unless the time-lapse dialog is up; any other value pushes
    // the settings and shows the window unless lParam is 10.
    if (which == 0 || which == 4) {
        if (!TimeLapseShowing()) hide();
        return;
    }
    PushIdPhotoSettings();
    if (flags != 10) show();
    if (TimeLapseShowing())
        hub_.ShowDialogMessage(hostmsg::kTimeLapseDialog, hostmsg::kShowCentred);
}

void TFormFrameSet::SetSdkParameters(WPARAM cameraClass) {
    const auto flagOn = [this](const char* key) {
        return platform::ProfileInt(optionsFile_, "Main", key, 1) != 0;
    };
    const auto write = [this](const char* key, bool value) {
        platform::WriteProfileString(optionsFile_, "Main", key, value ? "1" : "0");
    };
    // A stored choice the camera can't use becomes viewfinder off, both in options.ini and on the
    // menu.
    const auto resetViewfinder = [&](const char* key) {
        if (!flagOn(key)) return;
        write("PriviewNone", true);
        write("PriviewLCD", false);
        write("PriviewVIDEO", false);
        MenuItem("ViewfinderoffItem")->setChecked(true);
    };
    // The sensor item is hidden whenever this runs; the stored orientation becomes landscape only
    // when the sensor was the stored choice.
    const auto fixLandscape = [&] {
        MenuItem("UseorientationSensorItem")->setVisible(false);
        if (!flagOn("AutoRotation")) return;
        MenuItem("LandscapeItem")->setChecked(true);
        write("PreviewOrientation", true);
        for (const char* key : {"m90", "p90", "180", "AutoRotation"})
            write(key, false);
    };
    // Class 150 hides video out, 1000 hides LCD as well, each resetting a stored choice that was
    // on; 2000 shows the preview-shot items and hides every viewfinder item. Other classes change
    // nothing.
    if (cameraClass == 150 || cameraClass == 1000) {
        MenuItem("ViewfindertoVideoOutItem")->setVisible(false);
        resetViewfinder("PriviewVIDEO");
        fixLandscape();
        if (cameraClass == 1000) {
            MenuItem("ViewfindertoLCDItem")->setVisible(false);
            resetViewfinder("PriviewLCD");
        }
    } else if (cameraClass == 2000) {
        fixLandscape();
        for (const char* item : {"PreviewShot1", "ShowPreview1", "Refresh1"})
            MenuItem(item)->setVisible(true);
        for (const char* item :
             {"ViewfindertoLCDItem", "ViewfindertoVideoOutItem", "ViewfinderoffItem"})
            MenuItem(item)->setVisible(false);
        g_previewShotCamera = true;
    }
}

void TFormFrameSet::OlympusBusyState(WPARAM state) {
    // State 1 shows a wait cursor and disables the window, 10 enables ShowPreview1, 0 undoes state
    // 1 and brings the window up; other values do nothing.
    if (state == 1) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        setEnabled(false);
    } else if (state == 10) {
        MenuItem("ShowPreview1")->setEnabled(true);
    } else if (state == 0) {
        // Every stacked override is popped, since state 1 may have arrived more than once.
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
        // The window stays disabled while the time-lapse dialog shows.
        if (!TimeLapseShowing()) setEnabled(true);
        QCoreApplication::processEvents();
        BringToFront();
    }
}

void TFormFrameSet::SelectCameraMessage() {
    const int chosen = platform::ProfileInt(GetDataFolder() + "/lmdhost.ini", "ActiveCamera",
                                            "LoadCameraInteg", 0);
    // Nothing happens when the dialog closed without changing the camera.
    if (chosen != rememberedCameraIndex_) RestartDriver();
}

void TFormFrameSet::BringToFront() {
    show();
    raise();
    activateWindow();
}

// ---- Camera-off state, connection errors, restart ----------------------------------------

void TFormFrameSet::SendToPanels(UINT msg) {
    for (HWND window : {configurationPanel_, buttonPanel_})
        if (window != nullptr) SendMessageA(window, msg, 0, 0);
}

void TFormFrameSet::EnterCameraOffState() {
    hub_.ShowDialogMessage(hostmsg::kCameraDialog, hostmsg::kCloseDialog);
    // The busy-state 0 goes through this window's own procedure: it restores the cursor and
    // enables the window, as if the panel had finished.
    if (isVisible()) SendMessageA(Handle(), msg_.olympusSlrPresent, 0, 0);
    // Camera commands are disabled and only Reconnect is enabled; items not listed keep their
    // state.
    for (const char* item :
         {"MenuItemRelease", "CapturetoFile", "TLCItem", "PreviewShot1", "Refresh1",
          "MenuItemSelect", "ViewfindertoLCDItem", "ViewfindertoVideoOutItem", "ViewfinderoffItem",
          "UseorientationSensorItem", "Portrait90CCWItem", "Portrait90CWItem", "InvertedItem",
          "LandscapeItem"})
        MenuItem(item)->setEnabled(false);
    MenuItem("MenuReconnectItem")->setEnabled(true);
    cameraOff_ = true;
    if (presetsDisableControls_ != nullptr) presetsDisableControls_();
    SendToPanels(msg_.disableAllCameraControls);
    update();
}

void TFormFrameSet::ConnectionErrorChoice() {
    const std::string text = catalogue::CannotConnectMessage();
    const int answer = MessageBoxA(Handle(), text.c_str(), branding::kProductDisplayName,
                                   MB_ABORTRETRYIGNORE | MB_ICONERROR);
    // Retry restarts the driver, Ignore keeps running with the camera off, and any other answer
    // ends the application.
    if (answer == IDRETRY) {
        ReconnectCommand();
    } else if (answer == IDIGNORE) {
        EnterCameraOffState();
    } else {
        SignalDataSource();
        hub_.TerminateApplication();
        // exiting_ lets a later WM_CLOSE go straight to the default procedure.
        exiting_ = true;
    }
}

void TFormFrameSet::ReconnectCommand() {
    hub_.ShowDialogMessage(hostmsg::kCameraDialog, hostmsg::kCloseDialog);
    SendMessageA(Handle(), msg_.olympusSlrPresent, 0, 0);
    RestartDriver();
}

void TFormFrameSet::DestroyModuleWindows() {
    // Runs from slot libraryCount_ down to 1, so the windows go in reverse order of loading; slots
    // without the entry point are skipped.
    for (int slot = libraryCount_; slot >= 1; --slot) {
        if (PluginDestroyModuleWindowFn destroy = destroyList_[slot - 1].DestroyModuleWindow)
            destroy();
    }
}

void TFormFrameSet::RestartDriver() {
    // The driver hears of the restart before the plug-in windows go away.
    if (driver_.SetApplicationParameter != nullptr)
        driver_.SetApplicationParameter("Restarting", 0);
    DestroyModuleWindows();
    // This reload goes with wParam 0 now; restartPending_ makes this window's later WM_NCDESTROY
    // post the delayed one with wParam 1.
    PostMessageA(hub_.Handle(), msg_.reloadMainframe, 0, 0);
    restartPending_ = true;
}

void TFormFrameSet::ExitCommand() {
    exiting_ = true;
    FreeLanguageFile();
    SignalDataSource();
    hub_.TerminateApplication();
}

// The session may always end, after the data source is signalled and the plug-in windows are
// destroyed.
bool TFormFrameSet::QueryEndSession() {
    SignalDataSource();
    DestroyModuleWindows();
    return true;
}

// ---- Showing, closing, the tray -----------------------------------------------------------

void TFormFrameSet::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    ApplyGeometryRule(client_);
    ApplyPendingSettingsLayout();
    // From the second show on, an offline camera posts the close-and-reload message, handled once
    // this show completes.
    if (shownOnce_ && driver_.CameraIsOnline != nullptr && driver_.CameraIsOnline() == 0)
        PostMessageA(Handle(), msg_.closeReloadFrameset, 0, 0);
    if (shownOnce_)
        SendMessageA(hub_.Handle(), msg_.progress, 0, 3);
    else
        shownOnce_ = true;
    SendFrameParameter(8, 1);
    // Handled at once by FormFrameSetMessage: the settings are pushed, and the window is already
    // visible.
    SendMessageA(Handle(), msg_.formFrameSet, 1, 1);
    SendOptionsTrackingSettings();
    ResumeTimeLapse();
    if (TimeLapseShowing())
        hub_.ShowDialogMessage(hostmsg::kTimeLapseDialog, hostmsg::kShowCentred);
    SendMessageA(hub_.Handle(), msg_.progress, 0, 3);
    hiddenToTray_ = false;
}

// A series that waited for the camera starts once the rebuilt frame set is up.
void TFormFrameSet::ResumeTimeLapse() {
    TTLCForm* timeLapse = TimeLapseForm();
    // TakeResumeRequest consumes the request, so each request resumes the series at most once; the
    // frame set is then disabled.
    if (timeLapse == nullptr || !TimeLapseShowing() || !timeLapse->TakeResumeRequest()) return;
    timeLapse->ResumeSeries();
    setEnabled(false);
}

// What the options dialog shows for face tracking, confirmed or not.
void TFormFrameSet::SendOptionsTrackingSettings() {
    QWidget* options = hub_.Dialog(hostmsg::kOptionsDialog);
    if (options == nullptr) return;
    // Sent whatever the dialog holds, confirmed or not; a speed that is not a number goes as 0.
    if (auto* speed = options->findChild<QLineEdit*>("Edit1"))
        SendFrameParameter(16, speed->text().toInt());
    if (auto* tracking = options->findChild<QCheckBox*>("CheckBox6"))
        SendFrameParameter(17, tracking->isChecked() ? 1 : 0);
}

// The close request (title bar, window manager, close()) arrives as WM_CLOSE; the window
// closes only when it is passed on to the default procedure.
LRESULT TFormFrameSet::CloseRequest(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // After Exit or Abort the close goes through without saving the position or hiding.
    if (exiting_) return DefWindowProcA(hwnd, WM_CLOSE, wParam, lParam);
    platform::WriteProfileString(optionsFile_, "Main", "Left", std::to_string(x()));
    platform::WriteProfileString(optionsFile_, "Main", "Top", std::to_string(y()));
    // HideInsteadClose defaults to on, so a plain close hides (or minimizes) and returns 0,
    // leaving the window alive.
    const bool hide = platform::ProfileInt(optionsFile_, "Main", "HideInsteadClose", 1) != 0;
    if (hide) HideToTray();
    if (!restartPending_) SignalDataSource();
    if (hide) return 0;
    // A real close also tells the hub, posted so that the hub acts after this close is done.
    PostMessageA(hub_.Handle(), msg_.closeApplication, 0, 0);
    return DefWindowProcA(hwnd, WM_CLOSE, wParam, lParam);
}

// A minimize from the window's menu takes the whole application down with it.
void TFormFrameSet::MinimizeApplication() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) window->showMinimized();
}

void TFormFrameSet::HideToTray() {
    // Without a notification area a hidden window could not be brought back: minimise
    // it instead, so the task bar keeps a way to it.
    if (!TrayAvailable()) {
        showMinimized();
        return;
    }
    if (tray_ == nullptr) {
        // Created on the first hide and kept; its clicks become the tray message so they take the
        // same path as notification-area clicks.
        tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
        tray_->setObjectName("TrayIcon");
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        PostMessageA(Handle(), kTrayMessage, 1, kLeftButtonUp);
                    else if (reason == QSystemTrayIcon::Context)
                        PostMessageA(Handle(), kTrayMessage, 1, kRightButtonUp);
                });
    }
    tray_->setToolTip(QApplication::applicationDisplayName());
    tray_->show();
    hide();
    hiddenToTray_ = true;
}

void TFormFrameSet::TrayClick(LPARAM mouseMessage) {
    // Only the two button releases open the menu; a visible window is raised first.
    if (mouseMessage != kLeftButtonUp && mouseMessage != kRightButtonUp) return;
    if (isVisible()) {
        raise();
        activateWindow();
    }
    // The menu opens where the mouse is.
    trayMenu_->popup(QCursor::pos());
}

void TFormFrameSet::TrayExit() {
    SignalDataSource();
    hub_.TerminateApplication();
}

void TFormFrameSet::ShowFromTray() {
    if (tray_ != nullptr) tray_->hide();
    // A window that was minimized for lack of a tray is restored before it is raised.
    if (isMinimized()) showNormal();
    BringToFront();
}

void TFormFrameSet::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}
