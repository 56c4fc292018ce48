// The hub's and the frame set's reactions to the registered messages.
#include "host_test_support.h"

#include "shell/data_source.h"
#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/progress_form.h"

#include "platform/profile.h"
#include "platform/sync.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using hosttest::HostFixture;

namespace {

// Layout with one child frame whose module is knobs2; tests pair it with "knobs2" in the fixture
// so the panel's calls can be read back with EventsOf("knobs2", ...).
constexpr const char* kButtonPanelLayout =
    "[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=knobs2.dll\n";

// RegisterWindowMessageA gives the same id for the same name in every process of the session, so
// test and hub agree on the message by name alone. SendMessageA returns only after the target
// window has handled it, which is why each check can follow its send directly.
LRESULT Send(HWND window, const char* name, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window, RegisterWindowMessageA(name), wParam, lParam);
}

// As the expectations show, lParam picks the operation: 6 sets the mode from wParam, 1 the total
// from wParam, 4 shows the form, 2 counts one up, 5 sets the count from wParam and 3 hides the
// form.
TEST(ProgressMessage, CountsParametersInTheSetUpMode) {
    HostFixture host("", {});
    TMainForm& hub = host.CreateHub();
    Send(hub.Handle(), hostmsg::kProgress, 1, 6);
    Send(hub.Handle(), hostmsg::kProgress, 10, 1);
    Send(hub.Handle(), hostmsg::kProgress, 0, 4);
    // Three steps from the start give the 3 in "parameter 3 from 10".
    for (int i = 0; i < 3; ++i)
        Send(hub.Handle(), hostmsg::kProgress, 0, 2);
    EXPECT_EQ(hub.ProgressForm()->Info()->text(), "Setting up parameter 3 from 10");
    EXPECT_TRUE(hub.ProgressForm()->isVisible());

    struct Case {
        WPARAM mode;
        const char* text;
    };
    // Modes 2 and 3 show fixed texts whatever the count; mode 4 shows count 7 against the total of
    // 10 set once at the start, so the total outlives mode changes.
    for (const Case& c : {Case{2, "Downloading file from camera..."},
                          Case{3, "Transfering file..."}, Case{4, "Reading parameter 7 from 10"}}) {
        Send(hub.Handle(), hostmsg::kProgress, c.mode, 6);
        Send(hub.Handle(), hostmsg::kProgress, 7, 5);
        EXPECT_EQ(hub.ProgressForm()->Info()->text(), c.text) << c.mode;
    }
    Send(hub.Handle(), hostmsg::kProgress, 0, 3);
    EXPECT_FALSE(hub.ProgressForm()->isVisible());
}

// Operations 7, 9 and 10 put a fixed text in the centre label; each case hides the form first with
// 3, so the visibility check proves the operation itself shows it again.
TEST(ProgressMessage, CentredTextsHideTheBar) {
    HostFixture host("", {});
    TMainForm& hub = host.CreateHub();
    struct Case {
        LPARAM operation;
        const char* text;
    };
    for (const Case& c : {Case{7, "Taking picture..."}, Case{9, "Image Processing..."},
                          Case{10, "Initializing camera..."}}) {
        Send(hub.Handle(), hostmsg::kProgress, 0, 3);
        Send(hub.Handle(), hostmsg::kProgress, 0, c.operation);
        EXPECT_EQ(hub.ProgressForm()->CenterLabel()->text(), c.text);
        EXPECT_TRUE(hub.ProgressForm()->isVisible());
    }
    // Operation 7 leaves the bar and the counted text hidden, so only the centred text shows.
    Send(hub.Handle(), hostmsg::kProgress, 0, 7);
    EXPECT_FALSE(hub.ProgressForm()->ComProgress()->isVisible());
    EXPECT_FALSE(hub.ProgressForm()->Info()->isVisible());
}

// Ignoring the camera suppresses only mode 1: the same show operation in mode 2 still makes the
// form visible.
TEST(ProgressMessage, SetUpProgressStaysHiddenAfterTheCameraWasIgnored) {
    HostFixture host("", {});
    TMainForm& hub = host.CreateHub();
    hub.SetCameraIgnored(true);
    Send(hub.Handle(), hostmsg::kProgress, 1, 6);
    Send(hub.Handle(), hostmsg::kProgress, 0, 4);
    EXPECT_FALSE(hub.ProgressForm()->isVisible());
    Send(hub.Handle(), hostmsg::kProgress, 2, 6);
    Send(hub.Handle(), hostmsg::kProgress, 0, 4);
    EXPECT_TRUE(hub.ProgressForm()->isVisible());
}

// wParam 1 selects the options dialog; lParam 1 opens it and 3 closes it, and the message works
// sent to the frame set as well as to the hub.
TEST(ShowDialog, OptionsOpenCentredOverTheDisabledFrameSetAndCloseEnablesIt) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    QDialog options;
    options.setObjectName("Options");
    options.resize(200, 100);
    host.Hub().SetDialog(hostmsg::kOptionsDialog, &options);
    Send(frameSet.Handle(), hostmsg::kShowDialog, 1, 1);
    EXPECT_TRUE(options.isVisible());
    EXPECT_FALSE(frameSet.isEnabled());
    const QRect frame = frameSet.frameGeometry();
    // Half a pixel of tolerance because the halving can round: a 600-pixel-wide frame and a
    // 200-pixel dialog put the dialog 200 pixels in from the frame's left edge.
    EXPECT_NEAR(options.x(), frame.left() + (frame.width() - options.width()) / 2.0, 0.5);
    EXPECT_NEAR(options.y(), frame.top() + (frame.height() - options.height()) / 2.0, 0.5);
    Send(host.Hub().Handle(), hostmsg::kShowDialog, 1, 3);
    EXPECT_FALSE(options.isVisible());
    EXPECT_TRUE(frameSet.isEnabled());
    // lParam 9 is not an open, so the closed dialog stays closed.
    Send(host.Hub().Handle(), hostmsg::kShowDialog, 1, 9);
    EXPECT_FALSE(options.isVisible());
}

// Unlike the options dialog, the time-lapse dialog (wParam 3) takes its position from TLCLeft and
// TLCTop in the TLCapture section written before opening, and it still disables the frame set.
TEST(ShowDialog, TimeLapseDialogReopensWhereItWas) {
    HostFixture host("", {});
    host.Start();
    QDialog timeLapse;
    timeLapse.resize(120, 80);
    host.Hub().SetDialog(hostmsg::kTimeLapseDialog, &timeLapse);
    platform::WriteProfileString(host.OptionsFile(), "TLCapture", "TLCLeft", "33");
    platform::WriteProfileString(host.OptionsFile(), "TLCapture", "TLCTop", "44");
    Send(host.Hub().Handle(), hostmsg::kShowDialog, 3, 1);
    EXPECT_EQ(timeLapse.pos(), QPoint(33, 44));
    EXPECT_FALSE(host.FrameSet()->isEnabled());
}

// wParam 2 selects the about dialog; Pump(20) after the press gives a close caused by the press
// time to show, and the close after the release is awaited rather than checked at once, so the
// test does not rely on it happening inside sendEvent.
TEST(EscapeHook, ClosesTheShownDialogOnTheKeyUpCall) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    QDialog about;
    host.Hub().SetDialog(hostmsg::kAboutDialog, &about);
    Send(frameSet.Handle(), hostmsg::kShowDialog, 2, 1);
    ASSERT_TRUE(about.isVisible());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&frameSet, &press);
    host.Pump(20);
    EXPECT_TRUE(about.isVisible()) << "the press is the call with the flag clear";
    QApplication::sendEvent(&frameSet, &release);
    EXPECT_TRUE(host.WaitFor([&] { return !about.isVisible(); }));
    EXPECT_TRUE(frameSet.isEnabled());
}

// The idPhoto values are written before Start so the push on showing uses them: FaceX 11 and Zoom
// 50 appear as "2 11" and "9 50".
TEST(FormFrameSetMessage, HidesAndShowsWithTheIdPhotoPushInOrder) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    platform::WriteProfileString(host.OptionsFile(), "idPhoto", "FaceX", "11");
    platform::WriteProfileString(host.OptionsFile(), "idPhoto", "Zoom", "50");
    platform::WriteProfileString(host.OptionsFile(), "idPhoto", "ImageProcessing", "0");
    TFormFrameSet& frameSet = host.Start();
    ASSERT_NE(frameSet.ButtonPanelWindow(), nullptr);
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 0, 0);
    EXPECT_FALSE(frameSet.isVisible());
    // Clearing the log here leaves only the push that showing causes.
    hosttest::Events().clear();
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 1, 0);
    EXPECT_TRUE(frameSet.isVisible());
    const std::vector<std::string> expected = {
        "msg SetFrameParameter 1 1",   "msg SetFrameParameter 2 11",  "msg SetFrameParameter 3 120",
        "msg SetFrameParameter 4 100", "msg SetFrameParameter 5 100", "msg SetFrameParameter 6 1",
        "msg SetFrameParameter 8 0",   "msg SetFrameParameter 9 50",  "msg SetFrameParameter 10 15",
        "msg SetFrameParameter 11 0",  "msg SetFrameParameter 12 4",  "msg SetFrameParameter 13 5",
        "msg SetFrameParameter 6 1",   "msg SetFrameParameter 16 10", "msg SetFrameParameter 17 1"};
    const auto pushed = hosttest::EventsOf("knobs2", "msg SetFrameParameter");
    // Only a prefix is compared since more pushes may follow; the size is asserted first so the
    // slice cannot run past the end. Order matters, including parameter 6 pushed twice.
    ASSERT_GE(pushed.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(pushed.begin(), pushed.begin() + expected.size()), expected);

    // wParam 4 hides the frame set as 0 does.
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 4, 0);
    EXPECT_FALSE(frameSet.isVisible());
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 1, 10);
    EXPECT_FALSE(frameSet.isVisible()) << "L 10 pushes without showing";
}

// The load sequence reaches the panel when Start builds it, with no show message; RWid 640 turns
// up as "4 640".
TEST(FormFrameSetMessage, ANewButtonPanelGetsTheLoadSequence) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    platform::WriteProfileString(host.OptionsFile(), "idPhoto", "RWid", "640");
    host.Start();
    const auto sent = hosttest::EventsOf("knobs2", "msg SetFrameParameter");
    const std::vector<std::string> expected = {
        "msg SetFrameParameter 1 1", "msg SetFrameParameter 2 0", "msg SetFrameParameter 3 0",
        "msg SetFrameParameter 4 640", "msg SetFrameParameter 5 240", "msg SetFrameParameter 6 1",
        "msg SetFrameParameter 7 0",
        // The preview orientation and viewfinder applied when the menu is built.
        "msg SetFrameParameter 14 1", "msg SetFrameParameter 15 0", "msg SetFrameParameter 8 1"};
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + expected.size()), expected);
}

// While the time-lapse dialog is visible, a hide request is ignored and the frame set stays shown.
TEST(FormFrameSetMessage, TimeLapseSeriesKeepsTheWindowShown) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    QDialog timeLapse;
    host.Hub().SetDialog(hostmsg::kTimeLapseDialog, &timeLapse);
    timeLapse.show();
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 0, 0);
    EXPECT_TRUE(frameSet.isVisible());
}

// wParam picks the item; for MenuItemRelease lParam 1 enables and 0 disables, for CapturetoFile 2
// disables and 1 enables. The cases run in order on one frame set, so each checks a change from
// the state the previous case left.
TEST(FrameSetMessages, EnableMenuReleaseSetsTheCaptureItems) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    struct Case {
        WPARAM item;
        LPARAM state;
        const char* name;
        bool enabled;
    };
    for (const Case& c : {Case{1, 1, "MenuItemRelease", true}, Case{1, 0, "MenuItemRelease", false},
                          Case{2, 2, "CapturetoFile", false}, Case{2, 1, "CapturetoFile", true}}) {
        Send(frameSet.Handle(), hostmsg::kEnableMenuRelease, c.item, c.state);
        EXPECT_EQ(frameSet.MenuItem(c.name)->isEnabled(), c.enabled) << c.name << " " << c.state;
    }
}

// wParam 1000 selects the camera class named in the test: the viewfinder choice collapses to off,
// the orientation item disappears, and the choice is stored in the options file.
TEST(FrameSetMessages, VideoCameraClassLeavesOnlyViewfinderOffAndLandscape) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    Send(frameSet.Handle(), hostmsg::kSetSdkParameters, 1000, 0);
    EXPECT_FALSE(frameSet.MenuItem("ViewfindertoLCDItem")->isVisible());
    EXPECT_FALSE(frameSet.MenuItem("ViewfindertoVideoOutItem")->isVisible());
    EXPECT_TRUE(frameSet.MenuItem("ViewfinderoffItem")->isVisible());
    EXPECT_FALSE(frameSet.MenuItem("UseorientationSensorItem")->isVisible());
    const std::string options = host.OptionsFile();
    // The default of -1 makes a missing key fail rather than read as 0.
    EXPECT_EQ(platform::ProfileInt(options, "Main", "PriviewNone", -1), 1);
    EXPECT_EQ(platform::ProfileInt(options, "Main", "PriviewLCD", -1), 0);
    EXPECT_EQ(platform::ProfileInt(options, "Main", "PriviewVIDEO", -1), 0);
    EXPECT_EQ(platform::ProfileInt(options, "Main", "PreviewOrientation", -1), 1);
    for (const char* key : {"m90", "p90", "180", "AutoRotation"})
        EXPECT_EQ(platform::ProfileInt(options, "Main", key, -1), 0) << key;
}

// Resending with the camera unchanged neither schedules a restart nor destroys the module window;
// once LoadCameraInteg=1 is written to lmdhost.ini, the same message does schedule one.
TEST(FrameSetMessages, SelectCameraWithTheSameCameraDoesNothing) {
    HostFixture host("[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n", {"lmdhost"});
    TFormFrameSet& frameSet = host.Start();
    // Cleared so the DestroyModuleWindow check covers only this message.
    hosttest::Events().clear();
    Send(frameSet.Handle(), hostmsg::kSelectCamera, 0, 0);
    EXPECT_FALSE(frameSet.RestartPending());
    EXPECT_TRUE(hosttest::EventsOf("lmdhost", "DestroyModuleWindow").empty());
    platform::WriteProfileString(host.DataFolder() + "/lmdhost.ini", "ActiveCamera",
                                 "LoadCameraInteg", "1");
    Send(frameSet.Handle(), hostmsg::kSelectCamera, 0, 0);
    EXPECT_TRUE(frameSet.RestartPending());
}

TEST(FrameSetMessages, CameraGoingToShutdownOffersTheConnectionErrorChoice) {
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    host.Answers().push_back(IDIGNORE);
    // Posted rather than sent, so the handler and its message box run from the queue while WaitFor
    // waits; the IDIGNORE pushed before it answers that box, after which the camera is off and
    // only the reconnect item stays enabled.
    PostMessageA(frameSet.Handle(), RegisterWindowMessageA(hostmsg::kCameraGoingToShutdown), 0, 0);
    ASSERT_TRUE(host.WaitFor([&] { return frameSet.CameraOff(); }));
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].text, "Cannot connect camera.");
    for (const char* item : {"MenuItemRelease", "CapturetoFile", "TLCItem", "MenuItemSelect"})
        EXPECT_FALSE(frameSet.MenuItem(item)->isEnabled()) << item;
    EXPECT_TRUE(frameSet.MenuItem("MenuReconnectItem")->isEnabled());
    EXPECT_FALSE(hosttest::EventsOf("knobs2", "msg Disable all camera controls").empty());
}

} // namespace

namespace {

// Data sources are found by name in the user's runtime folder: these tests keep theirs
// apart from other test programs running at the same time.
class PrivateRuntimeFolder {
public:
    // Saves the current XDG_RUNTIME_DIR and points it at a fresh folder; mkdtemp replaces the six
    // X's with a unique name and creates the folder.
    PrivateRuntimeFolder() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        char folder[] = "/tmp/capdeck-hub-XXXXXX";
        if (mkdtemp(folder) != nullptr) folder_ = folder;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    // Restores the variable as it was, unsetting it when it was unset before, so later tests in
    // the same process see the original environment.
    ~PrivateRuntimeFolder() {
        if (old_)
            setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    // Empty when the variable was unset, which separates "unset" from "set to an empty string".
    std::optional<std::string> old_;
    std::string folder_;
};

TEST(HubMessages, TwainCaptureFollowsTheDataSourceAndReachesTheButtonPanel) {
    // Created before the fixture so the hub's data-source lookups already use the private folder.
    const PrivateRuntimeFolder runtime;
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    // With no data source waiting at start, the release item starts disabled.
    ASSERT_FALSE(frameSet.MenuItem("MenuItemRelease")->isEnabled()) << "no data source waits";
    Send(host.Hub().Handle(), hostmsg::kEnableTwain, 0, 0);
    EXPECT_TRUE(frameSet.MenuItem("MenuItemRelease")->isEnabled());
    // The panel hears of the change after the menu does, so this waits instead of checking once.
    EXPECT_TRUE(host.WaitFor([] {
        return !hosttest::EventsOf("knobs2", "msg Lumetta Enable TWAIN Capture 0 0").empty();
    }));
    Send(host.Hub().Handle(), hostmsg::kDisableTwain, 0, 0);
    EXPECT_FALSE(frameSet.MenuItem("MenuItemRelease")->isEnabled());
}

// A scanning program's request is Capture to TWAIN: answered only while a data source
// holds the device (the item is enabled), never while it is disabled.
TEST(HubMessages, TwainCaptureRequestInvokesTheButtonPanelOnlyWhileEnabled) {
    const PrivateRuntimeFolder runtime;
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    // The lambda re-reads the log on every call, so each count reflects the events so far.
    const auto invoked = [] { return hosttest::EventsOf("knobs2", "Invoke RELEASETWAIN []"); };
    Send(host.Hub().Handle(), hostmsg::kRequestTwain, 0, 0);
    EXPECT_TRUE(invoked().empty()) << "no data source holds the device";
    Send(host.Hub().Handle(), hostmsg::kEnableTwain, 0, 0);
    Send(host.Hub().Handle(), hostmsg::kRequestTwain, 0, 0);
    // One invoke per request while enabled; the request after the disable adds none.
    EXPECT_EQ(invoked().size(), 1u);
    Send(host.Hub().Handle(), hostmsg::kDisableTwain, 0, 0);
    Send(host.Hub().Handle(), hostmsg::kRequestTwain, 0, 0);
    EXPECT_EQ(invoked().size(), 1u);
    EXPECT_FALSE(frameSet.MenuItem("MenuItemRelease")->isEnabled());
}

// A frame set built while a data source holds the device (after a driver restart)
// offers Capture to TWAIN in the menu and in the new button panel.
TEST(HubMessages, AFrameSetBuiltWhileADataSourceWaitsOffersTwainCapture) {
    const PrivateRuntimeFolder runtime;
    HostFixture host(kButtonPanelLayout, {"knobs2"});
    // Count 0, maximum 1; created before Start so the frame set is built while this named
    // semaphore exists and offers TWAIN capture from the outset.
    HANDLE dataSource = CreateSemaphoreA(nullptr, 0, 1, kDataSourceSemaphore);
    ASSERT_NE(dataSource, nullptr);
    TFormFrameSet& frameSet = host.Start();
    EXPECT_TRUE(frameSet.MenuItem("MenuItemRelease")->isEnabled());
    EXPECT_TRUE(host.WaitFor([] {
        return !hosttest::EventsOf("knobs2", "msg Lumetta Enable TWAIN Capture 0 0").empty();
    }));
    // Closing the only handle removes the named semaphore, so it does not reach later tests.
    CloseHandle(dataSource);
}

TEST(HubMessages, ProcessImageWindowHandsThePictureToTheLibraryAndShowsTheFrameSetAgain) {
    HostFixture host(kButtonPanelLayout, {"knobs2", "Retouchview"});
    platform::WriteProfileString(host.OptionsFile(), "Main", "CloseOnCapture", "0");
    // Two queued answers, one per process request: 1 for the first call and 2 for the second.
    hosttest::Controls()["Retouchview/ProcessResult"] = {"1", "2"};
    TFormFrameSet& frameSet = host.Start();
    ASSERT_NE(host.Hub().ProcessImageEntry(), nullptr);
    // The string's buffer goes as a pointer in wParam; it has to stay alive until the synchronous
    // send returns.
    std::string path = "/pictures/IMG_0001.jpg";
    // Hidden first so that showing it again after the result can be seen.
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 0, 0);
    Send(frameSet.Handle(), hostmsg::kProcessImageWindow, reinterpret_cast<WPARAM>(path.data()), 7);
    EXPECT_EQ(hosttest::EventsOf("Retouchview", "ProcessImageWithWindow"),
              std::vector<std::string>{"ProcessImageWithWindow /pictures/IMG_0001.jpg owner 7"});
    EXPECT_FALSE(hosttest::EventsOf("knobs2", "msg Process Image Window 1 0").empty());
    EXPECT_TRUE(frameSet.isVisible()) << "result 1 with CloseOnCapture off shows it again";

    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 0, 0);
    Send(frameSet.Handle(), hostmsg::kProcessImageWindow, reinterpret_cast<WPARAM>(path.data()), 7);
    EXPECT_FALSE(frameSet.isVisible()) << "result 2 keeps it hidden";
}

TEST(FrameSetMessages, BusyStateDisablesTheWindowUntilItEnds) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    // The preview items are there only for a preview-shot camera.
    Send(frameSet.Handle(), hostmsg::kSetSdkParameters, 2000, 0);
    // PreviewShotCamera is a class-wide flag set by the 2000 class, not state of this one frame
    // set.
    EXPECT_TRUE(TFormFrameSet::PreviewShotCamera());
    // wParam 1 starts the busy state, which disables the window and sets an override cursor; 10
    // enables the preview item without ending it; 0 ends the state and removes the cursor.
    Send(frameSet.Handle(), hostmsg::kOlympusSlrPresent, 1, 0);
    EXPECT_FALSE(frameSet.isEnabled());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    Send(frameSet.Handle(), hostmsg::kOlympusSlrPresent, 10, 0);
    EXPECT_TRUE(frameSet.MenuItem("ShowPreview1")->isEnabled());
    Send(frameSet.Handle(), hostmsg::kOlympusSlrPresent, 0, 0);
    EXPECT_TRUE(frameSet.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FrameSetShow, AnOfflineCameraAtALaterShowGivesTheConnectionChoice) {
    HostFixture host("[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n", {"lmdhost"});
    TFormFrameSet& frameSet = host.Start();
    // The first show does not ask the module whether the camera is online; a later show does.
    EXPECT_TRUE(hosttest::EventsOf("lmdhost", "CameraIsOnline").empty())
        << "not asked at the first show";
    // The module now reports offline, and the queued IDIGNORE answers the box that follows.
    hosttest::Controls()["lmdhost/Online"] = {"0"};
    host.Answers().push_back(IDIGNORE);
    // Hide, then show again, which triggers the online query.
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 0, 0);
    Send(frameSet.Handle(), hostmsg::kFormFrameSet, 1, 1);
    ASSERT_TRUE(host.WaitFor([&] { return frameSet.CameraOff(); }));
    EXPECT_EQ(host.Boxes().at(0).text, "Cannot connect camera.");
}

} // namespace
