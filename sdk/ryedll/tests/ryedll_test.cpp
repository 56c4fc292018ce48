// The simulated RyeDLL through its exports: cameras, live view, pictures, faults.
#include "ryedll/ryedll.h"
#include "ryedll/ryedll_control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

// Left at 0 x 0 when jpeg_read_header does not report JPEG_HEADER_OK, so a size check fails on
// bytes that are not a JPEG.
struct Size {
    int width = 0;
    int height = 0;
};

// The picture size libjpeg reads from the header.
Size JpegSize(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    Size size;
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK)
        size = {static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
    // Reached whether or not the header was read, so the decompressor is released on both paths.
    jpeg_destroy_decompress(&cinfo);
    return size;
}

class RyeDllTest : public ::testing::Test {
protected:
    // Each test starts from the simulator's built-in state, and the tests below rely on it: one
    // camera, its model name, its defaults.
    void SetUp() override { ASSERT_EQ(RYESIM_Reset(), 0); }
    void Load(const char* text) {
        // Streams the simulator's error text so a refused scenario shows why it failed.
        ASSERT_EQ(RYESIM_LoadScenarioText(text), 0) << RYESIM_LastError();
    }
};

TEST_F(RyeDllTest, BuiltInCameraHasAModelNameWithBlanksAndBrackets) {
    // Only index 0 exists, so index 1 yields nullptr and Connect(1) fails.
    EXPECT_EQ(GetPropCameraCount(), 1);
    EXPECT_STREQ(GetPropConnectCamera(0), "RYE C-7 (Studio)");
    EXPECT_EQ(GetPropConnectCamera(1), nullptr);
    EXPECT_EQ(Connect(0), RYE_OK);
    EXPECT_NE(Connect(1), RYE_OK);
}

TEST_F(RyeDllTest, LiveViewIsA160x120Jpeg) {
    ASSERT_EQ(Preview(0, 0, 0, 0), RYE_OK);
    // Current picture 0 is the live frame, so GetPropPicSize reports the frame's size and
    // GetPreview returns the number of bytes it wrote.
    ASSERT_EQ(SetPropCurrentPicture(0, 0), RYE_OK);
    const int size = GetPropPicSize(0);
    ASSERT_GT(size, 0);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(size));
    ASSERT_EQ(GetPreview(0, size, frame.data(), 0, 0), size);
    const Size s = JpegSize(frame);
    EXPECT_EQ(s.width, 160);
    EXPECT_EQ(s.height, 120);
    // The single GetPreview above counts as one delivered frame.
    EXPECT_EQ(RYESIM_FramesDelivered(0), 1u);
}

TEST_F(RyeDllTest, CapturedPicturesAreStoredTransferredInBlocksAndErased) {
    // The scenario stores one picture, so after Capture there are 2 and the new one sits at
    // position count; picture_bytes 3000000 makes its size at least that.
    Load("[camera]\nmodel = \"AB-1 (2)\"\npicture = 1600x1200\npicture_bytes = 3000000\npictures = "
         "1\n");
    ASSERT_EQ(Capture(0, 0, 0, 0), RYE_OK);
    const int count = GetPropPicCount(0);
    ASSERT_EQ(count, 2);
    SetPropCurrentPicture(0, count);
    const int size = GetPropPicSize(0);
    ASSERT_GE(size, 3000000);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(size));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    // A captureless lambda converts to the plain callback type; the context pointer carries the
    // calls vector and each call records the two counters.
    const auto progress = [](int, const std::uint32_t* counters, void* context) {
        static_cast<decltype(calls)*>(context)->push_back({counters[0], counters[1]});
        return 0;
    };
    ASSERT_EQ(GetPicture(0, size, picture.data(), progress, &calls), RYE_OK);
    // For 3000000 bytes, more than 10 calls shows that the data arrives in blocks; the last call
    // reports both counters at the full size.
    ASSERT_GT(calls.size(), 10u);
    EXPECT_EQ(calls.back().first, static_cast<std::uint32_t>(size));
    EXPECT_EQ(calls.back().second, static_cast<std::uint32_t>(size));
    // A null buffer asks only for the size; the second call then fills the buffer.
    std::vector<std::uint8_t> last(RYESIM_GetLastCapture(nullptr, 0));
    RYESIM_GetLastCapture(last.data(), last.size());
    EXPECT_EQ(picture, last);
    EXPECT_EQ(JpegSize(picture).width, 1600);
    ASSERT_EQ(ErasePicture(0), RYE_OK);
    EXPECT_EQ(GetPropPicCount(0), 1);
}

TEST_F(RyeDllTest, FaultsForTests) {
    // The next two GetPreview calls fail with RYE_ERR_FRAME and the third delivers; an expected 0
    // only asks for a positive byte count.
    RYESIM_FailFrames(2);
    std::uint8_t buffer[65536];
    for (int expected : {RYE_ERR_FRAME, RYE_ERR_FRAME, 0}) {
        Preview(0, 0, 0, 0);
        SetPropCurrentPicture(0, 0);
        const int result = GetPreview(0, GetPropPicSize(0), buffer, 0, 0);
        if (expected < 0)
            EXPECT_EQ(result, expected);
        else
            EXPECT_GT(result, 0);
    }
    // While camera 0 is offline it is not counted, cannot connect and reads give
    // RYE_ERR_NO_CAMERA; going back online makes Connect succeed again.
    ASSERT_EQ(RYESIM_SetOnline(0, 0), 0);
    EXPECT_NE(Connect(0), RYE_OK);
    EXPECT_EQ(GetPropPicSize(0), RYE_ERR_NO_CAMERA);
    EXPECT_EQ(GetPropCameraCount(), 0);
    ASSERT_EQ(RYESIM_SetOnline(0, 1), 0);
    EXPECT_EQ(Connect(0), RYE_OK);

    Capture(0, 0, 0, 0);
    SetPropCurrentPicture(0, GetPropPicCount(0));
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(GetPropPicSize(0)));
    // The failed transfer returns RYE_ERR_TRANSFER, and the camera is still expected to hold 1
    // picture afterwards.
    RYESIM_FailNextTransfer();
    EXPECT_EQ(GetPicture(0, static_cast<int>(picture.size()), picture.data(), nullptr, nullptr),
              RYE_ERR_TRANSFER);
    EXPECT_EQ(RYESIM_PictureCount(0), 1);
}

TEST_F(RyeDllTest, PropertiesAndTheExposureTriple) {
    // The exposure triple takes hex values: 0x10 reads back as 16 and 0x00000040 as 64.
    Load("[camera]\nMetering = 3\nexposure = 3, 0x10, 0x00000040\n");
    EXPECT_EQ(GetPropMetering(0), 3);
    SetPropMetering(0, 5);
    EXPECT_EQ(RYESIM_GetProperty(0, "Metering"), 5);
    int mode = 0, av = 0, tv = 0;
    ASSERT_EQ(GetExposureProp3(0, &mode, &av, &tv), RYE_OK);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(av, 16);
    EXPECT_EQ(tv, 64);
    // The third value of the triple is stored as the Tv property.
    SetExposureProp3(0, 4, 1, 2);
    EXPECT_EQ(RYESIM_GetProperty(0, "Tv"), 2);
    SetLcdMode(0, 2);
    EXPECT_EQ(RYESIM_GetProperty(0, "LcdMode"), 2);
    // A null buffer returns the history length; one extra byte leaves room for the terminator.
    // Each call is logged as its name and arguments on a line of its own.
    std::string history(RYESIM_GetCallHistory(nullptr, 0) + 1, '\0');
    RYESIM_GetCallHistory(history.data(), history.size());
    EXPECT_NE(history.find("SetPropMetering 0 5\n"), std::string::npos);
    EXPECT_NE(history.find("SetExposureProp3 0 4 1 2\n"), std::string::npos);
}

} // namespace
