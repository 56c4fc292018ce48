// The Olympus camera session through the built driver: identity and camera list, the
// object without a camera, taking pictures (and keeping them in the camera when they
// can't be stored), the pause/resume hand-over and the lost camera.
#include "olympus_test_support.h"

#include "lensport/records.h"
#include "platform/gdi.h"
#include "platform/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace olympustest {
namespace {

namespace fs = std::filesystem;

// Captures started in this process: the counter lives as long as the library.
int g_captures = 0;

// Appends the capture number as six zero-padded digits and ".jpg"; for example, prefix "A_" and 7
// give "A_000007.jpg".
std::string Numbered(const std::string& prefix, int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d.jpg", n);
    return prefix + number;
}

std::string LastCapture() {
    // A first call without a buffer gives the length, and a second call fills a string of exactly
    // that size.
    std::string bytes(RYESIM_GetLastCapture(nullptr, 0), '\0');
    RYESIM_GetLastCapture(bytes.data(), bytes.size());
    return bytes;
}

// Lists only the direct entries of the folder, without recursion; a set makes comparisons
// independent of order.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class OlympusSessionTest : public OlympusDriverTest {
protected:
    // The folder is created on each call, and an existing folder is left as it is.
    std::string Pictures() {
        const std::string folder = h().DataFolder() + "/pictures";
        fs::create_directories(folder);
        return folder;
    }
    std::int32_t Release(const std::string& prefix) {
        // The counter moves before the driver is called, even when the release then fails; this is
        // why expected file numbers count the failed attempts too.
        ++g_captures;
        return d().CameraRelease(prefix.c_str(), h().ButtonsWindow());
    }
};

TEST_F(OlympusSessionTest, IdentityAndTheCameraList) {
    Open("[camera]\nmodel = \"AB-1 (2)\"\n[camera]\nmodel = \"Desk, left #2\"\n", false);
    lensport::DriverInfo info{};
    // GetLMDInfo answers with the length of the short name it fills in.
    EXPECT_EQ(d().GetLMDInfo(&info), static_cast<std::int32_t>(std::strlen(" (Olympus)")));
    EXPECT_STREQ(info.description, "Driver for Olympus Digital Cameras");
    EXPECT_EQ(info.kind, 150);
    EXPECT_STREQ(info.shortName, " (Olympus)");
    const lensport::CameraList* list = d().GenerateCameraList();
    // The two scenario cameras give two entries, whose ids 38250 and 38251 follow each other.
    ASSERT_EQ(list->last - list->first, 2);
    EXPECT_STREQ(list->first[0].name, "AB-1 (2)");
    EXPECT_EQ(list->first[0].id, 38250);
    EXPECT_STREQ(list->first[1].name, "Desk, left #2");
    EXPECT_EQ(list->first[1].id, 38251);
    EXPECT_TRUE(Called("InitControl"));
}

TEST_F(OlympusSessionTest, WithoutACameraEverythingAnswersNoAndTheCounterStillMoves) {
    Open("[camera]\nonline = no\nframe_interval_ms = 2\n");
    EXPECT_NE(h().ErrorsLog().find(":ErrorCode1:0x00000001\n"), std::string::npos);
    EXPECT_EQ(platform::ProfileString(h().HostIni(), "LibError", "InitError", ""),
              "ErrorCode1:0x00000001");
    EXPECT_EQ(Release(Pictures() + "/N_"), -1);
    EXPECT_EQ(d().CameraIsOnline(), 0);
    EXPECT_EQ(d().EnumParameterValues("ISO", h().LmdhostIni().c_str(), "ISO_items"), -1);
    // With no camera, GetParameter hands back the default it was given.
    EXPECT_EQ(d().GetParameter("ISO", 77), 77);
    EXPECT_FALSE(Called("Capture 0 0 0 0"));
    // The camera comes back: the next object uses the next number.
    d().DestroyModuleWindow();
    ASSERT_EQ(RYESIM_SetOnline(0, 1), 0);
    Create();
    // The new object's capture is stored under the number after the failed attempt, and no file
    // exists for the failed number.
    EXPECT_EQ(Release(Pictures() + "/N_"), 1);
    EXPECT_TRUE(fs::exists(Numbered(Pictures() + "/N_", g_captures)));
    EXPECT_FALSE(fs::exists(Numbered(Pictures() + "/N_", g_captures - 1)));
}

TEST_F(OlympusSessionTest, CameraIndexBeyondTheCountFallsBackToTheFirst) {
    Open("[camera]\nframe_interval_ms = 2\n[camera]\nframe_interval_ms = 2\n", false);
    // LoadCamera asks for index 5 when only two cameras exist, so the driver connects camera 0.
    platform::WriteProfileString(h().LmdhostIni(), "ActiveCamera", "LoadCamera", "5");
    RYESIM_ClearCallHistory();
    Create();
    EXPECT_TRUE(Called("Connect 0"));
    EXPECT_FALSE(Called("Connect 5"));
    EXPECT_EQ(d().CameraIsOnline(), 1);
}

TEST_F(OlympusSessionTest, PicturesAreNumberedWrittenWholeAndErasedFromTheCamera) {
    // The scenario camera already holds two pictures, so a count that stays at 2 after each
    // release shows the new picture was added and then erased.
    Open("[camera]\nframe_interval_ms = 2\npicture = 1600x1200\npicture_bytes = 2500000\n"
         "pictures = 2\n");
    const std::string prefix = Pictures() + "/A_";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Release(prefix), 1);
        EXPECT_EQ(drivertest::ReadFile(Numbered(prefix, g_captures)), LastCapture());
        EXPECT_EQ(RYESIM_PictureCount(0), 2) << "the transferred picture is erased";
        ASSERT_TRUE(
            h().WaitFor([&] { return h().Received(kFileReceived).size() > std::size_t(i); }));
        const auto ends = h().Received(kFileReceived);
        ASSERT_EQ(ends.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(ends.back().window, h().ButtonsWindow());
        // The end message goes to the buttons window with wParam 32 and the capture number in
        // lParam.
        EXPECT_EQ(ends.back().wParam, 32u);
        EXPECT_EQ(ends.back().lParam, g_captures);
    }
    EXPECT_EQ(Entries(Pictures()),
              (std::set<std::string>{Numbered("A_", g_captures - 1), Numbered("A_", g_captures)}));
    const auto progress = h().Received(kProgress);
    // 2500000 bytes in 64 KiB blocks make about 39 reports per picture, so two pictures give well
    // over 20.
    ASSERT_GT(progress.size(), 20u) << "blocks of 64 KiB";
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_LT(progress[i].wParam, 100u);
        // A new picture may start again below 5; otherwise, within one picture after a nonzero
        // report, and until 99 has been reached, the percentage never falls.
        if (progress[i].wParam != 0 && progress[i - 1].wParam < 99) {
            EXPECT_TRUE(progress[i].wParam >= progress[i - 1].wParam || progress[i].wParam < 5);
        }
    }
}

// A picture of many more blocks than percent steps: the window hears of each percentage
// once, in order.
TEST_F(OlympusSessionTest, ProgressReportsEachPercentageOnce) {
    Open("[camera]\nframe_interval_ms = 2\npicture = 1600x1200\npicture_bytes = 9000000\n");
    ASSERT_EQ(Release(Pictures() + "/P_"), 1);
    const auto progress = h().Received(kProgress);
    ASSERT_GT(progress.size(), 90u);
    // The picture has more blocks than there are percentages, so no more than 100 reports and a
    // strictly rising sequence show that repeated percentages are dropped.
    EXPECT_LE(progress.size(), 100u) << "137 blocks of 64 KiB";
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].wParam, progress[i - 1].wParam) << i;
}

// One way storing can fail: a label, a prefix builder that receives the pictures folder and the
// expected capture number (and may place an obstacle), and a step run just before the release.
struct StoreFailure {
    const char* what;
    std::function<std::string(const std::string& folder, int n)> prefix;
    std::function<void()> arrange;
};

// The cases are a transfer broken off by the simulator, a folder already holding the picture's
// file name, a prefix inside a missing subfolder, and a 260-character prefix that makes the name
// too long.
const StoreFailure kStoreFailures[] = {
    {"transfer broken off", [](const std::string& f, int) { return f + "/T_"; },
     [] { RYESIM_FailNextTransfer(); }},
    {"picture name taken by a folder",
     [](const std::string& f, int n) {
         // Creates a directory under the exact name the driver will use for capture n.
         fs::create_directory(Numbered(f + "/D_", n));
         return f + "/D_";
     },
     [] {}},
    {"folder missing", [](const std::string& f, int) { return f + "/missing/M_"; }, [] {}},
    {"prefix too long", [](const std::string& f, int) { return f + "/" + std::string(260, 'L'); },
     [] {}},
};

TEST_F(OlympusSessionTest, PictureThatCannotBeStoredStaysInTheCamera) {
    Open(kCamera);
    for (const StoreFailure& c : kStoreFailures) {
        SCOPED_TRACE(c.what);
        // Release increments the counter before calling the driver, so the capture about to happen
        // gets the current count plus one.
        const int n = g_captures + 1;
        const std::string prefix = c.prefix(Pictures(), n);
        const std::set<std::string> before = Entries(Pictures());
        const int stored = RYESIM_PictureCount(0);
        const std::size_t ends = h().Received(kFileReceived).size();
        c.arrange();
        // 0 rather than the -1 of a missing camera: the camera took the picture, but storing it
        // failed.
        EXPECT_EQ(Release(prefix), 0);
        EXPECT_EQ(RYESIM_PictureCount(0), stored + 1) << "the camera keeps its copy";
        EXPECT_FALSE(Called("ErasePicture 0"));
        std::error_code ec;
        // In the folder case the name exists as the obstacle directory, so only the other cases
        // check that it is absent.
        if (std::string(c.what) != "picture name taken by a folder") {
            EXPECT_FALSE(fs::exists(Numbered(prefix, n), ec));
        }
        EXPECT_EQ(Entries(Pictures()), before) << "no file left behind";
        // Pumping gives a late end message time to arrive; none may come for a picture that was
        // not stored.
        h().Pump(20);
        EXPECT_EQ(h().Received(kFileReceived).size(), ends);
        EXPECT_NE(h().ErrorsLog().find(":ErrorCode10:0x"), std::string::npos);
    }
    // The live view runs on after every one of them.
    EXPECT_TRUE(WaitForFrames());
}

// Every operation that pauses the live view ends with a resume, also when the live view
// was paused before: afterwards frames come again.
TEST_F(OlympusSessionTest, OperationsInsideAPauseEndWithAResume) {
    Open(kCamera);
    const std::string ini = h().LmdhostIni();
    const std::string prefix = Pictures() + "/P_";
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"capture", [&] { EXPECT_EQ(Release(prefix), 1); }},
        {"online check", [&] { EXPECT_EQ(d().CameraIsOnline(), 1); }},
        {"enumeration", [&] { d().EnumParameterValues("ISO", ini.c_str(), "ISO_items"); }},
        {"setting", [&] { d().SetParameterDirect("ISO", "0064"); }},
        {"display mode", [&] { EXPECT_EQ(d().SetApplicationParameter("PreviewType", 1), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a running live view, pauses it, and checks over 60 ms that no
        // frame is delivered or drawn before the operation runs.
        ASSERT_TRUE(WaitForFrames());
        d().CameraStopPreview();
        const std::uint32_t frames = RYESIM_FramesDelivered(0);
        const std::uint64_t drawn = platform::PicturesDrawn(Window());
        h().Pump(60);
        EXPECT_EQ(RYESIM_FramesDelivered(0), frames) << "nothing while paused";
        EXPECT_EQ(platform::PicturesDrawn(Window()), drawn);
        c.call();
        EXPECT_TRUE(WaitForFrames()) << "running again";
    }
    EXPECT_EQ(RYESIM_GetProperty(0, "LcdMode"), 2);
}

// The live view's own first look at the camera must not end a pause the host made
// right after attaching: a slow camera keeps the live view in that look while the host
// pauses.
TEST_F(OlympusSessionTest, PauseRightAfterAttachingHolds) {
    Open(kCamera, false);
    // With a 300 ms connect delay, the live view is still in its first look at the camera when
    // CameraStopPreview is called; the delay is removed before pumping, so only the pause can
    // account for the missing frames.
    RYESIM_SetConnectDelay(300);
    Create();
    d().CameraStopPreview();
    RYESIM_SetConnectDelay(0);
    const std::uint32_t frames = RYESIM_FramesDelivered(0);
    h().Pump(150);
    EXPECT_EQ(RYESIM_FramesDelivered(0), frames);
    d().CameraStartPreview();
    EXPECT_TRUE(WaitForFrames());
    // Overlapping calls would mean the live view and the pause or start reached the library at the
    // same time.
    EXPECT_EQ(RYESIM_OverlappingCalls(), 0u);
}

TEST_F(OlympusSessionTest, FiveFailedFramesTellTheHostOnceAndASuccessResetsTheCount) {
    Open(kCamera);
    ASSERT_TRUE(WaitForFrames());
    // Two rounds of four failures, each ending in a frame, must not add up to five, so each
    // success resets the count.
    for (int round = 0; round < 2; ++round) {
        d().CameraStopPreview();
        RYESIM_FailFrames(4);
        d().CameraStartPreview();
        ASSERT_TRUE(WaitForFrames()) << "four failures, then a frame";
    }
    EXPECT_TRUE(h().Received(kShutdown).empty());
    d().CameraStopPreview();
    RYESIM_FailFrames(5);
    d().CameraStartPreview();
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kShutdown).empty(); }));
    const std::uint32_t frames = RYESIM_FramesDelivered(0);
    // A further 1200 ms of pumping checks that the shutdown message is not repeated and that no
    // frame is delivered.
    h().Pump(1200);
    const auto shutdown = h().Received(kShutdown);
    ASSERT_EQ(shutdown.size(), 1u);
    EXPECT_EQ(shutdown[0].window, h().HostWindow());
    EXPECT_EQ(shutdown[0].wParam, 1u);
    EXPECT_EQ(shutdown[0].lParam, 0);
    EXPECT_EQ(RYESIM_FramesDelivered(0), frames) << "the live view stays stopped";
    // Pauses still return at once; a new attach starts it again.
    EXPECT_EQ(d().CameraIsOnline(), 1);
    d().DestroyModuleWindow();
    Create();
    EXPECT_TRUE(WaitForFrames());
}

// A thousand settings calls from the GUI thread while the live view polls: the library
// never sees two calls at once, and nothing deadlocks.
TEST_F(OlympusSessionTest, ParameterCallsUnderTheRunningLiveViewNeverOverlapIt) {
    // A frame interval of 0 lets the live view poll without pause, so as many calls as possible
    // meet the settings calls.
    Open("[camera]\nmodel = \"AB-1 (2)\"\nframe_interval_ms = 0\n");
    ASSERT_TRUE(WaitForFrames());
    const std::string ini = h().LmdhostIni();
    const std::uint32_t before = RYESIM_FramesDelivered(0);
    const std::uint64_t drawnBefore = platform::PicturesDrawn(Window());
    for (int i = 0; i < 1000; ++i) {
        // The four kinds of call cycle: zoom set directly, an enumeration, a focus distance set
        // from the list, and an online check.
        switch (i % 4) {
        case 0:
            d().SetParameterDirect("ZoomPos", std::to_string(i % 5).c_str());
            break;
        case 1:
            d().EnumParameterValues("MeteringMode", ini.c_str(), "MeteringMode_items");
            break;
        case 2:
            d().SetParameter("AFDistance", i % 7);
            break;
        default:
            d().CameraIsOnline();
            break;
        }
        // Messages are pumped every hundred calls so that the window still draws during the loop.
        if (i % 100 == 0) h().Pump(1);
    }
    EXPECT_EQ(RYESIM_OverlappingCalls(), 0u);
    // The last zoom call comes at i = 996, the largest multiple of 4 below 1000, so the zoom ends
    // at 996 % 5 = 1.
    EXPECT_EQ(RYESIM_GetProperty(0, "OpticalZoom"), 996 % 5);
    EXPECT_TRUE(WaitForFrames());
    EXPECT_GT(RYESIM_FramesDelivered(0), before);
    EXPECT_TRUE(h().WaitFor([&] { return platform::PicturesDrawn(Window()) > drawnBefore; }));
}

} // namespace
} // namespace olympustest
