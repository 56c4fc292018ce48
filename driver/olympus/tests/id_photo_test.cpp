// The ID-photo step on the small live view: the portrait's face is found in the 160 x 120
// picture, and the detector runs on every N-th frame only.
#include "lensport/face_library.h"
#include "live_view_picture.h"
#include "platform/module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace olympus {
namespace {

class OlympusIdPhotoTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolderForTests(CAPDECK_BIN_DIR "/");
        ASSERT_TRUE(lensport::LoadFaceDetectionLibraries("/nowhere/Capdeck.ini"));
        lensport::LoadCascadeFromFolder(CAPDECK_BIN_DIR "/../share/Quorvel/Lumetta Capture");
        images_.Create();
        ASSERT_NE(images_.Landscape(), nullptr);
        std::ifstream in(CAPDECK_SOURCE_DIR "/sdk/ryedll/data/face-160x120.jpg", std::ios::binary);
        const std::vector<std::uint8_t> jpeg{std::istreambuf_iterator<char>(in), {}};
        ASSERT_TRUE(DecodeLiveViewFrame(jpeg.data(), jpeg.size(), &frame_));
        settings_.idPhoto = true;
        settings_.faceDetect = true;
    }
    // One frame through the step; the picture is drawn on, so each frame is a fresh copy.
    bool Process() {
        Picture picture = frame_;
        const lensport::BgrPicture bgr{picture.pixels.data(), picture.width, picture.height,
                                       static_cast<std::size_t>(picture.width) * 3};
        return processor_.ProcessFrame(bgr, images_.Landscape(), 320, 240, settings_,
                                       SmallestFace(picture));
    }

    lensport::DetectorImages images_{{kFrameWidth, kFrameHeight}, {kFrameHeight, kFrameWidth}};
    Picture frame_;
    lensport::PreviewSettings settings_;
    lensport::IdPhotoProcessor processor_;
};

TEST_F(OlympusIdPhotoTest, FaceIsFoundInTheSmallPicture) {
    ASSERT_TRUE(Process());
    const auto face = processor_.LastFace();
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(SmallestFace(frame_), 20);
    EXPECT_GE(face->width, 20);
    EXPECT_LE(face->x + face->width, 160);
    EXPECT_LE(face->y + face->height, 120);
}

TEST_F(OlympusIdPhotoTest, DetectorRunsOnFramesOneSixAndEleven) {
    settings_.frames = 5;
    std::vector<std::uint64_t> runs;
    for (int frame = 1; frame <= 11; ++frame) {
        ASSERT_TRUE(Process());
        runs.push_back(processor_.DetectionRuns());
    }
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
}

} // namespace
} // namespace olympus
