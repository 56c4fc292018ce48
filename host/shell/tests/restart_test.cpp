// Restarting the driver: the shutdown order, the rebuilt frame set, the language box and
// XMLPointer across rebuilds, and the real Canon driver restarted many times.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/plugin_panel.h"

#include "platform/gdi.h"
#include "platform/profile.h"

#include <QImage>

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>

using hosttest::Controls;
using hosttest::DriverWindow;
using hosttest::Events;
using hosttest::EventsOf;
using hosttest::HostFixture;
using hosttest::LiveViewPainted;

namespace {

// Load order lmdhost, knobs2, Setupdesk; the shutdown is checked against its reverse.
constexpr const char* kThreePlugins = "[Frame]\nKind=S\nHSplit=3\n"
                                      "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                      "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n"
                                      "[Frame_31]\nKind=C\nLibrary=Setupdesk.dll\n";

// Keeps, in recorded order, only the calls a shutdown makes: module window destruction and
// application parameters.
std::vector<std::string> ShutdownCalls() {
    std::vector<std::string> calls;
    for (const std::string& event : Events()) {
        if (event.find("DestroyModuleWindow") != std::string::npos ||
            event.find("SetApplicationParameter") != std::string::npos)
            calls.push_back(event);
    }
    return calls;
}

// A frame set built after the given count is up and showing.
bool Rebuilt(HostFixture& host, int builtBefore) {
    // The strict comparison keeps the frame set counted in builtBefore from passing, and the
    // visibility check waits until the new one is shown.
    return host.Hub().FrameSetsBuilt() > builtBefore && host.FrameSet() != nullptr &&
           host.FrameSet()->isVisible();
}

TEST(DriverRestart, RetryShutsThePluginsDownLastFirstAndBuildsANewFrameSet) {
    HostFixture host(kThreePlugins, {"lmdhost", "knobs2", "Setupdesk"});
    TFormFrameSet* first = &host.Start();
    // Cleared after the first build, so the counts below cover only the rebuild.
    Events().clear();
    ASSERT_NE(first->ButtonPanelWindow(), nullptr);
    hosttest::Application();
    // From the button panel, as a plug-in asks for it.
    PostMessageA(first->Handle(), RegisterWindowMessageA(hostmsg::kRetry), 0, 0);
    // The first frame set is build number one.
    ASSERT_TRUE(host.WaitFor([&] { return Rebuilt(host, 1); }));
    // The driver is told Restarting 0 before any module window goes; then the windows are
    // destroyed last-loaded first.
    const std::vector<std::string> expected = {
        "lmdhost: SetApplicationParameter Restarting 0", "Setupdesk: DestroyModuleWindow",
        "knobs2: DestroyModuleWindow", "lmdhost: DestroyModuleWindow"};
    EXPECT_EQ(ShutdownCalls(), expected);
    EXPECT_EQ(EventsOf("lmdhost", "CreateModuleWindow").size(), 1u);
    EXPECT_EQ(EventsOf("Setupdesk", "CreateModuleWindow").size(), 1u);
    EXPECT_FALSE(host.FrameSet()->RestartPending());
}

TEST(DriverRestart, LanguageBoxOnceAndXmlPointerAtEveryRebuild) {
    // With false as the third argument the host shows the language box, and only at the first
    // start.
    HostFixture host(kThreePlugins, {"lmdhost", "knobs2", "Setupdesk"}, false);
    TFormFrameSet* frameSet = &host.Start();
    EXPECT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes().at(0).text, "Language files not found");
    EXPECT_EQ(host.Boxes().at(0).caption, "Lumetta Capture");
    for (int round = 0; round < 2; ++round) {
        // Spoiled before each restart; every rebuild must write its own value again.
        platform::WriteProfileString(host.LayoutFile(), "XML", "XMLPointer", "stale");
        const int built = host.Hub().FrameSetsBuilt();
        frameSet->RestartDriver();
        ASSERT_TRUE(host.WaitFor([&] { return Rebuilt(host, built); }));
        frameSet = host.FrameSet();
        EXPECT_NE(platform::ProfileString(host.LayoutFile(), "XML", "XMLPointer", "stale"),
                  "stale");
    }
    EXPECT_EQ(host.Boxes().size(), 1u);
}

// The live view of the real Canon driver on the simulated camera.
constexpr const char* kCanonLayout = "[Frame]\nKind=S\nHSplit=2\nx1k=0\nx1=320\n"
                                     "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                     "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n";

// Entries of a /proc folder: open descriptors, threads.
int EntriesIn(const char* folder) {
    // directory_iterator skips the . and .. entries, so the count is one per descriptor or thread.
    const std::filesystem::directory_iterator entries(folder);
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}
int OpenDescriptors() {
    return EntriesIn("/proc/self/fd");
}
int Threads() {
    return EntriesIn("/proc/self/task");
}

TEST(DriverRestart, TheRealDriverComesBackWithItsLiveViewTwentyTimes) {
    HostFixture host(kCanonLayout, {"knobs2"});
    // The knobs2 recorder starts the driver's preview when it receives SetFrameParameter with
    // wParam 7, as a button panel does.
    Controls()["knobs2/StartPreview"] = {"1"};
    TFormFrameSet* frameSet = &host.Start();
    ASSERT_NE(DriverWindow(*frameSet), nullptr)
        << hosttest::ReadText(host.DataFolder() + "/errors.log");
    ASSERT_TRUE(host.WaitFor([&] { return LiveViewPainted(*frameSet); }));
    // The first restart settles what stays loaded for good (libraries, Qt's own threads).
    int threads = 0, descriptors = 0, windows = 0;
    // Round 0 is the first restart and sets the baseline; rounds 1 to 20 are the twenty restarts
    // measured against it.
    for (int round = 0; round <= 20; ++round) {
        const int built = host.Hub().FrameSetsBuilt();
        SendMessageA(frameSet->Handle(), RegisterWindowMessageA(hostmsg::kRetry), 0, 0);
        ASSERT_TRUE(host.WaitFor([&] { return Rebuilt(host, built); })) << round;
        frameSet = host.FrameSet();
        ASSERT_TRUE(host.WaitFor([&] { return LiveViewPainted(*frameSet); })) << round;
        host.Pump(20);
        if (round == 0) {
            threads = Threads();
            descriptors = OpenDescriptors();
            windows = static_cast<int>(QApplication::allWidgets().size());
        }
    }
    // One extra thread and two extra descriptors are tolerated; the widget count must come back
    // exactly.
    EXPECT_LE(Threads(), threads + 1);
    EXPECT_LE(OpenDescriptors(), descriptors + 2);
    EXPECT_EQ(static_cast<int>(QApplication::allWidgets().size()), windows);
}

} // namespace

namespace {

// The Olympus build installed as lmdhost.so: the frame set shows its live view (it runs
// from the moment the module window is attached) and a restart brings it back.
TEST(DriverRestart, TheOlympusBuildWorksInTheFrameSet) {
    HostFixture host(kCanonLayout, {"knobs2"});
    // The Olympus build replaces the installed lmdhost.so with a symlink; the old file is removed
    // first because create_symlink fails when the link path exists.
    const std::filesystem::path installed = host.ProgramFolder() + "/lmdhost.so";
    std::filesystem::remove(installed);
    std::filesystem::create_symlink(std::string(CAPDECK_BIN_DIR) + "/lmdhost-olympus.so",
                                    installed);
    TFormFrameSet* frameSet = &host.Start();
    ASSERT_NE(DriverWindow(*frameSet), nullptr);
    ASSERT_TRUE(host.WaitFor([&] { return LiveViewPainted(*frameSet); }));
    SendMessageA(frameSet->Handle(), RegisterWindowMessageA(hostmsg::kRetry), 0, 0);
    // The first build is number one, so any later build satisfies Rebuilt.
    ASSERT_TRUE(host.WaitFor([&] { return Rebuilt(host, 1); }));
    frameSet = host.FrameSet();
    EXPECT_TRUE(host.WaitFor([&] { return LiveViewPainted(*frameSet); }));
}

} // namespace
