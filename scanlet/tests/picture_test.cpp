// The picture side of the backend: the JPEG header (size and resolution), the preview
// size, the turn of Rasterkit's bottom-up BGR bitmap into top-down RGB lines, and the
// decode held against libjpeg.
#include "scanlet/picture.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// SOI, an optional JFIF segment, a baseline frame header of the given size.
Bytes Header(int width, int height, int units = -1, int density = 0) {
    Bytes b = {0xFF, 0xD8};
    // A non-negative units adds a JFIF APP0 of length 16, version 1.2, with the same density for X
    // and Y written high byte first.
    if (units >= 0) {
        const auto d = static_cast<std::uint8_t>(density);
        const auto dh = static_cast<std::uint8_t>(density >> 8);
        b.insert(b.end(), {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02,
                           static_cast<std::uint8_t>(units), dh, d, dh, d, 0x00, 0x00});
    }
    // SOF0 of length 17: precision 8, height and width big-endian, 3 components; a width of 3000
    // becomes 0x0B 0xB8.
    b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(height >> 8),
                       static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
                       static_cast<std::uint8_t>(width), 0x03});
    // Nine bytes fill the three component entries of 3 bytes each.
    b.insert(b.end(), 9, 0x11);
    return b;
}

// An Exif segment whose first directory holds XResolution (a rational) and
// ResolutionUnit, in either byte order.
Bytes Exif(bool little, std::uint32_t numerator, std::uint32_t denominator, std::uint16_t unit) {
    Bytes tiff;
    // Writes value in the given number of bytes, low byte first for Intel order and high byte
    // first for Motorola.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
            tiff.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    tiff = little ? Bytes{'I', 'I', 0x2A, 0} : Bytes{'M', 'M', 0, 0x2A};
    put(8, 4);                                        // first directory
    put(2, 2);                                        // two entries
    // Type 5 is a rational stored at offset 38: 8 header bytes, 2 for the entry count, 2 entries
    // of 12 and 4 for the next offset.
    put(0x011A, 2), put(5, 2), put(1, 4), put(38, 4); // XResolution at 38
    // Type 3 is a short, kept inside the entry and padded to 4 bytes with 0.
    put(0x0128, 2), put(3, 2), put(1, 4), put(unit, 2), put(0, 2);
    put(0, 4); // no next directory
    put(numerator, 4), put(denominator, 4);
    // The length counts its own 2 bytes, the 6 of the Exif identifier and the 46-byte TIFF block:
    // 54.
    const auto length = static_cast<std::uint8_t>(2 + 6 + tiff.size());
    tiff.insert(tiff.begin(), {0xFF, 0xE1, 0x00, length, 'E', 'x', 'i', 'f', 0, 0});
    return tiff;
}

// A picture whose header holds the segment before its frame header.
Bytes WithSegment(const Bytes& segment, const Bytes& picture) {
    // The segment goes right after the 2-byte SOI.
    Bytes b(picture.begin(), picture.begin() + 2);
    b.insert(b.end(), segment.begin(), segment.end());
    b.insert(b.end(), picture.begin() + 2, picture.end());
    return b;
}

TEST(JpegHeader, SizeAndResolution) {
    struct Case {
        const char* what;
        Bytes bytes;
        int width, height, xDpi;
    };
    Bytes filled = Header(5, 4, 1, 96);
    // Extra 0xFF bytes before a marker are fill and must be skipped.
    filled.insert(filled.begin() + 2, {0xFF, 0xFF}); // fill bytes before a marker
    Bytes farExif = Exif(true, 72, 1, 2);
    // Byte 14 is the low byte of the little-endian first-directory offset; 0xF0 makes it 240, past
    // the 46-byte TIFF block.
    farExif[14] = 0xF0; // the directory lies past the segment
    // Expected dpi: 118 per centimetre times 2.54 rounds to 300; 720/2 gives 360; units 0 gives
    // only an aspect, so 0; JFIF in inches beats Exif, but a JFIF aspect does not; a zero
    // denominator or an unknown unit leaves 0.
    const Case cases[] = {
        {"no JFIF", Header(3, 2), 3, 2, 0},
        {"inches", Header(3000, 2000, 1, 300), 3000, 2000, 300},
        {"centimetres", Header(16, 8, 2, 118), 16, 8, 300},
        {"aspect only", Header(16, 8, 0, 1), 16, 8, 0},
        {"fill bytes", filled, 5, 4, 96},
        {"Exif, Intel order", WithSegment(Exif(true, 180, 1, 2), Header(8, 6)), 8, 6, 180},
        {"Exif, Motorola order", WithSegment(Exif(false, 720, 2, 2), Header(8, 6)), 8, 6, 360},
        {"Exif in centimetres", WithSegment(Exif(true, 118, 1, 3), Header(8, 6)), 8, 6, 300},
        {"Exif directory out of reach", WithSegment(farExif, Header(8, 6)), 8, 6, 0},
        {"Exif before a JFIF aspect", WithSegment(Exif(true, 72, 1, 2), Header(8, 6, 0, 1)), 8, 6,
         72},
        {"JFIF inches win", WithSegment(Exif(true, 72, 1, 2), Header(8, 6, 1, 300)), 8, 6, 300},
        {"Exif zero denominator", WithSegment(Exif(true, 72, 0, 2), Header(8, 6)), 8, 6, 0},
        {"Exif unknown unit", WithSegment(Exif(true, 72, 1, 9), Header(8, 6)), 8, 6, 0},
    };
    for (const Case& c : cases) {
        const auto info = scanlet::ReadJpegInfo(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->width, c.width) << c.what;
        EXPECT_EQ(info->height, c.height) << c.what;
        EXPECT_EQ(info->xDpi, c.xDpi) << c.what;
    }
}

TEST(JpegHeader, RefusesWhatIsNoPicture) {
    // The frame header is 19 bytes; cutting 12 leaves its first 7, so the width is missing.
    const Bytes good = Header(3, 2, 1, 72);
    Bytes zeroWidth = Header(0, 2);
    // A segment length of 1 is below the 2 bytes of the length itself.
    Bytes shortLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01};
    // A length of 0x4000 reaches far past the 8 bytes given.
    Bytes longSegment = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E', 'x'};
    // A start of scan comes before any frame header gives the size.
    Bytes scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    // Bytes after SOI that are not a 0xFF marker.
    Bytes noMarker = {0xFF, 0xD8, 0x12, 0x34};
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"no start marker", Bytes(good.begin() + 2, good.end())},
        {"cut in the frame header", Bytes(good.begin(), good.end() - 12)},
        {"zero width", zeroWidth},
        {"segment length below 2", shortLength},
        {"segment past the end", longSegment},
        {"scan before the frame", scanFirst},
        {"bytes between segments", noMarker},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(scanlet::ReadJpegInfo(c.bytes.data(), c.bytes.size())) << c.what;
    // A null pointer is refused whatever size is given.
    EXPECT_FALSE(scanlet::ReadJpegInfo(nullptr, 10));
}

TEST(PreviewSize, FitsTheLongestSideAndNeverEnlarges) {
    using scanlet::Size;
    const struct {
        Size picture;
        int bound;
        Size fitted;
    } cases[] = {
        {{2272, 1704}, 640, {640, 480}}, {{1704, 2272}, 640, {480, 640}},
        {{320, 240}, 640, {320, 240}},   {{1000, 3}, 100, {100, 1}},
        {{0, 10}, 100, {0, 0}},          {{10, 10}, 0, {0, 0}},
    };
    // 1704·640/2272 gives 480; 3·100/1000 is 0.3, yet the short side stays 1; smaller pictures are
    // kept as they are; a zero side or a zero bound gives 0x0.
    for (const auto& c : cases)
        EXPECT_EQ(scanlet::FitInto(c.picture, c.bound), c.fitted)
            << c.picture.width << "x" << c.picture.height << " in " << c.bound;
}

TEST(Lines, BottomUpBgrRowsWithPaddingBecomeTopDownRgb) {
    // 2 x 2: each row 6 bytes padded to 8; the bottom row comes first.
    const Bytes bitmap = {
        1, 2, 3, 4,  5,  6,  0xEE, 0xEE, // bottom row: (3,2,1) (6,5,4)
        7, 8, 9, 10, 11, 12, 0xEE, 0xEE  // top row: (9,8,7) (12,11,10)
    };
    const Bytes expected = {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4};
    // The 0xEE padding is dropped, the top row comes first and each pixel's B and R are swapped.
    EXPECT_EQ(scanlet::BottomUpBgrToRgb(bitmap.data(), 2, 2), expected);
}

TEST(Decode, MatchesLibjpegAtThePicturesSize) {
    // Sides such as 17, 9, 5 and 31 are not multiples of 8, so partial blocks are covered.
    for (const auto& [w, h] : {std::pair{17, 9}, std::pair{64, 48}, std::pair{5, 31}}) {
        const Bytes jpeg = scanlettest::EncodeJpeg(w, h);
        const scanlettest::RgbImage reference = scanlettest::DecodeJpeg(jpeg);
        std::string why;
        const auto lines = scanlet::DecodeToRgb(jpeg, {w, h}, &why);
        ASSERT_TRUE(lines.has_value()) << why;
        EXPECT_LE(scanlettest::LargestDifference(*lines, reference.rgb), 2) << w << "x" << h;
    }
}

TEST(Decode, RefusesDamagedPicturesAndSizesTheConverterCannotTake) {
    const Bytes jpeg = scanlettest::EncodeJpeg(16, 16);
    // A third of the file is kept, cutting into the compressed data.
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 3));
    const struct {
        const char* what;
        Bytes bytes;
        scanlet::Size size;
    } cases[] = {
        {"no bytes", {}, {16, 16}},
        {"cut short", cut, {16, 16}},
        {"text", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, {16, 16}},
        {"zero size", jpeg, {0, 16}},
        {"too wide", jpeg, {70000, 1}},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(scanlet::DecodeToRgb(c.bytes, c.size, &why)) << c.what;
        // Every refusal also gives a reason.
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

} // namespace
