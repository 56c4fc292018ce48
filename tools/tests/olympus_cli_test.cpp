// lensport with the Olympus build installed as lmdhost.so: a program folder of its own
// (the tool, the platform and detector modules, RyeDLL and the Olympus driver) beside
// the build's default data folder, and the simulated RyeDLL cameras.
#include "tool_runner.h"

#include "colour_bounds.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using lensporttest::Lines;
using lensporttest::ReadFile;
using lensporttest::RunResult;
using lensporttest::ToolRunner;
using testsupport::ColourBounds;
using testsupport::FindColour;

namespace {

constexpr const char* kCameras = R"ini(
[camera]
model = "AB-1 (2)"
picture = 1024x768
frame_interval_ms = 10
[camera]
model = "RYE C-7 (Studio)"
frame_interval_ms = 10
)ini";

// Runs the tool from a program folder where the Olympus build is lmdhost.so.
class OlympusTool {
public:
    OlympusTool() : tool_(kCameras, "CAPDECK_RYEDLL_SCENARIO") {
        const fs::path bin = tool_.Root() + "/bin";
        fs::create_directories(bin);
        for (const char* file : {"lensport", "libcapdeck-platform.so", "libcapdeck-opencv1.so",
                                 "cxcore100.so", "cv100.so", "RyeDLL.so"})
            fs::copy_file(fs::path(CAPDECK_BIN_DIR) / file, bin / file);
        fs::copy_file(CAPDECK_BIN_DIR "/lmdhost-olympus.so", bin / "lmdhost.so");
        fs::create_directory_symlink(fs::path(CAPDECK_BIN_DIR) / ".." / "share",
                                     tool_.Root() + "/share");
    }
    RunResult Run(const std::vector<std::string>& args) const {
        return tool_.RunProgram(tool_.Root() + "/bin/lensport", args);
    }
    const ToolRunner& Runner() const { return tool_; }

private:
    ToolRunner tool_;
};

TEST(LensportOlympus, ListsTheCamerasFrom38250) {
    OlympusTool tool;
    const RunResult r = tool.Run({"cameras"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"* 38250\tAB-1 (2)", "  38251\tRYE C-7 (Studio)"}));
}

TEST(LensportOlympus, GetAndSetThroughTheDescriptionFile) {
    OlympusTool tool;
    RunResult r = tool.Run({"get", "MeteringMode"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Digital ESP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Spot"), std::string::npos) << r.out;
    r = tool.Run({"set", "MeteringMode", "Spot"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "MeteringMode = 0003\n");
    r = tool.Run({"set", "ExposureComp", "-1.0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ExposureComp = FFFD\n");
}

// Each run loads the library anew: numbering starts at 000001 every time.
TEST(LensportOlympus, CapturesStartAtOneInEveryRun) {
    OlympusTool tool;
    const std::string folder = tool.Runner().WorkFolder() + "/pictures";
    for (int run = 0; run < 2; ++run) {
        const RunResult r = tool.Run({"capture", "--count", "2", "--folder", "pictures", "--prefix",
                                      "R" + std::to_string(run) + "_"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        const std::string prefix = folder + "/R" + std::to_string(run) + "_";
        EXPECT_EQ(lines[0].rfind(prefix + "000001.jpg\t", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(prefix + "000002.jpg\t", 0), 0u) << lines[1];
        const QImage picture(QString::fromStdString(prefix + "000002.jpg"));
        EXPECT_EQ(picture.width(), 1024);
        EXPECT_EQ(picture.height(), 768);
    }
}

// The portrait's face in the 160 x 120 view (at (80, 60) in its white frame) gets its box
// and the crop box around it.
TEST(LensportOlympus, LiveViewFindsTheFaceInTheSmallView) {
    OlympusTool tool;
    const RunResult r = tool.Run({"liveview", "--frames", "4", "--face", "--output", "face.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage image(QString::fromStdString(tool.Runner().WorkFolder() + "/face.png"));
    ASSERT_GE(image.width(), 320);
    const QImage view = image.convertToFormat(QImage::Format_RGB32).copy(0, 0, 320, 240);
    const ColourBounds face = FindColour(view, qRgb(255, 255, 0));
    ASSERT_GT(face.count, 40) << "no face box";
    EXPECT_NEAR(face.left, 80 + 55, 8);
    EXPECT_NEAR(face.top, 60 + 21, 8);
    EXPECT_NEAR(face.right - face.left, 32, 8);
    const ColourBounds crop = FindColour(view, qRgb(0, 255, 0));
    ASSERT_GT(crop.count, 40) << "no crop box";
    EXPECT_LE(crop.left, face.left);
    EXPECT_GE(crop.right, face.right);
    EXPECT_EQ(view.pixel(10, 10), qRgb(255, 255, 255)) << "the white frame";
}

} // namespace
