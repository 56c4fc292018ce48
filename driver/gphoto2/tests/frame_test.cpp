// Live-view frames of other sizes fitted whole into the 320 x 240 view.
#include "gp_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG of one colour with a white border column on the left and right edges.
Bytes Frame(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const bool edge = x < width / 20 || x >= width - width / 20;
            p[0] = edge ? 255 : 200;
            p[1] = edge ? 255 : 0;
            p[2] = edge ? 255 : 0;
        }
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* At(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

Decoded Decode(const Bytes& jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Decoded d{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &d.rgb[static_cast<std::size_t>(info.output_scanline) * d.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return d;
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
        const Decoded view = Decode(gphoto::FitPreviewFrame(frame.data(), frame.size()));
        ASSERT_EQ(view.width, 320) << c.width;
        ASSERT_EQ(view.height, 240) << c.width;
        EXPECT_TRUE(White(view.At(c.left + 1, 120))) << c.width << "x" << c.height;
        EXPECT_TRUE(White(view.At(c.right - 1, 120))) << c.width << "x" << c.height;
        EXPECT_FALSE(White(view.At(160, 120))) << c.width << "x" << c.height;
    }
}

TEST(GphotoFrame, WhatIsNoJpegGivesNoFrame) {
    const Bytes cases[] = {
        {}, {0xFF, 0xD8}, {0x00, 0x01, 0x02, 0x03}, {0xFF, 0xD8, 0xFF, 0xD9, 0, 0}};
    for (const Bytes& c : cases)
        EXPECT_TRUE(gphoto::FitPreviewFrame(c.data(), c.size()).empty());
}

} // namespace
