// lensport with the libgphoto2 build installed as lmdhost.so, against the PTP/IP camera
// simulated on loopback and named in lmdhost.ini: the tool as a user with a network
// camera runs it.
#include "tool_runner.h"

#include "colour_bounds.h"

#include "platform/profile.h"
#include "ptpip/ptpip_camera.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using lensporttest::ReadFile;
using lensporttest::RunResult;
using lensporttest::ToolRunner;

namespace {

std::string Bytes(const ptpip::Bytes& b) {
    return std::string(b.begin(), b.end());
}

class GphotoTool : public ::testing::Test {
protected:
    void SetUp() override {
        // libgphoto2 keeps its settings under the home folder.
        setenv("HOME", tool_.Root().c_str(), 1);
        // Its own leaks are suppressed by the functions they come from (scripts/lsan.supp),
        // which the leak checker only sees with full unwinding.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        setenv("LSAN_OPTIONS",
               (std::string(lsan != nullptr ? lsan : "") + ":fast_unwind_on_malloc=0").c_str(), 1);
        ASSERT_TRUE(camera_.Start());
        // A program folder whose lmdhost.so is the libgphoto2 build; the program itself is
        // copied so that it finds the modules beside it, and the default data beside that.
        folder_ = tool_.Root() + "/bin";
        fs::create_directories(folder_);
        fs::create_directory_symlink(fs::path(CAPDECK_BIN_DIR).parent_path() / "share",
                                     tool_.Root() + "/share");
        for (const auto& entry : fs::directory_iterator(CAPDECK_BIN_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "lensport" || name == "lmdhost.so") continue;
            fs::create_symlink(entry.path(), folder_ + "/" + name);
        }
        fs::create_symlink(CAPDECK_BIN_DIR "/lmdhost-gphoto2.so", folder_ + "/lmdhost.so");
        fs::copy_file(CAPDECK_BIN_DIR "/lensport", folder_ + "/lensport");
        // The first run makes the data folder with its defaults; the camera is named after.
        const RunResult first = Run({"cameras"});
        ASSERT_EQ(first.exitCode, 4) << first.err;
        platform::WriteProfileString(tool_.DataFolder() + "/lmdhost.ini", "Network", "Camera1",
                                     camera_.PortKey());
    }
    void TearDown() override { camera_.Stop(); }

    RunResult Run(const std::vector<std::string>& args) {
        return tool_.RunProgram(folder_ + "/lensport", args);
    }

    ToolRunner tool_{""};
    ptpip::Camera camera_{ptpip::PortraitScene()};
    std::string folder_;
};

TEST_F(GphotoTool, ListsTheNetworkCamera) {
    const RunResult r = Run({"cameras"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Network camera 127.0.0.1:" + std::to_string(camera_.Port())),
              std::string::npos)
        << r.out;
}

TEST_F(GphotoTool, CapturesTwoPicturesAsTheCameraMadeThem) {
    const RunResult r = Run({"capture", "--count", "2", "--folder", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto pictures = camera_.CapturedPictures();
    ASSERT_EQ(pictures.size(), 2u);
    const std::string out = tool_.WorkFolder() + "/out/";
    EXPECT_EQ(ReadFile(out + "IMG_000001.jpg"), Bytes(pictures[0]));
    EXPECT_EQ(ReadFile(out + "IMG_000002.jpg"), Bytes(pictures[1]));
}

TEST_F(GphotoTool, ListsAndSetsASetting) {
    RunResult r = Run({"get", "ISO"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1600"), std::string::npos) << r.out;
    r = Run({"set", "ISO", "800"});
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(camera_.PropertyValue(0x500F), 800);
}

TEST_F(GphotoTool, LiveViewFindsTheFace) {
    const RunResult r = Run({"liveview", "--frames", "5", "--face", "--output", "view.png"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const QImage view(QString::fromStdString(tool_.WorkFolder() + "/view.png"));
    ASSERT_FALSE(view.isNull());
    // The face box of the guide, around the portrait's face near (110, 40).
    const testsupport::ColourBounds face =
        testsupport::FindColour(view, qRgb(255, 255, 0), 320, 240);
    EXPECT_GT(face.count, 100);
    EXPECT_NEAR(face.left, 110, 10);
}

} // namespace
