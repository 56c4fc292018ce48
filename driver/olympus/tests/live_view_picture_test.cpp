// The live-view picture steps on their own: decoding, the turns, the zoom emulation and
// the enlargement, pixel by pixel.
#include "live_view_picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace olympus {
namespace {

// Every pixel tells where it came from: blue = column, green = row, red = a tag.
Picture Numbered(int width, int height) {
    // Coordinates stay below 256 in every input used here (at most 160), so a byte holds them
    // exactly and any output pixel can be traced back to its source.
    Picture p;
    p.Reset(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p.Pixel(x, y);
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = 7;
        }
    return p;
}

struct Origin {
    int x, y;
};

Origin From(const Picture& p, int x, int y) {
    return {p.Pixel(x, y)[0], p.Pixel(x, y)[1]};
}

TEST(OlympusLiveViewPicture, TurnsMoveEveryPixelWhereItBelongs) {
    const Picture in = Numbered(kFrameWidth, kFrameHeight);
    const struct {
        int rotation;
        int width, height;
        // Each case maps every output position back to the input pixel it must hold.
        Origin (*source)(int r, int c); // input (column, row) of output (row r, column c)
    } cases[] = {
        {0, 160, 120,
         [](int r, int c) {
             return Origin{c, r};
         }},
        {180, 160, 120,
         [](int r, int c) {
             return Origin{159 - c, 119 - r};
         }},
        {-90, 120, 160,
         [](int r, int c) {
             // For -90, output row r, column c takes input column 159 - r, row c; for example
             // output (0, 0) takes input (159, 0).
             return Origin{159 - r, c};
         }},
        {90, 120, 160,
         [](int r, int c) {
             return Origin{r, 119 - c};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        Picture out;
        RotateLiveView(in, c.rotation, &out);
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        // ASSERT stops at the first wrong pixel instead of reporting thousands of them.
        for (int r = 0; r < out.height; ++r)
            for (int col = 0; col < out.width; ++col) {
                const Origin want = c.source(r, col);
                const Origin got = From(out, col, r);
                ASSERT_EQ(got.x, want.x) << r << "," << col;
                ASSERT_EQ(got.y, want.y) << r << "," << col;
            }
    }
    // Spot checks that pin down the direction of each quarter turn in words.
    Picture out;
    RotateLiveView(in, -90, &out);
    EXPECT_EQ(From(out, 0, 0).x, 159) << "the top-right pixel comes to the top left";
    EXPECT_EQ(From(out, 0, 0).y, 0);
    RotateLiveView(in, 90, &out);
    EXPECT_EQ(From(out, 119, 0).x, 0) << "the top-left pixel goes to the top right";
    EXPECT_EQ(From(out, 119, 0).y, 0);
}

TEST(OlympusLiveViewPicture, ZoomCodesAndTheirRectangles) {
    const struct {
        int code;
        double factor;
    } factors[] = {{0x008, 2.0}, {0x208, 1.5}, {0x308, 1.26}, {0x408, 2.5}, {0x508, 1.71},
                   {0x608, 2.1}, {0x708, 2.7}, {0x108, 1.0},  {0, 1.0},     {-1, 1.0}};
    // Exact comparison: each code must yield exactly these doubles. 0x108, 0 and -1 give 1.0 like
    // any code the table does not list.
    for (const auto& f : factors)
        EXPECT_EQ(DigitalZoomFactor(f.code), f.factor) << f.code;
    // Factor 2 keeps the centred half: 80 by 60 pixels starting at (40, 30).
    const SourceRect twice = ZoomRect(160, 120, 2.0);
    EXPECT_EQ((std::vector<int>{twice.x0, twice.y0, twice.x1, twice.y1}),
              (std::vector<int>{40, 30, 120, 90}));
    // 160 / 1.26 = 126.98 and 120 / 1.26 = 95.24 come out as 126 and 95 pixels, centred at offsets
    // 17 and 12.
    const SourceRect r126 = ZoomRect(160, 120, 1.26);
    EXPECT_EQ((std::vector<int>{r126.x0, r126.y0, r126.x1 - r126.x0, r126.y1 - r126.y0}),
              (std::vector<int>{17, 12, 126, 95}));
}

TEST(OlympusLiveViewPicture, DoubleZoomRepeatsEachCentrePixelTwice) {
    Picture p = Numbered(kFrameWidth, kFrameHeight);
    Picture scratch;
    // The picture keeps its 160 x 120 size; output x takes source column 40 + x / 2, so each
    // centre pixel appears twice in both directions.
    EmulateDigitalZoom(&p, 0x008, &scratch);
    ASSERT_EQ(p.width, 160);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(From(p, x, y).x, 40 + x / 2);
            ASSERT_EQ(From(p, x, y).y, 30 + y / 2);
        }
    Picture same = Numbered(kFrameWidth, kFrameHeight);
    // 0x123 is not a zoom code, so the picture must come back unchanged.
    EmulateDigitalZoom(&same, 0x123, &scratch);
    EXPECT_EQ(same.pixels, Numbered(kFrameWidth, kFrameHeight).pixels);
}

TEST(OlympusLiveViewPicture, EnlargementDoublesBothShapes) {
    // The landscape frame doubles to 320 x 240. The portrait frame is also brought to height 240,
    // which widens 120 to 180, a factor of 1.5.
    const struct { int w, h, bigW, bigH; } cases[] = {{160, 120, 320, 240}, {120, 160, 180, 240}};
    for (const auto& c : cases) {
        const Picture in = Numbered(c.w, c.h);
        Picture out;
        EnlargeLiveView(in, &out);
        ASSERT_EQ(out.width, c.bigW);
        ASSERT_EQ(out.height, c.bigH);
        EXPECT_EQ(From(out, c.bigW - 1, c.bigH - 1).x, c.w - 1);
        EXPECT_EQ(From(out, c.bigW - 1, c.bigH - 1).y, c.h - 1);
        // Sampling truncates: 3 × 160 / 320 = 1.5 gives column 1, and 3 × 120 / 180 = 2 gives
        // column 2.
        EXPECT_EQ(From(out, 3, 3).x, static_cast<int>(3.0 * c.w / c.bigW));
    }
}

TEST(OlympusLiveViewPicture, PortraitFrameDecodesAndBrokenFramesAreRefused) {
    std::ifstream in(CAPDECK_SOURCE_DIR "/sdk/ryedll/data/face-160x120.jpg", std::ios::binary);
    const std::vector<std::uint8_t> jpeg{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(jpeg.empty());
    Picture p;
    ASSERT_TRUE(DecodeLiveViewFrame(jpeg.data(), jpeg.size(), &p));
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 120);
    // A non-zero sum shows the decoder actually wrote pixels, not just the size.
    long sum = 0;
    for (std::uint8_t v : p.pixels)
        sum += v;
    EXPECT_GT(sum, 0);
    // A truncated header of 40 bytes and a run of non-JPEG bytes must both be refused.
    const std::vector<std::uint8_t> half(jpeg.begin(), jpeg.begin() + 40);
    const std::vector<std::uint8_t> garbage(2000, 0x5A);
    for (const auto* bad : {&half, &garbage})
        EXPECT_FALSE(DecodeLiveViewFrame(bad->data(), bad->size(), &p));
}

} // namespace
} // namespace olympus
