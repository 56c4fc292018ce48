// Live-view frames of other sizes fitted whole into the 320 x 240 view.
#include "gp_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG of one colour with a white border column on the left and right edges.
Bytes Frame(int width, int height) {
    gphoto::RgbPicture picture{width, height, {}, 1};
    picture.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            const bool edge = x < width / 20 || x >= width - width / 20;
            p[0] = edge ? 255 : 200;
            p[1] = edge ? 255 : 0;
            p[2] = edge ? 255 : 0;
        }
    }
    return gphoto::EncodeJpeg(picture, 90);
}

const std::uint8_t* At(const gphoto::RgbPicture& p, int x, int y) {
    return &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 3];
}

bool White(const std::uint8_t* p) {
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

TEST(GphotoFrame, AFrameOfTheViewSizeIsKeptAsItIs) {
    const Bytes frame = Frame(320, 240);
    EXPECT_EQ(gphoto::FitPreviewFrame(frame.data(), frame.size()), frame);
}

// The white edge columns of every frame survive: the frame is scaled, never cut.
TEST(GphotoFrame, OtherSizesAreScaledWholeIntoTheView) {
    struct Case {
        int width, height;
        int left, right; // where the picture lies in the view
    };
    const Case cases[] = {{640, 480, 0, 319},
                          {1024, 576, 0, 319},
                          {160, 120, 0, 319},
                          {240, 240, 40, 279},
                          {1920, 1080, 0, 319}};
    for (const Case& c : cases) {
        const Bytes frame = Frame(c.width, c.height);
        const Bytes fitted = gphoto::FitPreviewFrame(frame.data(), frame.size());
        const auto view = gphoto::DecodeJpeg(fitted.data(), fitted.size());
        ASSERT_TRUE(view.has_value()) << c.width;
        ASSERT_EQ(view->width, 320) << c.width;
        ASSERT_EQ(view->height, 240) << c.width;
        EXPECT_TRUE(White(At(*view, c.left + 1, 120))) << c.width << "x" << c.height;
        EXPECT_TRUE(White(At(*view, c.right - 1, 120))) << c.width << "x" << c.height;
        EXPECT_FALSE(White(At(*view, 160, 120))) << c.width << "x" << c.height;
    }
}

TEST(GphotoFrame, WhatIsNoJpegGivesNoFrame) {
    const Bytes cases[] = {
        {}, {0xFF, 0xD8}, {0x00, 0x01, 0x02, 0x03}, {0xFF, 0xD8, 0xFF, 0xD9, 0, 0}};
    for (const Bytes& c : cases)
        EXPECT_TRUE(gphoto::FitPreviewFrame(c.data(), c.size()).empty());
}

} // namespace
