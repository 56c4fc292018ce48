// The frame set's commands as a user gives them: hot keys typed on the window, menu items
// clicked with the mouse, the tray icon and its menu, the preview settings and Help.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "platform/profile.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using hosttest::HostFixture;

namespace {

// With only the button panel loaded, most command tests here read its Invoke and message events.
constexpr const char* kButtonPanelLayout =
    "[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=knobs2.dll\n";
// The driver frame is added where a failed driver start has to switch the camera off.
constexpr const char* kDriverAndButtonsLayout = "[Frame]\nKind=S\nHSplit=2\n"
                                                "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                                "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n";

// The same name always registers to the same message number within the session, so looking it up
// on every send still reaches the host's handler.
LRESULT Send(HWND window, const char* name, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window, RegisterWindowMessageA(name), wParam, lParam);
}

// The frame set shown and the active window, as after a user clicked into it.
void Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

std::vector<std::string> Invokes() {
    return hosttest::EventsOf("knobs2", "Invoke");
}

// Reads a key from the Main section of the options file, and "(missing)" marks a key that was
// never written.
std::string Key(const HostFixture& host, const char* key) {
    return platform::ProfileString(host.OptionsFile(), "Main", key, "(missing)");
}

// Keeps the tail of the last SetFrameParameter event for that number. For example, events "14 0"
// then "14 2" give "2", and no event gives an empty string.
std::string LastFrameParameter(WPARAM number) {
    const std::string head = "msg SetFrameParameter " + std::to_string(number) + " ";
    std::string last;
    for (const std::string& event : hosttest::EventsOf("knobs2", head))
        last = event.substr(head.size());
    return last;
}

// Opens the menu that holds the item from the menu bar and clicks the item, with the mouse.
void ClickMenuItem(TFormFrameSet& frameSet, const char* item) {
    // Both lookups are asserted, so a renamed item or one outside a menu fails with its name
    // instead of crashing.
    QAction* action = frameSet.MenuItem(item);
    ASSERT_NE(action, nullptr) << item;
    auto* menu = qobject_cast<QMenu*>(action->parent());
    ASSERT_NE(menu, nullptr) << item;
    QMenuBar* bar = frameSet.menuBar();
    // The menu's bar entry is clicked at its centre, and the test waits for the menu to open
    // before clicking the item, as a mouse user would.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    // A short wait lets the work queued by the triggered action run before the caller checks its
    // effects.
    QTest::qWait(1);
}

TEST(HotKeys, CaptureAndSettingsKeysReachTheButtonPanel) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    Activate(frameSet);
    const struct {
        Qt::Key key;
        const char* invoke;
    } cases[] = {{Qt::Key_F5, "Invoke RELEASEFILE []"},
                 {Qt::Key_F4, "Invoke RELEASETWAIN []"},
                 {Qt::Key_F3, "Invoke HIDESETTINGS []"}};
    // Capture to TWAIN waits for a data source; here none runs.
    frameSet.MenuItem("MenuItemRelease")->setEnabled(true);
    for (const auto& c : cases) {
        // Events are cleared for each key, so every case expects exactly its own Invoke and
        // nothing left from the one before.
        hosttest::Events().clear();
        QTest::keyClick(&frameSet, c.key);
        EXPECT_EQ(Invokes(), std::vector<std::string>{c.invoke}) << c.invoke;
    }
}

TEST(HotKeys, AltOOpensTheOptionsDialogAndEscapeClosesIt) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    Activate(frameSet);
    QWidget* options = host.Hub().Dialog(hostmsg::kOptionsDialog);
    ASSERT_NE(options, nullptr) << "the dialogs exist once the frame set is up";
    EXPECT_EQ(options->objectName(), "Options");
    // Alt+O opens Options modally, which disables the frame set and centres the dialog
    // horizontally over it, within half a pixel.
    QTest::keyClick(&frameSet, Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(options->isVisible());
    EXPECT_FALSE(frameSet.isEnabled());
    const QRect frame = frameSet.frameGeometry();
    EXPECT_NEAR(options->x(), frame.left() + (frame.width() - options->width()) / 2.0, 0.5);
    QTest::keyClick(options, Qt::Key_Escape);
    // Escape closes the dialog asynchronously, so the test waits before checking that the frame
    // set is enabled again.
    EXPECT_TRUE(host.WaitFor([&] { return !options->isVisible(); }));
    EXPECT_TRUE(frameSet.isEnabled());
}

TEST(HotKeys, AboutAndCameraSelectionOpenFromTheMenu) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    Activate(frameSet);
    // Each dialog is closed by sending the host's own ShowDialog message with the close action.
    // The frame set is then activated again so the next menu click lands on it.
    const std::pair<const char*, WPARAM> cases[] = {{"AboutMenuItem", hostmsg::kAboutDialog},
                                                    {"MenuItemSelect", hostmsg::kCameraDialog}};
    for (const auto& [item, number] : cases) {
        ClickMenuItem(frameSet, item);
        QWidget* dialog = host.Hub().Dialog(number);
        ASSERT_NE(dialog, nullptr) << item;
        EXPECT_TRUE(dialog->isVisible()) << item;
        EXPECT_FALSE(frameSet.isEnabled()) << item;
        Send(host.Hub().Handle(), hostmsg::kShowDialog, number, hostmsg::kCloseDialog);
        EXPECT_FALSE(dialog->isVisible()) << item;
        EXPECT_TRUE(frameSet.isEnabled()) << item;
        Activate(frameSet);
    }
}

// The dialog is 200 wider than the frame set, which sits at the screen's left edge, so centring
// would push the dialog past the left side; the check is that it stays inside the available
// geometry.
TEST(HotKeys, ADialogWiderThanTheRoomBesideTheFrameSetStaysOnTheScreen) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    frameSet.move(0, 0);
    QDialog wide;
    wide.resize(frameSet.width() + 200, 100);
    host.Hub().SetDialog(hostmsg::kAboutDialog, &wide);
    // Shown centred through the message, rather than from the menu, the dialog leaves the frame
    // set enabled.
    Send(host.Hub().Handle(), hostmsg::kShowDialog, hostmsg::kAboutDialog, hostmsg::kShowCentred);
    const QRect screen = frameSet.screen()->availableGeometry();
    EXPECT_GE(wide.frameGeometry().left(), screen.left());
    EXPECT_LE(wide.frameGeometry().right(), screen.right());
    EXPECT_TRUE(frameSet.isEnabled()) << "action 2 leaves the frame set enabled";
}

TEST(PreviewSettings, AFreshOptionsFileStartsWithTheSensorAndTheViewfinderOff) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    // A fresh options file checks the sensor and viewfinder-off items, writes every key below into
    // Main, and sends 14 as 1 and 15 as 0 to the panel.
    EXPECT_TRUE(frameSet.MenuItem("UseorientationSensorItem")->isChecked());
    EXPECT_TRUE(frameSet.MenuItem("ViewfinderoffItem")->isChecked());
    const std::pair<const char*, const char*> keys[] = {{"PreviewOrientation", "0"},
                                                        {"m90", "0"},
                                                        {"p90", "0"},
                                                        {"180", "0"},
                                                        {"AutoRotation", "1"},
                                                        {"PriviewNone", "1"},
                                                        {"PriviewLCD", "0"},
                                                        {"PriviewVIDEO", "0"}};
    for (const auto& [key, value] : keys)
        EXPECT_EQ(Key(host, key), value) << key;
    EXPECT_EQ(LastFrameParameter(14), "1");
    EXPECT_EQ(LastFrameParameter(15), "0");
}

TEST(PreviewSettings, EachChoiceWritesItsKeyAloneInItsGroupAndTellsTheButtonPanel) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    Activate(frameSet);
    // Each group is exclusive: after a click the chosen key reads 1 and every other key of its
    // group reads 0.
    const std::vector<const char*> orientation = {"PreviewOrientation", "m90", "p90", "180",
                                                  "AutoRotation"};
    const std::vector<const char*> viewfinder = {"PriviewNone", "PriviewLCD", "PriviewVIDEO"};
    const struct {
        const char* item;
        const std::vector<const char*>& group;
        const char* key;
        const char* sent;
    } cases[] = {{"Portrait90CWItem", orientation, "p90", "14 2"},
                 {"InvertedItem", orientation, "180", "14 2"},
                 {"Portrait90CCWItem", orientation, "m90", "14 2"},
                 {"LandscapeItem", orientation, "PreviewOrientation", "14 0"},
                 {"UseorientationSensorItem", orientation, "AutoRotation", "14 1"},
                 {"ViewfindertoLCDItem", viewfinder, "PriviewLCD", "15 1"},
                 {"ViewfindertoVideoOutItem", viewfinder, "PriviewVIDEO", "15 2"},
                 {"ViewfinderoffItem", viewfinder, "PriviewNone", "15 0"}};
    for (const auto& c : cases) {
        hosttest::Events().clear();
        ClickMenuItem(frameSet, c.item);
        EXPECT_TRUE(frameSet.MenuItem(c.item)->isChecked()) << c.item;
        for (const char* key : c.group)
            EXPECT_EQ(Key(host, key), std::string(key) == c.key ? "1" : "0")
                << c.item << " " << key;
        // Each click must send exactly one SetFrameParameter, so a choice in one group sends
        // nothing for the other.
        EXPECT_EQ(hosttest::EventsOf("knobs2", "msg SetFrameParameter"),
                  std::vector<std::string>{std::string("msg SetFrameParameter ") + c.sent})
            << c.item;
    }
}

TEST(PreviewSettings, StoredChoicesAreCheckedAtTheNextBuild) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    // Keys written before Start are read when the frame set is built. Here 180 checks Inverted,
    // AutoRotation 0 unchecks the sensor and PriviewVIDEO 1 checks video out, and both 14 and 15
    // then go out as 2.
    platform::WriteProfileString(host.OptionsFile(), "Main", "AutoRotation", "0");
    platform::WriteProfileString(host.OptionsFile(), "Main", "180", "1");
    platform::WriteProfileString(host.OptionsFile(), "Main", "PriviewNone", "0");
    platform::WriteProfileString(host.OptionsFile(), "Main", "PriviewVIDEO", "1");
    TFormFrameSet& frameSet = host.Start();
    EXPECT_TRUE(frameSet.MenuItem("InvertedItem")->isChecked());
    EXPECT_FALSE(frameSet.MenuItem("UseorientationSensorItem")->isChecked());
    EXPECT_TRUE(frameSet.MenuItem("ViewfindertoVideoOutItem")->isChecked());
    EXPECT_EQ(LastFrameParameter(14), "2");
    EXPECT_EQ(LastFrameParameter(15), "2");
}

TEST(PreviewSettings, ACameraWithoutViewfinderOutputsLeavesOnlyViewfinderOffAndLandscape) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    // SetSdkParameters 1000 hides the LCD, video and sensor items and forces landscape and
    // viewfinder off. It writes PreviewOrientation 1 and AutoRotation 0, the reverse of a fresh
    // file's defaults.
    Send(frameSet.Handle(), hostmsg::kSetSdkParameters, 1000, 0);
    EXPECT_TRUE(frameSet.MenuItem("ViewfinderoffItem")->isVisible());
    EXPECT_TRUE(frameSet.MenuItem("ViewfinderoffItem")->isChecked());
    for (const char* hidden :
         {"ViewfindertoLCDItem", "ViewfindertoVideoOutItem", "UseorientationSensorItem"})
        EXPECT_FALSE(frameSet.MenuItem(hidden)->isVisible()) << hidden;
    EXPECT_TRUE(frameSet.MenuItem("LandscapeItem")->isChecked());
    for (const char* other : {"Portrait90CCWItem", "Portrait90CWItem", "InvertedItem"})
        EXPECT_FALSE(frameSet.MenuItem(other)->isChecked()) << other;
    EXPECT_EQ(Key(host, "PreviewOrientation"), "1");
    EXPECT_EQ(Key(host, "AutoRotation"), "0");
    EXPECT_EQ(Key(host, "PriviewNone"), "1");
}

TEST(PreviewShots, KeysWorkOnlyOnceTheCameraTakesPreviewShots) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    Activate(frameSet);
    hosttest::Events().clear();
    for (Qt::Key key : {Qt::Key_F7, Qt::Key_F8, Qt::Key_F9})
        QTest::keyClick(&frameSet, key);
    // Before the camera reports preview shots, F7 to F9 send nothing to the panel.
    EXPECT_TRUE(hosttest::EventsOf("knobs2", "msg Olympus SLR Camera Present").empty());

    // With 2000 the camera takes preview shots. F7, F8 and F9 then send present messages 1 1, 1 2
    // and 1 3, and F7 also enables ShowPreview1.
    Send(frameSet.Handle(), hostmsg::kSetSdkParameters, 2000, 0);
    EXPECT_TRUE(TFormFrameSet::PreviewShotCamera());
    EXPECT_FALSE(frameSet.MenuItem("ShowPreview1")->isEnabled());
    QTest::keyClick(&frameSet, Qt::Key_F7);
    EXPECT_TRUE(frameSet.MenuItem("ShowPreview1")->isEnabled()) << "a shot can now be shown";
    QTest::keyClick(&frameSet, Qt::Key_F8);
    QTest::keyClick(&frameSet, Qt::Key_F9);
    EXPECT_EQ(hosttest::EventsOf("knobs2", "msg Olympus SLR Camera Present"),
              (std::vector<std::string>{"msg Olympus SLR Camera Present 1 1",
                                        "msg Olympus SLR Camera Present 1 2",
                                        "msg Olympus SLR Camera Present 1 3"}));
}

TEST(CameraOff, AfterIgnoreTheCaptureKeysDoNothingAndReconnectIsOffered) {
    HostFixture host(kDriverAndButtonsLayout, {"lmdhost", "knobs2"});
    // The driver's start fails, and the queued IDIGNORE answers the message box that follows,
    // which leaves the camera off.
    hosttest::Controls()["lmdhost/InitError"] = {"failed"};
    host.Answers().push_back(IDIGNORE);
    TFormFrameSet& frameSet = host.Start();
    ASSERT_TRUE(frameSet.CameraOff());
    Activate(frameSet);
    hosttest::Events().clear();
    // Once the camera is off, F4 to F6 reach neither the panel nor the kTimeLapseDialog.
    for (Qt::Key key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6})
        QTest::keyClick(&frameSet, key);
    EXPECT_TRUE(Invokes().empty());
    EXPECT_FALSE(host.Hub().DialogShowing(hostmsg::kTimeLapseDialog));
    for (const char* item : {"MenuItemRelease", "CapturetoFile", "TLCItem", "PreviewShot1",
                             "Refresh1", "MenuItemSelect", "ViewfindertoLCDItem",
                             "ViewfinderoffItem", "LandscapeItem", "UseorientationSensorItem"})
        EXPECT_FALSE(frameSet.MenuItem(item)->isEnabled()) << item;
    // These commands need no camera and stay enabled, Reconnect among them.
    for (const char* item : {"MenuReconnectItem", "Preferences1", "ExitMeniItem",
                             "MenuItemSettings", "HelpMenuItem", "AboutMenuItem"})
        EXPECT_TRUE(frameSet.MenuItem(item)->isEnabled()) << item;
}

// Answers the desktop's "open this file" for the tests.
class FileOpener : public QObject {
    Q_OBJECT
public:
    // Every URL the desktop service hands over, kept in order.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// Presses F1 on a started frame set; returns what was handed to the desktop's viewer.
QList<QUrl> PressF1(HostFixture& host) {
    TFormFrameSet& frameSet = host.Start();
    Activate(frameSet);
    FileOpener opener;
    // The handler is set only around the key press and unset before returning, because opener dies
    // with this function.
    QDesktopServices::setUrlHandler("file", &opener, "open");
    QTest::keyClick(&frameSet, Qt::Key_F1);
    QDesktopServices::unsetUrlHandler("file");
    return opener.opened;
}

TEST(Help, F1OpensTheShippedGuideWithTheDesktopsViewer) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    // The guide is copied from the source tree into the data folder, which is where F1 looks for
    // it.
    const std::string guide = std::string(CAPDECK_SOURCE_DIR) + "/data/Capdeck.html";
    hosttest::WriteText(host.DataFolder() + "/Capdeck.html", hosttest::ReadText(guide));
    const QList<QUrl> opened = PressF1(host);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().toLocalFile().toStdString(), host.DataFolder() + "/Capdeck.html");
    // Finding the guide raises no message box.
    EXPECT_TRUE(host.Boxes().empty());
    // The shipped guide must also mention the hot keys, dialogs and folder option that the program
    // offers.
    const std::string text = hosttest::ReadText(guide);
    for (const char* topic : {"F5", "Alt+O", "Time Lapse", "Options", "FileSaveFolder"})
        EXPECT_NE(text.find(topic), std::string::npos) << "the guide covers " << topic;
}

TEST(Help, AMissingGuideIsReported) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    // With no guide copied, nothing is opened and one message box reports it.
    EXPECT_TRUE(PressF1(host).empty());
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes().front().text, "Cannot find help file.");
}

class TrayTest : public ::testing::Test {
protected:
    // Resetting the override after every test lets the real notification-area check apply again.
    void TearDown() override { TFormFrameSet::SetTrayAvailableForTests(std::nullopt); }
};

TEST_F(TrayTest, ClosingHidesToTheTrayAndTheTrayMenuBringsTheWindowBack) {
    TFormFrameSet::SetTrayAvailableForTests(true);
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    EXPECT_EQ(frameSet.TrayMenu()->objectName(), "TrayPopupMenu");
    QAction* open = frameSet.TrayMenu()->findChild<QAction*>("PopupItemShow");
    QAction* exit = frameSet.TrayMenu()->findChild<QAction*>("PopupItemExit");
    ASSERT_TRUE(open != nullptr && exit != nullptr);
    EXPECT_EQ(open->text(), "Open Lumetta");
    EXPECT_EQ(exit->text(), "Exit Lumetta Capture");

    // With a tray available, closing hides the window instead of ending the program, and it stores
    // the position as Left and Top in Main.
    frameSet.move(123, 77);
    frameSet.close();
    EXPECT_FALSE(frameSet.isVisible());
    EXPECT_TRUE(frameSet.HiddenToTray());
    ASSERT_NE(frameSet.TrayIcon(), nullptr);
    EXPECT_TRUE(frameSet.TrayIcon()->isVisible());
    EXPECT_EQ(frameSet.TrayIcon()->toolTip(), "Lumetta Capture");
    EXPECT_EQ(Key(host, "Left"), "123");
    EXPECT_EQ(Key(host, "Top"), "77");

    // Other mouse messages are ignored; a button's release opens the menu.
    SendMessageA(frameSet.Handle(), TFormFrameSet::kTrayMessage, 1, 0x0200);
    EXPECT_FALSE(frameSet.TrayMenu()->isVisible());
    SendMessageA(frameSet.Handle(), TFormFrameSet::kTrayMessage, 1, 0x0205);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameSet.TrayMenu()->isVisible(); }));
    QTest::mouseClick(frameSet.TrayMenu(), Qt::LeftButton, {},
                      frameSet.TrayMenu()->actionGeometry(open).center());
    // Choosing Open shows the window asynchronously, then hides the icon and clears the hidden
    // state.
    EXPECT_TRUE(host.WaitFor([&] { return frameSet.isVisible(); }));
    EXPECT_FALSE(frameSet.TrayIcon()->isVisible());
    EXPECT_FALSE(frameSet.HiddenToTray());

    // The next frame set opens where the hidden one was.
    frameSet.close();
    // The reload goes out as 0 and then as 1, with one pump between, and the frame set built by it
    // opens at the stored 123, 77.
    Send(host.Hub().Handle(), hostmsg::kReloadMainframe, 0, 0);
    hosttest::PumpOnce();
    Send(host.Hub().Handle(), hostmsg::kReloadMainframe, 1, 0);
    ASSERT_NE(host.FrameSet(), nullptr);
    EXPECT_EQ(host.FrameSet()->pos(), QPoint(123, 77));
}

TEST_F(TrayTest, ASecondStartBringsTheHiddenWindowBackAndRemovesTheIcon) {
    TFormFrameSet::SetTrayAvailableForTests(true);
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    frameSet.close();
    ASSERT_TRUE(frameSet.TrayIcon() != nullptr && frameSet.TrayIcon()->isVisible());
    // A second program start reaches the hidden window as kApplicationStart and shows it again.
    Send(frameSet.Handle(), hostmsg::kApplicationStart, 0, 0);
    EXPECT_TRUE(frameSet.isVisible());
    EXPECT_FALSE(frameSet.TrayIcon()->isVisible());
    EXPECT_FALSE(frameSet.HiddenToTray());
}

TEST_F(TrayTest, TheTraysExitEndsTheProgram) {
    TFormFrameSet::SetTrayAvailableForTests(true);
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    frameSet.close();
    // This is another button's release, and it also opens the tray menu.
    SendMessageA(frameSet.Handle(), TFormFrameSet::kTrayMessage, 1, 0x0202);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameSet.TrayMenu()->isVisible(); }));
    QAction* exit = frameSet.TrayMenu()->findChild<QAction*>("PopupItemExit");
    QTest::mouseClick(frameSet.TrayMenu(), Qt::LeftButton, {},
                      frameSet.TrayMenu()->actionGeometry(exit).center());
    // Exit asks the hub to end the whole program rather than only hiding the window.
    EXPECT_TRUE(host.Hub().TerminationRequested());
}

TEST_F(TrayTest, WithoutANotificationAreaClosingMinimizes) {
    TFormFrameSet::SetTrayAvailableForTests(false);
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    // With no notification area, close minimizes instead, makes no icon and keeps the program
    // running.
    frameSet.close();
    EXPECT_TRUE(frameSet.isMinimized());
    EXPECT_FALSE(frameSet.HiddenToTray());
    EXPECT_EQ(frameSet.TrayIcon(), nullptr);
    EXPECT_FALSE(host.Hub().TerminationRequested());
}

TEST(Minimize, TheWindowMenusMinimizeTakesTheOpenDialogsAlong) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    Send(host.Hub().Handle(), hostmsg::kShowDialog, hostmsg::kAboutDialog, hostmsg::kShowCentred);
    QWidget* about = host.Hub().Dialog(hostmsg::kAboutDialog);
    ASSERT_TRUE(about->isVisible());
    // Minimizing through the window menu also minimizes the About dialog that is open.
    SendMessageA(frameSet.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(frameSet.isMinimized());
    EXPECT_TRUE(about->isMinimized());
}

TEST(ShowingTheFrameSet, TheOptionsDialogsTrackingFieldsGoToTheButtonPanel) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    QWidget* options = host.Hub().Dialog(hostmsg::kOptionsDialog);
    ASSERT_NE(options, nullptr);
    // Each time the frame set is shown, Edit1's value goes out as parameter 16, followed by 17 as
    // 1. The hide makes the later show a real one.
    options->findChild<QLineEdit*>("Edit1")->setText("23");
    frameSet.hide();
    hosttest::Events().clear();
    frameSet.show();
    const auto sent = hosttest::EventsOf("knobs2", "msg SetFrameParameter");
    // Only the last two events are checked, since showing may send other parameters before them.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "msg SetFrameParameter 16 23");
    EXPECT_EQ(sent.back(), "msg SetFrameParameter 17 1");
}

} // namespace

#include "commands_test.moc"
