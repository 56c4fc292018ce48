// The time-lapse dialog on a clock the test moves: the instant of every request, the
// countdown, pause and continue, stop, a picture slower than the delay, the camera going
// away, the start that waits for a driver restart, the processing-window choice put back
// after every kind of end, and the input rules.
#include "host_test_support.h"
#include "tlc_test_clock.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/tlc_form.h"

#include "settings/catalogue.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "platform/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QValidator>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using hosttest::HostFixture;
using tlctest::VirtualClock;

namespace {

// A single frame loading knobs2.dll, which SetUp replaces on disk with the test panel plugin
// before the host starts.
constexpr const char* kLayout = "[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=knobs2.dll\n";

// State shared between the fixture and the exported hooks. g_requests holds the virtual instant of
// each release, in milliseconds, as the 10000 for a ten-second delay shows.
VirtualClock* g_clock = nullptr;
std::mutex g_requestsMutex;
std::vector<std::int64_t> g_requests;
std::atomic<bool> g_online{true};

// Returns a copy taken under the lock, so each comparison sees one snapshot.
std::vector<std::int64_t> Requests() {
    std::lock_guard lock(g_requestsMutex);
    return g_requests;
}

} // namespace

// Exported with default visibility so it can be found by name at run time. Records the clock
// instant of each TLCRELEASE command and ignores every other command. g_clock must be set while
// commands can arrive: SetUp sets it before the host starts, and TearDown clears it only after the
// host is gone.
extern "C" __attribute__((visibility("default"))) void TlcTestInvoke(const char* command) {
    std::lock_guard lock(g_requestsMutex);
    if (std::string(command) == "TLCRELEASE") g_requests.push_back(g_clock->Now());
}

// Reports the camera as a byte, 1 for online and 0 for not. Tests clear g_online to make the start
// wait for a driver restart.
extern "C" __attribute__((visibility("default"))) std::uint8_t TlcTestCameraOnline() {
    return g_online ? 1 : 0;
}

namespace {

using Times = std::vector<std::int64_t>;

class TimeLapse : public ::testing::Test {
public:
    // The order matters. The flag and the recorded requests are reset first. The clock is made and
    // published before the host exists. The plugin file is replaced before Start, so the host
    // loads the test panel.
    void SetUp() override {
        g_online = true;
        {
            std::lock_guard lock(g_requestsMutex);
            g_requests.clear();
        }
        clock_ = std::make_unique<VirtualClock>();
        g_clock = clock_.get();
        host_ = std::make_unique<HostFixture>(kLayout, std::vector<std::string>{});
        const std::string panel = host_->ProgramFolder() + "/knobs2.so";
        // std::filesystem::copy_file fails when the target exists, so the old file is removed
        // first.
        fs::remove(panel);
        fs::copy_file(CAPDECK_TLC_PANEL_PLUGIN, panel);
        host_->Start();
        // The dialog is built on the virtual clock and registered as the time-lapse dialog, so the
        // hub's show messages reach this form.
        form_ = new TTLCForm(host_->Hub(), *clock_);
        host_->Hub().SetDialog(hostmsg::kTimeLapseDialog, form_);
    }
    void TearDown() override {
        // The host goes first, while g_clock still points at a live clock.
        host_.reset();
        g_clock = nullptr;
        clock_.reset();
    }

    // Looks up a child by object name; a name that is missing gives null.
    template <typename T> T* Control(const char* name) { return form_->findChild<T*>(name); }
    std::string Text(const char* label) { return Control<QLabel>(label)->text().toStdString(); }
    std::string Button(const char* name) {
        return Control<QPushButton>(name)->text().toStdString();
    }
    std::string Notes() { return Control<QPlainTextEdit>("Memo1")->toPlainText().toStdString(); }
    std::string Option(const char* section, const char* key) {
        return platform::ProfileString(host_->OptionsFile(), section, key, "");
    }
    void SetOption(const char* section, const char* key, const std::string& value) {
        platform::WriteProfileString(host_->OptionsFile(), section, key, value);
    }

    void Open() {
        host_->Hub().ShowDialogMessage(hostmsg::kTimeLapseDialog, hostmsg::kShowDisabling);
        // Each helper ends by settling the clock, so the checks that follow see all work due at
        // the current instant.
        clock_->Settle();
    }
    // Opens the dialog and starts N shots every D seconds at the current instant.
    void Start(int shots, int delay) {
        Open();
        Control<QLineEdit>("ShotsEdit")->setText(QString::number(shots));
        Control<QLineEdit>("DelayEdit")->setText(QString::number(delay));
        // Button1 is Start here; during a series it reads Pause and then Continue.
        Control<QPushButton>("Button1")->click();
        clock_->Settle();
    }
    void Click(const char* button) {
        Control<QPushButton>(button)->click();
        clock_->Settle();
    }
    // A progress event from the button panel, to the window it was given.
    void Event(int event) {
        using PanelWindowFn = HWND (*)();
        // Registered once; the same string always gives the same message number.
        static const UINT transform = RegisterWindowMessageA("Transform message");
        HMODULE panel = LoadLibraryA("knobs2.dll");
        // Asks the loaded panel which window it sends progress to and checks that it is this form,
        // so the events go where the real panel would send them.
        auto window =
            reinterpret_cast<PanelWindowFn>(GetProcAddress(panel, "TlcPanelTimeLapseWindow"));
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window(), form_->Handle());
        SendMessageA(window(), transform, static_cast<WPARAM>(event), 0);
        // Balances the LoadLibraryA above.
        FreeLibrary(panel);
        clock_->Settle();
    }
    // One picture's events: shooting at once, then downloading, saving and done at the
    // given instants.
    void Picture(std::int64_t downloading, std::int64_t done) {
        Event(tlcevent::kShooting);
        clock_->AdvanceTo(downloading);
        Event(tlcevent::kDownloading);
        Event(tlcevent::kSaving);
        clock_->AdvanceTo(done);
        Event(tlcevent::kPictureDone);
    }
    std::string Status(int index) { return catalogue::TLCStatusStrings().at(index); }

    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<HostFixture> host_;
    TTLCForm* form_ = nullptr;
};

TEST_F(TimeLapse, ThreeShotsTenSecondsApartThenCompleted) {
    Start(3, 10);
    // The first request goes out at the start itself, before any delay.
    EXPECT_EQ(Requests(), Times{0});
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kWaiting));
    EXPECT_EQ(Button("Button1"), "Pause");
    EXPECT_EQ(Button("Button2"), "Stop");
    EXPECT_FALSE(Control<QLineEdit>("ShotsEdit")->isEnabled());
    Picture(1000, 3000);
    EXPECT_EQ(Text("ShotsLabel"), "1");
    EXPECT_EQ(Text("ShotsRemLabel"), "2");
    clock_->AdvanceTo(9999);
    // The label counts whole seconds to the next request, rounded up. With 1 ms left it still
    // shows 1, and after the request at 10000 it shows 10 again.
    EXPECT_EQ(Text("NextTimeLabel"), "1");
    EXPECT_EQ(Requests(), Times{0});
    clock_->AdvanceTo(10000);
    EXPECT_EQ(Requests(), (Times{0, 10000}));
    EXPECT_EQ(Text("NextTimeLabel"), "10");
    Picture(11000, 13000);
    clock_->AdvanceTo(20000);
    EXPECT_EQ(Requests(), (Times{0, 10000, 20000}));
    // The third request is the last: STOP follows it at once and the timer is done.
    EXPECT_EQ(form_->Series().Queue(), std::deque<std::string>{"STOP"});
    EXPECT_FALSE(form_->Series().TimerRunning());
    Picture(21000, 24000);
    // Completion shows only a little after the last picture's done event, hence the extra 200.
    clock_->AdvanceBy(200);
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kCompleted));
    EXPECT_EQ(Text("ShotsLabel"), "3");
    EXPECT_EQ(Text("ShotsRemLabel"), "0");
    EXPECT_EQ(Button("Button1"), "Start");
    EXPECT_EQ(Button("Button2"), "Cancel");
    EXPECT_EQ(Notes(), "");
    // Once the series is completed no request follows, however far the clock goes.
    clock_->AdvanceTo(60000);
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(TimeLapse, OneShotIsTakenAtStartAndStopFollowsAfterTheDelay) {
    Start(1, 5);
    EXPECT_EQ(Requests(), Times{0});
    Picture(500, 2000);
    clock_->AdvanceTo(4999);
    // After the only shot nothing is queued yet, and the series keeps running until one full delay
    // has passed.
    EXPECT_TRUE(form_->Series().Queue().empty());
    EXPECT_EQ(Button("Button1"), "Pause");
    clock_->AdvanceTo(5000);
    // At 5000 the series completes without a second request.
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kCompleted));
    EXPECT_EQ(Requests(), Times{0});
    EXPECT_EQ(Text("ShotsLabel"), "1");
    EXPECT_EQ(Text("ShotsRemLabel"), "0");
}

TEST_F(TimeLapse, APictureLongerThanTheDelayHoldsTheNextRequest) {
    Start(2, 10);
    Event(tlcevent::kShooting);
    // The picture started at 0 is still unfinished when the delay runs out, so the countdown holds
    // at 1 and the time warning goes to the notes.
    clock_->AdvanceTo(10000);
    EXPECT_EQ(form_->Series().Countdown(), 1);
    EXPECT_EQ(Notes(), catalogue::TLCWarningTimeString());
    clock_->AdvanceTo(14900);
    EXPECT_EQ(form_->Series().Countdown(), 1);
    EXPECT_EQ(Requests(), Times{0});
    Event(tlcevent::kDownloading);
    clock_->AdvanceTo(15000);
    Event(tlcevent::kPictureDone);
    clock_->AdvanceTo(16000);
    ASSERT_EQ(Requests().size(), 2u);
    // The held request is sent after the done event at 15000, within one second of it.
    EXPECT_LE(Requests()[1] - 15000, 1000);
    EXPECT_GT(Requests()[1], 15000);
}

TEST_F(TimeLapse, PauseLetsTheCountdownRunOutAndContinueAsksOneSecondLater) {
    Start(3, 10);
    Picture(1000, 2000);
    clock_->AdvanceTo(3000);
    Click("Button1");
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kPaused));
    EXPECT_EQ(Notes(), catalogue::TLCWarningPauseString());
    EXPECT_EQ(Button("Button1"), "Continue");
    EXPECT_EQ(Button("Button2"), "Stop");
    // Pausing at 3000 leaves the countdown running. It reaches 0 at 10000, the timer stops, and no
    // request is sent even by 15000.
    clock_->AdvanceTo(10000);
    EXPECT_EQ(form_->Series().Countdown(), 0);
    EXPECT_FALSE(form_->Series().TimerRunning());
    clock_->AdvanceTo(15000);
    EXPECT_EQ(Requests(), Times{0});
    Click("Button1");
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kWaiting));
    EXPECT_EQ(Notes(), "");
    EXPECT_EQ(Button("Button1"), "Pause");
    clock_->AdvanceTo(15999);
    EXPECT_EQ(Requests(), Times{0});
    // Continue at 15000 asks one second later, at 16000, not at once.
    clock_->AdvanceTo(16000);
    EXPECT_EQ(Requests(), (Times{0, 16000}));
}

TEST_F(TimeLapse, StopWhileDownloadingWaitsForThePictureThenStopped) {
    Start(3, 10);
    Event(tlcevent::kShooting);
    clock_->AdvanceTo(1000);
    Event(tlcevent::kDownloading);
    clock_->AdvanceTo(2000);
    // While the camera is busy the button acts as soon as it is pressed.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A click would need a release as well; the press alone is sent here.
    QCoreApplication::sendEvent(Control<QPushButton>("Button2"), &press);
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kStopping));
    clock_->AdvanceTo(5000);
    Event(tlcevent::kSaving);
    // The series stays Stopping through saving; only the done event lets it end as Stopped.
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kStopping));
    EXPECT_EQ(Button("Button2"), "Stop");
    clock_->AdvanceTo(6000);
    Event(tlcevent::kPictureDone);
    clock_->AdvanceBy(200);
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kStopped));
    EXPECT_EQ(Notes(), catalogue::TLCWarningStopString());
    EXPECT_EQ(Button("Button1"), "Start");
    clock_->AdvanceTo(40000);
    // No request follows a stop.
    EXPECT_EQ(Requests(), Times{0});
}

TEST_F(TimeLapse, CameraGoneMidSeriesEndsItWithTheCameraWarning) {
    Start(3, 10);
    Event(tlcevent::kShooting);
    clock_->AdvanceTo(1000);
    Event(tlcevent::kDownloading);
    // As the driver reports it: to the frame set, which passes it to the dialog.
    SendMessageA(host_->FrameSet()->Handle(),
                 RegisterWindowMessageA(hostmsg::kCameraGoingToShutdown), 0, 0);
    clock_->Settle();
    // The dialog stays open, ready for a new start, and shows the camera warning.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(Button("Button1"), "Start");
    EXPECT_EQ(Button("Button2"), "Cancel");
    EXPECT_EQ(Notes(), catalogue::TLCWarningCameraString());
    EXPECT_FALSE(form_->CameraOnlineAtShow());
    EXPECT_FALSE(form_->Series().TimerRunning());
    clock_->AdvanceTo(60000);
    EXPECT_EQ(Requests(), Times{0});
    // No box is shown while the dialog stays open.
    EXPECT_TRUE(host_->Boxes().empty());
    // Closing the dialog now offers the connection-error choice (Ignore).
    host_->Answers().push_back(IDIGNORE);
    // The answer is queued before the click, so the box this click opens takes IDIGNORE.
    Click("Button2");
    // The box comes through the event loop, so the test waits for it.
    EXPECT_TRUE(host_->WaitFor([&] { return !host_->Boxes().empty(); }));
}

// Each way a series can end gives the processing-window choice back.
TEST_F(TimeLapse, TheProcessingWindowChoiceComesBackAfterEveryEnd) {
    // Each entry names one way to end a one-shot series and gives the steps that bring it about.
    const struct {
        const char* what;
        std::function<void(TimeLapse&)> end;
    } ends[] = {
        {"completed", [](TimeLapse& t) { t.Picture(100, 200), t.clock_->AdvanceBy(10000); }},
        {"stopped while running",
         [](TimeLapse& t) { t.Click("Button2"), t.Picture(100, 200), t.clock_->AdvanceBy(400); }},
        {"stopped while paused", [](TimeLapse& t) { t.Click("Button1"), t.Click("Button2"); }},
        {"camera gone",
         [](TimeLapse& t) {
             SendMessageA(t.host_->FrameSet()->Handle(),
                          RegisterWindowMessageA(hostmsg::kCameraGoingToShutdown), 0, 0);
             t.clock_->Settle();
         }},
        {"dialog closed",
         [](TimeLapse& t) { t.form_->close(), t.Picture(100, 200), t.clock_->AdvanceBy(400); }},
    };
    // Read back in this order, the three values form a string such as "100" when only Never is on.
    const char* keys[] = {"ShowPWNever", "ShowPWAlways", "ShowPWNOFace"};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.what);
        // Every case begins from the same values, Never 0, Always 1 and NoFace 1, which read back
        // as "011".
        SetOption("idPhoto", "ShowPWNever", "0");
        SetOption("idPhoto", "ShowPWAlways", "1");
        SetOption("idPhoto", "ShowPWNOFace", "1");
        Start(1, 10);
        // While a series runs, the choice is set to Never.
        EXPECT_EQ(Option("idPhoto", keys[0]) + Option("idPhoto", keys[1]) +
                      Option("idPhoto", keys[2]),
                  "100");
        end.end(*this);
        EXPECT_EQ(Button("Button1"), "Start");
        // After any end the starting "011" is back.
        EXPECT_EQ(Option("idPhoto", keys[0]) + Option("idPhoto", keys[1]) +
                      Option("idPhoto", keys[2]),
                  "011");
    }
}

TEST_F(TimeLapse, InputRulesAndTheStoredFields) {
    // A negative delay is stored, to see it shown as 1.
    SetOption("TLCapture", "Delay", "-4");
    SetOption("TLCapture", "Shots", "12");
    // The form is rebuilt after the options are written, so the fields it shows come from this
    // test's values.
    delete form_;
    form_ = new TTLCForm(host_->Hub(), *clock_);
    host_->Hub().SetDialog(hostmsg::kTimeLapseDialog, form_);
    Open();
    QLineEdit* delay = Control<QLineEdit>("DelayEdit");
    QLineEdit* shots = Control<QLineEdit>("ShotsEdit");
    EXPECT_EQ(delay->text(), "1");
    EXPECT_EQ(shots->text(), "12");
    for (const char* label : {"ShotsLabel", "NextTimeLabel", "ShotsRemLabel"})
        EXPECT_EQ(Text(label), "--");
    // Digits only.
    int position = 0;
    QString typed = "4a";
    // validate needs a position argument; its value does not matter here.
    EXPECT_EQ(delay->validator()->validate(typed, position), QValidator::Invalid);
    typed = "40";
    EXPECT_EQ(delay->validator()->validate(typed, position), QValidator::Acceptable);
    // The arrows: down stops at 1.
    QToolButton* down = Control<QWidget>("UpDown2")->findChild<QToolButton*>("Down");
    QToolButton* up = Control<QWidget>("UpDown2")->findChild<QToolButton*>("Up");
    // The delay still shows 1 here, so down leaves it at 1, two ups give 3 and one down gives 2.
    down->click();
    EXPECT_EQ(delay->text(), "1");
    up->click();
    up->click();
    EXPECT_EQ(delay->text(), "3");
    down->click();
    EXPECT_EQ(delay->text(), "2");
    // Leaving an empty field makes it 1; an empty field is stored as 1.
    shots->setFocus();
    shots->setText("0");
    // Moving focus away from the shots field turns its 0 into 1.
    delay->setFocus();
    EXPECT_EQ(shots->text(), "1");
    delay->setText("");
    form_->move(40, 50);
    // Closing stores the fields and the position. The empty delay is written as 1, and TLCLeft as
    // the x the dialog was moved to.
    form_->close();
    EXPECT_EQ(Option("TLCapture", "Delay"), "1");
    EXPECT_EQ(Option("TLCapture", "Shots"), "1");
    EXPECT_EQ(Option("TLCapture", "TLCLeft"), std::to_string(form_->x()));
    // The frame set is enabled again once the dialog has closed.
    EXPECT_TRUE(host_->FrameSet()->isEnabled());
}

TEST_F(TimeLapse, StartWithoutCameraWaitsForTheRestartedFrameSet) {
    // With the camera offline, the start asks for a driver restart instead of shooting.
    g_online = false;
    Start(2, 10);
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kInitialization));
    EXPECT_TRUE(Requests().empty());
    // The frame set went for the restart.
    EXPECT_EQ(host_->FrameSet(), nullptr);
    g_online = true;
    ASSERT_TRUE(host_->WaitFor([&] {
        // A second frame set that is built and visible is the sign that the restart is done.
        return host_->Hub().FrameSetsBuilt() == 2 && host_->FrameSet() != nullptr &&
               host_->FrameSet()->isVisible();
    }));
    clock_->Settle();
    // The series starts on the restarted frame set at the same virtual instant 0, and that frame
    // set stays disabled while the series runs.
    EXPECT_EQ(Requests(), Times{0});
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kWaiting));
    EXPECT_FALSE(host_->FrameSet()->isEnabled());
    Picture(100, 200);
    clock_->AdvanceTo(10000);
    EXPECT_EQ(Requests(), (Times{0, 10000}));
}

TEST_F(TimeLapse, StillNoCameraAfterTheRestartEndsTheSeriesInsteadOfRestartingAgain) {
    // The camera stays offline through the restart. The series then ends with the camera warning,
    // and no second restart is asked for.
    g_online = false;
    Start(2, 10);
    ASSERT_TRUE(host_->WaitFor([&] {
        return host_->Hub().FrameSetsBuilt() == 2 && host_->FrameSet() != nullptr &&
               host_->FrameSet()->isVisible();
    }));
    clock_->Settle();
    EXPECT_EQ(Button("Button1"), "Start");
    EXPECT_EQ(Notes(), catalogue::TLCWarningCameraString());
    EXPECT_FALSE(host_->FrameSet()->RestartPending());
    EXPECT_TRUE(Requests().empty());
}

} // namespace

namespace {

TEST_F(TimeLapse, StopWhileWaitingForTheCameraEndsTheSeriesAndNothingStartsAfterTheRestart) {
    // The camera is online again before the stop, so only the stop keeps the series from starting
    // after the restart.
    g_online = false;
    Start(2, 10);
    g_online = true;
    Click("Button2");
    EXPECT_EQ(Text("StatusLabel"), Status(tlcstatus::kStopped));
    EXPECT_EQ(Button("Button1"), "Start");
    ASSERT_TRUE(host_->WaitFor([&] {
        return host_->Hub().FrameSetsBuilt() == 2 && host_->FrameSet() != nullptr &&
               host_->FrameSet()->isVisible();
    }));
    // Even long after the restart no request is sent, and the dialog stays ready for a new start.
    clock_->AdvanceTo(30000);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Button("Button1"), "Start");
}

} // namespace
