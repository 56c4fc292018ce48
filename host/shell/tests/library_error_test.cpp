// Loading the plug-in libraries: the initialization-error choice, missing libraries and
// layout elements without a library.
#include "host_test_support.h"

#include "shell/exception_hook.h"
#include "shell/frame_set.h"
#include "shell/main_form.h"

#include "platform/profile.h"
#include "platform/sync.h"

#include <QAction>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using hosttest::Controls;
using hosttest::EventsOf;
using hosttest::HostFixture;

namespace {

// Layout text in INI form with two component sections: Frame_11 names lmdhost.dll and Frame_21
// names knobs2.dll, so the driver library is loaded before the knobs2 one.
constexpr const char* kDriverAndButtons = "[Frame]\nKind=S\nHSplit=2\n"
                                          "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                          "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n";

// The "?" default tells a missing key apart from one the host left empty, and the tests expect the
// empty value once an initialization error has been handled.
std::string InitError(const HostFixture& host) {
    return platform::ProfileString(host.LayoutFile(), "LibError", "InitError", "?");
}

TEST(LibraryErrorCheck, RetryLoadsTheLibraryAgain) {
    HostFixture host(kDriverAndButtons, {"lmdhost", "knobs2"});
    // The knobs2 recorder writes a non-empty InitError answer into its settings file; the second,
    // empty entry is what the retried load is meant to see, so it comes up without an error.
    Controls()["knobs2/InitError"] = {"no buttons", ""};
    // Queued before Start because the box is shown while the frame set is being built.
    host.Answers().push_back(IDRETRY);
    TFormFrameSet& frameSet = host.Start();
    EXPECT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes().at(0).text, "Cannot connect camera.");
    EXPECT_EQ(host.Boxes().at(0).type, MB_ABORTRETRYIGNORE | MB_ICONERROR);
    EXPECT_EQ(EventsOf("knobs2", "CreateModuleWindow").size(), 2u);
    EXPECT_EQ(frameSet.LibraryCount(), 2) << "the retried slot is dropped, then taken again";
    EXPECT_EQ(InitError(host), "");
    EXPECT_FALSE(frameSet.CameraOff());
}

TEST(LibraryErrorCheck, IgnoreLeavesTheFrameSetWithoutCameraCommands) {
    HostFixture host(kDriverAndButtons, {"lmdhost", "knobs2"});
    Controls()["lmdhost/InitError"] = {"no camera"};
    host.Answers().push_back(IDIGNORE);
    TFormFrameSet& frameSet = host.Start();
    EXPECT_EQ(host.Boxes().size(), 1u);
    EXPECT_TRUE(frameSet.CameraOff());
    EXPECT_TRUE(host.Hub().CameraIgnored());
    EXPECT_TRUE(frameSet.isVisible());
    // The first list needs the camera and is disabled; the second stays enabled, so the user can
    // still reconnect, change settings or leave.
    for (const char* item : {"MenuItemRelease", "CapturetoFile", "TLCItem", "Refresh1",
                             "MenuItemSelect", "ViewfinderoffItem", "LandscapeItem"})
        EXPECT_FALSE(frameSet.MenuItem(item)->isEnabled()) << item;
    for (const char* item : {"MenuReconnectItem", "Preferences1", "ExitMeniItem",
                             "MenuItemSettings", "HelpMenuItem", "AboutMenuItem"})
        EXPECT_TRUE(frameSet.MenuItem(item)->isEnabled()) << item;
    EXPECT_EQ(EventsOf("knobs2", "CreateModuleWindow").size(), 1u) << "the build goes on";
    EXPECT_EQ(InitError(host), "");
}

TEST(LibraryErrorCheck, AbortEndsTheProcessWithCodeZeroAndSignalsTheDataSourceOnce) {
    // The threadsafe style re-runs the test binary for the child, so the child sees the
    // environment the parent sets below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Parent and re-executed child share the folder and the data source's semaphore;
    // a runtime folder of their own keeps other tests' frame sets from releasing it.
    if (std::getenv("CAPDECK_ABORT_TEST_ROOT") == nullptr) {
        // Named by the parent's process id so that separate runs get separate folders; the child
        // inherits the variable and skips this block.
        const std::string made = "/tmp/capdeck-abort-" + std::to_string(getpid());
        std::filesystem::create_directories(made + "/run");
        // The XDG runtime folder must be accessible to its owner only.
        std::filesystem::permissions(made + "/run", std::filesystem::perms::owner_all);
        setenv("CAPDECK_ABORT_TEST_ROOT", made.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (made + "/run").c_str(), 1);
    }
    const std::string root = std::getenv("CAPDECK_ABORT_TEST_ROOT");
    // The parent creates the named semaphore with count 0 and keeps its handle open, so a release
    // by the child is still counted after the child has exited.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 10, "CloseLumettaDS");
    ASSERT_NE(semaphore, nullptr);
    // The block runs in the child; ExitedWithCode(0) with an empty pattern accepts any output, and
    // the exit with 7 fails the check if Abort returned instead of ending the process.
    EXPECT_EXIT(
        {
            HostFixture host(kDriverAndButtons, {"lmdhost", "knobs2"}, true, root);
            Controls()["lmdhost/InitError"] = {"no camera"};
            host.Answers().push_back(IDABORT);
            host.Start();
            std::exit(7); // not reached when Abort ends the process
        },
        ::testing::ExitedWithCode(0), "");
    // The first zero-timeout wait takes the count from one to zero; a second release would let the
    // next wait succeed too.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT) << "released exactly once";
    CloseHandle(semaphore);
    const std::string layout = root + "/share/Quorvel/Lumetta Capture/Capdeck.ini";
    EXPECT_EQ(platform::ProfileString(layout, "LibError", "InitError", "?"), "");
    EXPECT_EQ(platform::ProfileString(layout, "Frame_21", "SectionName", "?"), "?")
        << "nothing after the aborted library was loaded";
    // Cleared so that a later run of this test in the same process makes a folder of its own.
    unsetenv("CAPDECK_ABORT_TEST_ROOT");
    std::filesystem::remove_all(root);
}

// No recorder copy stands behind notthere.dll; the driver loaded before it gets one
// DestroyModuleWindow, while LibraryCount still reports one library.
TEST(LibraryLoading, AMissingLibraryShutsTheDriverDown) {
    HostFixture host("[Frame]\nKind=S\nHSplit=2\n[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                     "[Frame_21]\nKind=C\nLibrary=notthere.dll\n",
                     {"lmdhost"});
    TFormFrameSet& frameSet = host.Start();
    EXPECT_EQ(EventsOf("lmdhost", "DestroyModuleWindow").size(), 1u);
    EXPECT_EQ(frameSet.LibraryCount(), 1);
}

// Every recorder copy exports both driver entry points, so null pointers here show they are bound
// only when the name matches lmdhost.dll in exact case; Setupdesk still gets its configuration
// panel and a non-null menu.
TEST(LibraryLoading, DriverEntryPointsAreBoundOnlyForTheExactName) {
    HostFixture host("[Frame]\nKind=S\nHSplit=2\n[Frame_11]\nKind=C\nLibrary=LMDHOST.dll\n"
                     "[Frame_21]\nKind=C\nLibrary=Setupdesk.dll\n",
                     {"LMDHOST", "Setupdesk"});
    TFormFrameSet& frameSet = host.Start();
    EXPECT_EQ(frameSet.Driver().CameraIsOnline, nullptr);
    EXPECT_EQ(frameSet.Driver().SetApplicationParameter, nullptr);
    EXPECT_NE(frameSet.ConfigurationPanelWindow(), nullptr);
    EXPECT_EQ(frameSet.LibraryCount(), 2);
    EXPECT_EQ(EventsOf("Setupdesk", "UpdateMainMenu"),
              std::vector<std::string>{"UpdateMainMenu menu"});
}

TEST(LibraryLoading, PresetsControlsFollowTheTwainItem) {
    // The TWAIN item is still enabled while the tree is built, so presets keeps its
    // controls at load; the camera-off state disables them.
    HostFixture host("[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=presets.dll\n", {"presets"});
    TFormFrameSet& frameSet = host.Start();
    EXPECT_FALSE(frameSet.MenuItem("MenuItemRelease")->isEnabled()) << "no data source waits";
    EXPECT_TRUE(EventsOf("presets", "DisableControls").empty());
    frameSet.EnterCameraOffState();
    EXPECT_EQ(EventsOf("presets", "DisableControls").size(), 1u);
}

TEST(LibraryLoading, AComponentWithoutLibraryEndsTheProgram) {
    HostFixture host("[Frame]\nKind=S\n[Frame_11]\nKind=C\n", {});
    host.CreateHub();
    try {
        host.Hub().BringUpFrameSet();
        // FAIL records a fatal failure and returns without throwing, so the catch sees only what
        // BringUpFrameSet raised.
        FAIL() << "the build went on";
    } catch (...) {
        // For a component without a library, the hook requests termination instead of reporting
        // and going on.
        HandleHostException(std::current_exception());
    }
    EXPECT_TRUE(host.Hub().TerminationRequested());
}

} // namespace
