// The libgphoto2 build through its exports, against the PTP/IP camera simulated on
// loopback: the real libgphoto2 drives it as it would a camera on the network.
#include "colour_bounds.h"
#include "driver_harness.h"

#include "lensport/records.h"
#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "ptpip/ptpip_camera.h"
#include "ptpip_host.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// libgphoto2's own leaks are suppressed by the functions they come from (scripts/lsan.supp),
// which the leak checker only sees with full unwinding.
extern "C" const char* __lsan_default_options() {
    // Returned through the sanitizer's default-options hook, so it applies from process start
    // without any environment variable.
    return "fast_unwind_on_malloc=0";
}

namespace {

namespace fs = std::filesystem;
using drivertest::DriverExports;
using drivertest::DriverHarness;
using drivertest::ReceivedMessage;

// Names of the window messages the tests find through Received; tests compare counts taken before
// and after an action.
const char* const kFileReceived = "Camera Event File Received";
const char* const kProgress = "Camera Event Progress Status";
const char* const kShutdown = "Camera going to shutdown";

// Captures taken in this process: the driver's counter lives as long as the library.
int g_captures = 0;

// The name a capture is saved under: prefix, number zero-padded to six digits, ".jpg"; prefix
// ".../shot" and n = 2 give ".../shot000002.jpg".
std::string Numbered(const std::string& prefix, long n) {
    char number[32];
    std::snprintf(number, sizeof number, "%06ld", n);
    return prefix + number + ".jpg";
}

// Reads the whole file; a missing file gives an empty vector, which then fails the comparison with
// the camera's picture instead of throwing.
ptpip::Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ptpip::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A missing section or key comes back as the empty default, and a value longer than 1023
// characters is cut to fit the buffer.
std::string Profile(const std::string& file, const char* section, const char* key) {
    char text[1024] = {};
    GetPrivateProfileStringA(section, key, "", text, sizeof text, file.c_str());
    return text;
}

// Each test gets a fresh simulated camera on loopback and a freshly loaded driver with its own
// data folder; g_captures is the only state carried from test to test.
class GphotoDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The camera is started first because its port key is written into the driver's ini below.
        ASSERT_TRUE(camera_.Start());
        // gphoto2 keeps settings under the home folder: the test's own.
        harness_ = std::make_unique<DriverHarness>(DriverHarness::kSimulatorUntouched,
                                                   "lmdhost-gphoto2.dll");
        ASSERT_TRUE(harness_->Loaded());
        // libgphoto2 then reads and writes its settings in the test's data folder; the 1
        // overwrites any earlier HOME.
        setenv("HOME", harness_->DataFolder().c_str(), 1);
        // Registers the simulator as the first network camera; the listing test expects it back
        // under that port.
        platform::WriteProfileString(harness_->LmdhostIni(), "Network", "Camera1",
                                     camera_.PortKey());
        lists_ = harness_->DataFolder() + "/lists.ini";
        pictures_ = harness_->DataFolder() + "/Out/";
        // Captures are written here, so the folder must exist before a release; the cut-transfer
        // test checks it stays empty.
        fs::create_directories(pictures_);
    }
    void TearDown() override {
        // The driver is unloaded before the camera stops, so its shutdown still talks to a camera
        // that answers.
        harness_.reset();
        camera_.Stop();
    }

    DriverHarness& h() { return *harness_; }

    HWND Open() {
        HWND window = h().Create();
        // 330 x 250 leaves room for the 320 x 240 view whose pixels the live-view tests read from
        // this window.
        if (window != nullptr) MoveWindow(window, 0, 0, 330, 250, TRUE);
        return window;
    }

    // Starts a capture and waits for its end message.
    std::optional<ReceivedMessage> Capture(const std::string& prefix) {
        // Counted before the release so that an earlier capture's message cannot end the wait.
        const std::size_t before = h().Received(kFileReceived).size();
        // 1 means the release was accepted; the picture comes later, announced by the
        // file-received message.
        EXPECT_EQ(h().Driver().CameraRelease(prefix.c_str(), h().HostWindow()), 1);
        if (!h().WaitFor([&] { return h().Received(kFileReceived).size() > before; }))
            return std::nullopt;
        // Advanced only when the end message came, in step with the driver's counter, which names
        // the file and fills lParam.
        ++g_captures;
        return h().Received(kFileReceived).back();
    }

    // The portrait scene gives the live-view test a face to find.
    ptpip::Camera camera_{ptpip::PortraitScene()};
    std::unique_ptr<DriverHarness> harness_;
    std::string lists_;
    std::string pictures_;
};

TEST_F(GphotoDriverTest, IdentifiesItselfAndListsTheNetworkCamera) {
    lensport::DriverInfo info{};
    EXPECT_GT(h().Driver().GetLMDInfo(&info), 0);
    EXPECT_STREQ(info.shortName, " (libgphoto2)");
    const lensport::CameraList* list = h().Driver().GenerateCameraList();
    ASSERT_NE(list->first, nullptr);
    ASSERT_GE(list->last - list->first, 1);
    // The entry's name is built from the port key SetUp wrote, so it carries the simulator's port
    // twice.
    EXPECT_EQ(std::string(list->first->name),
              "Network camera 127.0.0.1:" + std::to_string(camera_.Port()) + ":" +
                  std::to_string(camera_.Port()));
    EXPECT_EQ(list->first->id, 27100);
}

TEST_F(GphotoDriverTest, OpensTheCameraAndAnswersOnline) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(h().Driver().CameraIsOnline(), 1);
    // A clean open leaves the errors log empty; the failure tests look for ErrorCode entries there
    // instead.
    EXPECT_EQ(h().ErrorsLog(), "");
    EXPECT_EQ(h().Driver().EnumParameterValues("Camera", lists_.c_str(), "Camera"), 1);
}

TEST_F(GphotoDriverTest, WithoutACameraTheObjectOpensNothingAndSaysWhy) {
    // With the simulator stopped, the window is still created, but the driver reports offline and
    // refuses releases with 0.
    camera_.Stop();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(h().Driver().CameraIsOnline(), 0);
    EXPECT_EQ(h().Driver().CameraRelease("x", h().HostWindow()), 0);
    EXPECT_NE(h().ErrorsLog().find("ErrorCode1:0x"), std::string::npos) << h().ErrorsLog();
}

TEST_F(GphotoDriverTest, ACameraHeldByAnotherProgramSaysSo) {
    // Another session holds the camera first, so the driver's open is refused and exactly one
    // message box says why.
    ptpiptest::HeldSession other(camera_.Port());
    ASSERT_TRUE(other.Held());
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(h().Driver().CameraIsOnline(), 0);
    ASSERT_EQ(h().Boxes().size(), 1u);
    EXPECT_NE(h().Boxes()[0].find("in use by another program"), std::string::npos);
    EXPECT_NE(h().ErrorsLog().find("ErrorCode1:0x"), std::string::npos) << h().ErrorsLog();
}

TEST_F(GphotoDriverTest, LiveViewShowsThePortraitWithTheFaceGuide) {
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    const DriverExports& d = h().Driver();
    const std::string options = h().DataFolder() + "/options.ini";
    // Strings reach the driver as their address cast to an integer.
    d.SetApplicationParameter("OptionsFile", reinterpret_cast<std::intptr_t>(options.c_str()));
    d.SetApplicationParameter("ARX", 0);
    d.SetApplicationParameter("ARY", 0);
    d.SetApplicationParameter("AutoFaceFile",
                              reinterpret_cast<std::intptr_t>(CAPDECK_CASCADE_FOLDER));
    d.SetApplicationParameter("Zoom", 35);
    d.SetApplicationParameter("idPhoto", 1);
    d.SetApplicationParameter("FaceDetect", 1);
    d.SetApplicationParameter("FrameChecked", 1);
    d.CameraStartPreview();
    testsupport::ColourBounds face;
    // Polls the window's backing image until more than 100 pure-yellow pixels of the guide show
    // inside the 320 x 240 view; their bounds give the guide's box.
    ASSERT_TRUE(h().WaitFor([&] {
        QImage copy;
        if (!platform::CopyBackingImage(window, &copy)) return false;
        face = testsupport::FindColour(copy, qRgb(255, 255, 0), 320, 240);
        return face.count > 100;
    })) << "no face box on the preview";
    // The portrait's face is near (110, 40), 62 x 62.
    EXPECT_NEAR(face.left, 110, 10);
    EXPECT_NEAR(face.top, 40, 10);
    d.CameraStopPreview();
    // At least one frame was fetched from the simulator, so the guide was drawn over live frames.
    EXPECT_GE(camera_.PreviewFramesServed(), 1u);
}

TEST_F(GphotoDriverTest, SettingsAreListedWithTheCameraTextsAndChanged) {
    ASSERT_NE(Open(), nullptr);
    const DriverExports& d = h().Driver();
    struct Case {
        const char* name;
        std::int32_t count;
        const char* value;      // list name of the current choice
        std::intptr_t position; // set by position
        std::uint16_t property;
        std::int64_t expected; // the camera's value afterwards
    };
    // Each row pairs a parameter with its value count, its current list name, the position to
    // choose and the camera property that should then hold the expected value; for ISO, 5 values,
    // current "100", position 3 leaves 800.
    const Case cases[] = {
        {"ISO", 5, "100", 3, 0x500F, 800},
        {"AvValue", 5, "f/5.6", 0, 0x5007, 280},
        {"ExposureComp", 5, "0", 4, 0x5010, 2000},
        {"ShootingMode", 4, "P", 0, 0x500E, 1},
    };
    for (const Case& c : cases) {
        // Writes a section named by the third argument into lists_ and returns the number of
        // values.
        EXPECT_EQ(d.EnumParameterValues(c.name, lists_.c_str(), c.name), c.count) << c.name;
        EXPECT_EQ(Profile(lists_, c.name, "Value"), c.value) << c.name;
        const std::string first = Profile(lists_, c.name, "CommaText");
        EXPECT_FALSE(first.empty()) << c.name;
        // SetParameter chooses by index into the listed values, not by text.
        d.SetParameter(c.name, c.position);
        EXPECT_EQ(camera_.PropertyValue(c.property), c.expected) << c.name;
    }
    // The display text stays the camera's text where the list name had to change.
    EXPECT_EQ(d.EnumParameterValues("ImageFormatAttribute", lists_.c_str(), "Format"), 3);
    // The key is the list name with blanks as underscores; its value keeps the camera's own text
    // with blanks.
    EXPECT_EQ(Profile(lists_, "Format", "Unknown_value_0002"), "Unknown value 0002");
    // SetParameterDirect takes the list name; "Unknown_value_0003" reaches the camera as 3.
    d.SetParameterDirect("ImageFormatAttribute", "Unknown_value_0003");
    EXPECT_EQ(camera_.PropertyValue(0x5004), 3);
    d.SetParameterDirect("ISO", "1600");
    EXPECT_EQ(camera_.PropertyValue(0x500F), 1600);
    // A text the camera doesn't offer changes nothing.
    d.SetParameterDirect("ISO", "123");
    // Still 1600, the value from the step before.
    EXPECT_EQ(camera_.PropertyValue(0x500F), 1600);
}

TEST_F(GphotoDriverTest, ASettingTheCameraLacksGivesTheFailureEntries) {
    ASSERT_NE(Open(), nullptr);
    // A missing parameter returns 0 and writes the failure entries checked below instead of a
    // list.
    EXPECT_EQ(h().Driver().EnumParameterValues("ZoomPos", lists_.c_str(), "Zoom"), 0);
    EXPECT_EQ(Profile(lists_, "Zoom", "Value"), "N/A");
    // rfind from position 0 matches only at the start, so this checks that Error begins with "0x".
    EXPECT_EQ(Profile(lists_, "Zoom", "Error").rfind("0x", 0), 0u);
    EXPECT_EQ(Profile(lists_, "SettingsValues", "ZoomPos"), "N/A");
}

TEST_F(GphotoDriverTest, TwoCapturesAreNumberedAndByteIdenticalToTheCameraPictures) {
    ASSERT_NE(Open(), nullptr);
    const std::string prefix = pictures_ + "shot";
    // The numbering follows g_captures, which earlier tests in this process may already have
    // advanced.
    for (int i = 0; i < 2; ++i) {
        const auto end = Capture(prefix);
        ASSERT_TRUE(end.has_value());
        // lParam is the number the saved file was named with.
        EXPECT_EQ(end->lParam, g_captures);
        EXPECT_EQ(end->wParam, 32u);
        const auto pictures = camera_.CapturedPictures();
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(i + 1));
        // The saved file must equal the simulator's picture byte for byte.
        EXPECT_EQ(FileBytes(Numbered(prefix, g_captures)), pictures.back());
    }
    ASSERT_FALSE(h().Received(kProgress).empty());
    // The last progress message reports 100.
    EXPECT_EQ(h().Received(kProgress).back().wParam, 100u);
    // Stored pictures left the card.
    EXPECT_EQ(camera_.ObjectCount(), 2u);
    // A successful run sends no shutdown message.
    EXPECT_TRUE(h().Received(kShutdown).empty());
}

// The GUI thread that waits for the camera thread keeps serving the progress messages
// the camera thread sends it meanwhile.
TEST_F(GphotoDriverTest, SettingsAnswerWhileADownloadSendsProgress) {
    ASSERT_NE(Open(), nullptr);
    // Slows the simulator's transfer so that the next steps happen while the download is still in
    // flight.
    camera_.SetDownloadPace(30);
    const std::string prefix = pictures_ + "busy";
    ASSERT_EQ(h().Driver().CameraRelease(prefix.c_str(), h().HostWindow()), 1);
    // The first progress message proves the download is under way before the settings call.
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kProgress).empty(); }));
    // Queued behind the download on the camera thread, this call must still return and list five
    // values.
    EXPECT_EQ(h().Driver().EnumParameterValues("ISO", lists_.c_str(), "ISO"), 5);
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kFileReceived).empty(); }));
    // Advanced by hand, since Capture() was not used here.
    ++g_captures;
    EXPECT_EQ(FileBytes(Numbered(prefix, g_captures)), camera_.CapturedPictures()[0]);
}

TEST_F(GphotoDriverTest, DestroyDuringASlowDownloadFinishesIt) {
    ASSERT_NE(Open(), nullptr);
    camera_.SetDownloadPace(30);
    const std::string prefix = pictures_ + "ending";
    ASSERT_EQ(h().Driver().CameraRelease(prefix.c_str(), h().HostWindow()), 1);
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kProgress).empty(); }));
    h().Driver().DestroyModuleWindow(); // waits for the download, serving its messages
    // Serves any message still queued from the download before the count is taken.
    h().Pump(50);
    // Exactly one end message: the destroy let the download finish rather than dropping it.
    ASSERT_EQ(h().Received(kFileReceived).size(), 1u);
    ++g_captures;
    EXPECT_EQ(h().Received(kFileReceived)[0].lParam, g_captures);
    EXPECT_EQ(FileBytes(Numbered(prefix, g_captures)), camera_.CapturedPictures()[0]);
}

TEST_F(GphotoDriverTest, KeepOnCardLeavesThePictureOnTheCamera) {
    // Written into the driver's ini before the window is opened.
    platform::WriteProfileString(h().LmdhostIni(), "Capture", "KeepOnCard", "1");
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Capture(pictures_ + "kept").has_value());
    EXPECT_EQ(FileBytes(Numbered(pictures_ + "kept", g_captures)), camera_.CapturedPictures()[0]);
    // The card's own 2 objects plus the kept picture.
    EXPECT_EQ(camera_.ObjectCount(), 3u);
}

TEST_F(GphotoDriverTest, CameraGoneMidTransferLeavesNoPictureAndSaysShutdown) {
    ASSERT_NE(Open(), nullptr);
    // The simulator breaks off the next download partway.
    camera_.CutNextDownloadAfter(100000);
    const std::string prefix = pictures_ + "cut";
    // An end message still arrives, though no file is saved.
    const auto end = Capture(prefix);
    ASSERT_TRUE(end.has_value());
    // A broken download leaves no file at all, not even a shortened one.
    EXPECT_FALSE(fs::exists(Numbered(prefix, g_captures)));
    EXPECT_TRUE(fs::is_empty(pictures_));
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kShutdown).empty(); })) << h().ErrorsLog();
    // The shutdown message goes to the host window that was passed to CameraRelease.
    EXPECT_EQ(h().Received(kShutdown)[0].window, h().HostWindow());
    EXPECT_NE(h().ErrorsLog().find("ErrorCode10:0x"), std::string::npos) << h().ErrorsLog();
    // A camera that is gone takes no more pictures.
    EXPECT_EQ(h().Driver().CameraRelease(prefix.c_str(), h().HostWindow()), 0);
}

// The caller hears of a refused release as of a camera going away, but a camera that
// still answers takes the next picture.
TEST_F(GphotoDriverTest, ARefusedReleaseLeavesAnAnsweringCameraUsable) {
    ASSERT_NE(Open(), nullptr);
    camera_.SetCardFull(true);
    // The release is still accepted; the refusal arrives later as a shutdown message.
    ASSERT_EQ(h().Driver().CameraRelease((pictures_ + "full").c_str(), h().HostWindow()), 1);
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kShutdown).empty(); }));
    EXPECT_NE(h().ErrorsLog().find("ErrorCode8:0x"), std::string::npos) << h().ErrorsLog();
    // Unlike a broken connection, a refused release leaves the camera online.
    EXPECT_EQ(h().Driver().CameraIsOnline(), 1);
    camera_.SetCardFull(false);
    ASSERT_TRUE(Capture(pictures_ + "after").has_value());
    // Index 0 is this capture, because the refused release produced no picture.
    EXPECT_EQ(FileBytes(Numbered(pictures_ + "after", g_captures)), camera_.CapturedPictures()[0]);
}

TEST_F(GphotoDriverTest, CameraSwitchedOffDuringLiveViewSaysShutdownOnce) {
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    h().Driver().CameraStartPreview();
    // Waits until a frame is drawn, so the camera is lost while frames are being polled.
    ASSERT_TRUE(h().WaitFor([&] { return platform::PicturesDrawn(window) >= 1; }));
    camera_.Stop();
    ASSERT_TRUE(h().WaitFor([&] { return !h().Received(kShutdown).empty(); }));
    // Pumping after the first shutdown shows that the driver reports the loss once rather than on
    // each failed frame.
    h().Pump(100);
    EXPECT_EQ(h().Received(kShutdown).size(), 1u);
    EXPECT_EQ(h().Received(kShutdown)[0].window, h().HostWindow());
    // After the loss the driver reports the camera offline.
    EXPECT_EQ(h().Driver().CameraIsOnline(), 0);
}

} // namespace
