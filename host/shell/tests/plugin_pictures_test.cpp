// Reading a picture's size from its JPEG header, and decoding it with Rasterkit, as the
// panels do: well-formed files, comments before the frame header, damaged files.
#include "plugins/rasterkit_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Reads the fixture picture whole in binary mode; a missing file gives an empty string, which the
// size check in the test rejects.
std::string Fixture() {
    std::ifstream in(std::string(CAPDECK_FIXTURES_DIR) + "/face-320x240.jpg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// mkstemp replaces the XXXXXX in place and creates the file; the descriptor is closed, the file is
// rewritten through a stream, and the caller removes it.
std::string WriteTemp(const std::string& bytes) {
    char pattern[] = "/tmp/plugin-picture-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    std::ofstream(pattern, std::ios::binary) << bytes;
    return pattern;
}

// A comment segment of n bytes put right after the start marker.
std::string WithComment(const std::string& jpeg, std::size_t n) {
    // The length field counts its own two bytes plus the payload, high byte first: for n = 60000
    // it is 60002, written as 0xEA and 0x62.
    std::string segment = "\xFF\xFE";
    segment += static_cast<char>((n + 2) >> 8);
    segment += static_cast<char>((n + 2) & 0xFF);
    segment += std::string(n, 'c');
    // Inserted after the two-byte start marker, so the frame header moves about 60 KB further in.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(PluginPictures, SizeFromTheHeaderAndDecoding) {
    const std::string jpeg = Fixture();
    ASSERT_GT(jpeg.size(), 100u);
    const struct {
        const char* what;
        std::string bytes;
        bool readable;
    } cases[] = {
        {"plain", jpeg, true},
        {"comment first", WithComment(jpeg, 60000), true},
        {"cut in the header", jpeg.substr(0, 40), false},
        {"no start marker", jpeg.substr(2), false},
        {"not a picture", std::string(500, 'x'), false},
        {"empty", "", false},
    };
    // Readable cases must give 320 x 240 from the header and decode at the requested 160 x 120;
    // the others must fail both calls.
    for (const auto& c : cases) {
        const std::string path = WriteTemp(c.bytes);
        const auto size = plugins::JpegSize(path);
        EXPECT_EQ(size.has_value(), c.readable) << c.what;
        if (c.readable) {
            EXPECT_EQ(*size, QSize(320, 240)) << c.what;
            const auto image = plugins::DecodePicture(path, QSize(160, 120));
            ASSERT_TRUE(image) << c.what;
            EXPECT_EQ(image->size(), QSize(160, 120));
        } else {
            EXPECT_FALSE(plugins::DecodePicture(path, QSize(160, 120))) << c.what;
        }
        std::remove(path.c_str());
    }
}

} // namespace
