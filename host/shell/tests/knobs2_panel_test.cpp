// The real button panel in the host, offscreen, beside the real Canon driver on the
// simulated camera: pictures stored under the FileSave options, broken captures,
// time-lapse progress events and the settings toggle.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "prsdk/prsdk.h"
#include "prsdk/prsdk_control.h"
#include "ryedll/ryedll_control.h"
#include "scanlet/handoff.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using hosttest::HostFixture;

namespace {

// Live view plus button panel: the layout every panel test in this file builds.
constexpr const char* kLayout = hosttest::kLiveViewAndButtonPanel;

// Pads to the two digits the date folders use: 3 becomes "03", while 12 stays "12".
std::string TwoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// localtime_r fills the local date, the same calendar the expected date folders are built from.
std::tm Today() {
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    localtime_r(&now, &date);
    return date;
}

// The first call, with a null buffer and size zero, yields the length of the simulated camera's
// last picture. The second call fills a string of exactly that size.
std::string LastCapture() {
    std::string bytes(PRSIM_GetLastCapture(nullptr, 0), '\0');
    PRSIM_GetLastCapture(bytes.data(), bytes.size());
    return bytes;
}

// Every file under folder, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
    // The error_code form makes a missing folder give an empty list instead of throwing. The
    // result is sorted, so comparisons with expected lists do not depend on directory order.
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Resets the simulated camera, builds the host, points FileSaveFolder at a pictures folder in the
// host's data folder and starts it. It then waits until the panel reports Ready, so every test
// begins idle.
class Knobs2Panel : public ::testing::Test {
protected:
    void SetUp() override {
        PRSIM_Reset();
        host_ = std::make_unique<HostFixture>(kLayout, std::vector<std::string>{});
        pictures_ = host_->DataFolder() + "/pictures";
        // Written before Start, so the panel finds the folder when it first reads its options.
        Option("FileSave", "FileSaveFolder", pictures_);
        frameSet_ = &host_->Start();
        ASSERT_NE(frameSet_->ButtonPanelWindow(), nullptr);
        capture_ = frameSet_->findChild<QPushButton*>("CaptureButton");
        status_ = frameSet_->findChild<QLabel*>("StatusLabel");
        ASSERT_NE(capture_, nullptr);
        ASSERT_TRUE(host_->WaitFor([&] { return status_->text() == "Ready"; }))
            << status_->text().toStdString();
    }
    // The host, and with it the driver, goes away before the simulator is reset.
    void TearDown() override {
        host_.reset();
        PRSIM_Reset();
    }
    void Option(const char* section, const char* key, const std::string& value) {
        platform::WriteProfileString(host_->OptionsFile(), section, key, value);
    }
    // Reads an option back from the host's options file; a missing key gives an empty string.
    std::string Option(const char* section, const char* key) {
        return platform::ProfileString(host_->OptionsFile(), section, key, "");
    }
    // The Capture button is disabled while a capture is under way, so being enabled means idle.
    bool Idle() { return capture_->isEnabled(); }
    // Clicks Capture and waits for the picture to be stored (or the capture to fail).
    std::string ClickCapture() {
        // After the click, the test waits for the button to come back, then returns the status
        // text, for example "Saved <path>" or "Capture failed: ...".
        capture_->click();
        EXPECT_TRUE(host_->WaitFor([&] { return Idle(); }));
        return status_->text().toStdString();
    }
    std::unique_ptr<HostFixture> host_;
    TFormFrameSet* frameSet_ = nullptr;
    QPushButton* capture_ = nullptr;
    QLabel* status_ = nullptr;
    std::string pictures_;
};

// Year, month and day folders are on, with prefix IMG_ and counter 7, and 0007 already exists. The
// capture therefore lands at IMG_0008.jpg in today's folder and leaves it holding just those two
// files.
TEST_F(Knobs2Panel, CaptureStoresTheCamerasPictureUnderTheNextFreeNumber) {
    const std::tm today = Today();
    const std::string day = pictures_ + "/" + std::to_string(today.tm_year + 1900) + "/" +
                            TwoDigits(today.tm_mon + 1) + "/" + TwoDigits(today.tm_mday) + "/";
    for (const char* key : {"YearDir", "MonthDir", "DayDir"})
        Option("FileSave", key, "1");
    Option("FileSave", "FileNamePrefix", "IMG_");
    Option("FileSave", "FileNumber", "7");
    // This earlier picture takes number 7, so the next free number is 8.
    hosttest::WriteText(day + "IMG_0007.jpg", "an earlier picture");

    const std::string status = ClickCapture();
    EXPECT_EQ(status, "Saved " + day + "IMG_0008.jpg");
    EXPECT_EQ(hosttest::ReadText(day + "IMG_0008.jpg"), LastCapture());
    EXPECT_GT(LastCapture().size(), 100000u);
    EXPECT_EQ(hosttest::ReadText(day + "IMG_0007.jpg"), "an earlier picture");
    // The stored counter is one past the number used: 8 was taken, so 9 is next.
    EXPECT_EQ(Option("FileSave", "FileNumber"), "9");
    EXPECT_TRUE(frameSet_->MenuItem("CapturetoFile")->isEnabled());
    EXPECT_EQ(frameSet_->findChild<QLabel*>("FileNameLabel")->text(), "IMG_0008.jpg");
    const QLabel* thumbnail = frameSet_->findChild<QLabel*>("Thumbnail");
    ASSERT_FALSE(thumbnail->pixmap().isNull());
    // The thumbnail is scaled to 160 pixels wide, although the capture is over 100000 bytes.
    EXPECT_EQ(thumbnail->pixmap().width(), 160);
    // Nothing of the driver's own numbering is left behind.
    EXPECT_EQ(FilesUnder(day), (std::vector<std::string>{"IMG_0007.jpg", "IMG_0008.jpg"}));
}

// The options are rewritten before each capture, and each capture is expected to follow them.
// "next" is the counter one past the number used, for example 123456 gives 123457.
TEST_F(Knobs2Panel, NamingCasesOneCaptureEach) {
    const std::tm t = Today();
    const std::string y = std::to_string(t.tm_year + 1900), m = TwoDigits(t.tm_mon + 1),
                      d = TwoDigits(t.tm_mday);
    const struct {
        const char* what;
        const char* year;
        const char* month;
        const char* day;
        const char* flatten;
        const char* prefix;
        const char* counter;
        std::string expected;
        const char* next;
    } cases[] = {
        {"nested", "1", "1", "1", "0", "A", "1", y + "/" + m + "/" + d + "/A0001.jpg", "2"},
        {"flattened", "1", "1", "1", "1", "A", "1", y + "-" + m + "-" + d + "/A0001.jpg", "2"},
        {"month and day flattened", "0", "1", "1", "1", "B", "3", m + "-" + d + "/B0003.jpg", "4"},
        {"empty prefix", "0", "0", "0", "0", "", "1", "0001.jpg", "2"},
        {"counter unpadded", "0", "0", "0", "0", "C", "123456", "C123456.jpg", "123457"},
    };
    for (const auto& c : cases) {
        Option("FileSave", "YearDir", c.year);
        Option("FileSave", "MonthDir", c.month);
        Option("FileSave", "DayDir", c.day);
        Option("FileSave", "FlatternDate", c.flatten);
        Option("FileSave", "FileNamePrefix", c.prefix);
        Option("FileSave", "FileNumber", c.counter);
        // Expected paths are relative to the pictures folder that SetUp configured.
        const std::string expected = pictures_ + "/" + c.expected;
        EXPECT_EQ(ClickCapture(), "Saved " + expected) << c.what;
        EXPECT_EQ(hosttest::ReadText(expected), LastCapture()) << c.what;
        EXPECT_EQ(Option("FileSave", "FileNumber"), c.next) << c.what;
    }
}

// The transfer is made to fail. Nothing is stored, the counter stays at 5, and the next capture
// then uses 0005.
TEST_F(Knobs2Panel, AFailedTransferStoresNothingAndKeepsTheCounter) {
    Option("FileSave", "FileNumber", "5");
    // The driver reports the capture as finished although no byte arrived.
    PRSIM_FailNextCall("PR_RC_GetReleasedData", PR_ERR_INTERNAL);
    EXPECT_EQ(ClickCapture(), "Capture failed: the picture did not arrive complete");
    EXPECT_EQ(FilesUnder(pictures_), std::vector<std::string>{});
    EXPECT_EQ(Option("FileSave", "FileNumber"), "5");
    // The next one is stored as usual.
    EXPECT_EQ(ClickCapture(), "Saved " + pictures_ + "/0005.jpg");
}

// A delayed transfer keeps the status at Downloading long enough for the camera to be unplugged
// during it. The queued IDIGNORE answers the connection error that follows.
TEST_F(Knobs2Panel, ACaptureBrokenOffByUnpluggingStoresNothingAndKeepsTheCounter) {
    Option("FileSave", "FileNumber", "5");
    // The connection-error choice that follows: carry on without a camera.
    host_->Answers() = {IDIGNORE};
    PRSIM_SetTransferDelay(20);
    capture_->click();
    ASSERT_TRUE(host_->WaitFor([&] { return status_->text().startsWith("Downloading"); }));
    // While a picture is on its way the host's Capture to File waits too.
    EXPECT_FALSE(frameSet_->MenuItem("CapturetoFile")->isEnabled());
    PRSIM_Unplug(0);
    ASSERT_TRUE(host_->WaitFor([&] { return status_->text().startsWith("Capture failed"); }));
    // Lets late events settle before checking that no file appeared and that the counter did not
    // move.
    host_->Pump(300);
    EXPECT_EQ(FilesUnder(pictures_), std::vector<std::string>{});
    EXPECT_EQ(Option("FileSave", "FileNumber"), "5");
}

// The picture of a capture the panel was closed during (the driver restarted) arrives
// after it: it is not left behind under its staging name, nor does it leave a gap.
TEST_F(Knobs2Panel, ADriverRestartDuringACaptureLeavesNoStagedFileBehind) {
    // Each round clicks Capture and then posts the retry message, which builds a new frame set.
    // The widget pointers are fetched again, because the old ones belong to the replaced frame
    // set.
    for (int round = 0; round < 3; ++round) {
        capture_->click();
        // The count taken before the retry makes the wait below notice only a newly built frame
        // set.
        const int built = host_->Hub().FrameSetsBuilt();
        PostMessageA(frameSet_->Handle(), RegisterWindowMessageA(hostmsg::kRetry), 0, 0);
        ASSERT_TRUE(host_->WaitFor([&] {
            return host_->Hub().FrameSetsBuilt() > built && host_->FrameSet() != nullptr &&
                   host_->FrameSet()->isVisible();
        }));
        frameSet_ = host_->FrameSet();
        capture_ = frameSet_->findChild<QPushButton*>("CaptureButton");
        status_ = frameSet_->findChild<QLabel*>("StatusLabel");
        ASSERT_TRUE(host_->WaitFor([&] { return status_->text() == "Ready"; }));
        EXPECT_TRUE(ClickCapture().rfind("Saved ", 0) == 0) << status_->text().toStdString();
    }
    // Exactly three files, numbered 0001 to 0003: the interrupted captures leave no staged file
    // behind and take no number.
    const std::vector<std::string> files = FilesUnder(pictures_);
    ASSERT_EQ(files.size(), 3u);
    for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(files[k], "000" + std::to_string(k + 1) + ".jpg");
}

// The Olympus build reports no progress for the block that completes a picture (none at
// all for a picture of one block): the panel stores its pictures all the same.
TEST(Knobs2PanelOlympus, PicturesOfOneBlockAndOfManyAreStored) {
    // Two scenarios, one picture small enough for a single block and one needing many. Each builds
    // its own host before the driver is swapped.
    const struct {
        const char* picture;
        const char* scenario;
    } cases[] = {{"one block", "[camera]\npicture = 160x120\n"},
                 {"many blocks", "[camera]\npicture = 1600x1200\n"}};
    for (const auto& c : cases) {
        ASSERT_EQ(RYESIM_LoadScenarioText(c.scenario), 0) << RYESIM_LastError();
        HostFixture host(kLayout, {});
        // The installed driver is replaced by a link to the Olympus build before Start, so this
        // host loads that one.
        const fs::path installed = host.ProgramFolder() + "/lmdhost.so";
        fs::remove(installed);
        fs::create_symlink(std::string(CAPDECK_BIN_DIR) + "/lmdhost-olympus.so", installed);
        const std::string pictures = host.DataFolder() + "/pictures";
        platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileSaveFolder", pictures);
        TFormFrameSet& frameSet = host.Start();
        auto* capture = frameSet.findChild<QPushButton*>("CaptureButton");
        auto* status = frameSet.findChild<QLabel*>("StatusLabel");
        ASSERT_TRUE(host.WaitFor([&] { return status->text() == "Ready"; })) << c.picture;
        capture->click();
        ASSERT_TRUE(host.WaitFor([&] { return capture->isEnabled(); })) << c.picture;
        EXPECT_EQ(status->text().toStdString(), "Saved " + pictures + "/0001.jpg") << c.picture;
        std::string bytes(RYESIM_GetLastCapture(nullptr, 0), '\0');
        RYESIM_GetLastCapture(bytes.data(), bytes.size());
        EXPECT_TRUE(hosttest::ReadText(pictures + "/0001.jpg") == bytes) << c.picture;
        EXPECT_EQ(FilesUnder(pictures), std::vector<std::string>{"0001.jpg"}) << c.picture;
    }
    // Clears the Olympus simulator once, after both cases.
    RYESIM_Reset();
}

// A window of the time-lapse dialog's kind: it records the progress events.
class TimeLapseWindow {
public:
    // Registers the widget as a host window. Its procedure records the wParam of each "Transform
    // message" and passes every message on to the default procedure.
    TimeLapseWindow() {
        handle_ = platform::RegisterHostWindow(
            &widget_, [this](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                if (msg == RegisterWindowMessageA("Transform message")) events.push_back(int(wp));
                return DefWindowProcA(w, msg, wp, lp);
            });
    }
    ~TimeLapseWindow() { DestroyWindow(handle_); }
    HWND Handle() const { return handle_; }
    std::vector<int> events;

private:
    QWidget widget_;
    HWND handle_ = nullptr;
};

// Finds the Invoke export of knobs2.dll and calls it with the command and an empty argument.
// ASSERT_NE works here because the function returns void.
void InvokePanel(const char* command) {
    auto invoke = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(LoadLibraryA("knobs2.dll"), "Invoke"));
    ASSERT_NE(invoke, nullptr);
    invoke(command, "");
}

// The dialog's handle is given to the panel first, so the panel has a window to send progress
// events to. A successful series ends with 0, 1, 4, 3 and one picture. A release that fails sends
// only 0 and 3, stores nothing and leaves the counter at 2.
TEST_F(Knobs2Panel, TimeLapseEventsInOrderAndOnePictureDoneForAFailedCapture) {
    TimeLapseWindow dialog;
    SendMessageA(frameSet_->ButtonPanelWindow(), RegisterWindowMessageA("Set TLC Handle"),
                 reinterpret_cast<WPARAM>(dialog.Handle()), 0);
    // From a worker thread, as the time-lapse series asks.
    std::thread worker([] { InvokePanel("TLCRELEASE"); });
    worker.join();
    ASSERT_TRUE(
        host_->WaitFor([&] { return !dialog.events.empty() && dialog.events.back() == 3; }));
    EXPECT_EQ(dialog.events, (std::vector<int>{0, 1, 4, 3}));
    EXPECT_EQ(FilesUnder(pictures_), std::vector<std::string>{"0001.jpg"});

    dialog.events.clear();
    host_->Answers() = {IDIGNORE};
    PRSIM_FailNextCall("PR_RC_Release", PR_ERR_INTERNAL);
    InvokePanel("TLCRELEASE");
    ASSERT_TRUE(
        host_->WaitFor([&] { return !dialog.events.empty() && dialog.events.back() == 3; }));
    // Waits longer after the closing 3, so any event that arrives late would still show up in the
    // list.
    host_->Pump(500);
    EXPECT_EQ(dialog.events, (std::vector<int>{0, 3}));
    EXPECT_EQ(FilesUnder(pictures_), std::vector<std::string>{"0001.jpg"});
    EXPECT_EQ(Option("FileSave", "FileNumber"), "2");
}

// A press of the simulated camera's own shutter button also goes through the panel's storing,
// under the first number.
TEST_F(Knobs2Panel, TheCamerasShutterButtonTakesAPictureIntoAFile) {
    PRSIM_PressShutterButton(0);
    ASSERT_TRUE(host_->WaitFor([&] { return status_->text().startsWith("Saved"); }));
    EXPECT_EQ(hosttest::ReadText(pictures_ + "/0001.jpg"), LastCapture());
}

// What the "Ask before saving" question is answered with, and what it proposed.
std::string g_answer;
// Filled by the callback, so the test can check which name the panel proposed.
std::string g_proposed;
// snprintf copies at most size minus one characters and ends the buffer with a terminator; an
// empty answer gives an empty buffer.
void AnswerSaveName(const char* proposed, char* buffer, std::size_t size) {
    g_proposed = proposed;
    std::snprintf(buffer, size, "%s", g_answer.c_str());
}

// Installs the callback through the panel's exported setter; the test that installs AnswerSaveName
// calls this with null at its end.
void SetSaveNameAsker(void (*asker)(const char*, char*, std::size_t)) {
    auto set = reinterpret_cast<void (*)(void (*)(const char*, char*, std::size_t))>(
        GetProcAddress(LoadLibraryA("knobs2.dll"), "Knobs2SetSaveNameAsker"));
    ASSERT_NE(set, nullptr);
    set(asker);
}

// Every case is proposed 0003.jpg, because chosen names never advance the counter. A new name is
// stored, a taken name is refused and the file kept, and an empty answer stores nothing.
TEST_F(Knobs2Panel, AskBeforeSavingStoresUnderTheChosenNameAndNeverReplaces) {
    Option("Main", "ASKSaveFile", "1");
    Option("FileSave", "FileNumber", "3");
    SetSaveNameAsker(&AnswerSaveName);
    const struct {
        const char* what;
        std::string answer;
        std::string status;
        std::vector<std::string> files;
    } cases[] = {
        {"a new name", pictures_ + "/mine.jpg", "Saved " + pictures_ + "/mine.jpg", {"mine.jpg"}},
        {"a name taken",
         pictures_ + "/mine.jpg",
         "Capture failed: " + pictures_ + "/mine.jpg exists already; it is kept",
         {"mine.jpg"}},
        {"no name", "", "Capture failed: not stored", {"mine.jpg"}},
    };
    for (const auto& c : cases) {
        g_answer = c.answer;
        EXPECT_EQ(ClickCapture(), c.status) << c.what;
        EXPECT_EQ(g_proposed, pictures_ + "/0003.jpg") << c.what;
        EXPECT_EQ(FilesUnder(pictures_), c.files) << c.what;
    }
    EXPECT_EQ(hosttest::ReadText(pictures_ + "/mine.jpg").size(), LastCapture().size());
    // A name of the user's choice takes no number from the counter.
    EXPECT_EQ(Option("FileSave", "FileNumber"), "3");
    SetSaveNameAsker(nullptr);
}

// Each HIDESETTINGS flips the stored SettingsHidden: 1 becomes 0 and 0 becomes 1.
TEST_F(Knobs2Panel, SettingsToggleAsksTheFrameSetToHideAndShow) {
    for (const char* hidden : {"1", "0"}) {
        Option("Main", "SettingsHidden", hidden);
        InvokePanel("HIDESETTINGS");
        EXPECT_EQ(Option("Main", "SettingsHidden"), std::string(hidden) == "1" ? "0" : "1");
    }
}

// Capture to TWAIN stores the picture as Capture does and hands a copy to the scanning
// program that holds the device; without one the picture is only stored.
TEST_F(Knobs2Panel, CaptureToTwainHandsTheStoredPictureToTheScanningProgram) {
    // The hand-off lives in the user's runtime folder: one of this test's own.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = old != nullptr ? old : "";
    // A fresh runtime folder keeps the hand-off objects apart from other programs. The previous
    // value is put back at the end, or unset if there was none.
    char runtime[] = "/tmp/knobs2-twain-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    Option("FileSave", "FileNumber", "1");
    // Triggers a capture with hand-off, waits for the panel to be idle and returns its status
    // text.
    const auto captureToTwain = [&] {
        InvokePanel("RELEASETWAIN");
        EXPECT_TRUE(host_->WaitFor([&] { return Idle(); }));
        return status_->text().toStdString();
    };

    // No semaphore exists yet, so no program holds the device. The picture is stored as 0001 all
    // the same.
    EXPECT_EQ(captureToTwain(), "Capture to TWAIN failed: no scanning program holds the device");
    EXPECT_EQ(hosttest::ReadText(pictures_ + "/0001.jpg"), LastCapture()) << "stored all the same";

    // Creating the named semaphore plays the scanning program that holds the device. Its initial
    // count of zero lets the check below see exactly the signal the panel sends.
    HANDLE ready =
        CreateSemaphoreA(nullptr, 0, scanlet::kMaxPendingNotifications, scanlet::kPictureReady);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(captureToTwain(), "Handed 0002.jpg to the scanning program");
    // A zero timeout checks for the signal without blocking.
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0) << "the backend is told";
    std::string why;
    // The handed bytes must equal the camera's picture, and the same picture is also stored as
    // 0002.
    const auto handed = scanlet::TakePicture(&why);
    ASSERT_TRUE(handed.has_value()) << why;
    EXPECT_EQ(std::string(handed->begin(), handed->end()), LastCapture());
    EXPECT_EQ(hosttest::ReadText(pictures_ + "/0002.jpg"), LastCapture());
    CloseHandle(ready);

    if (previous.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    fs::remove_all(runtime);
}

} // namespace
