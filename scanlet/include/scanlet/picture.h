// The picture a scanning program receives: the handed JPEG file's header read for its
// size and resolution, the file decoded by Rasterkit and turned into the top-down RGB
// lines SANE delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scanlet {

// What a JPEG file's header says. Resolutions are in dots per inch: the JFIF density in
// inches or centimetres, else the Exif resolution (cameras write that one); 0 when the
// file names neither.
struct JpegInfo {
    int width = 0;
    int height = 0;
    int xDpi = 0;
    int yDpi = 0;
};

// The resolution reported for pictures that carry none.
inline constexpr int kDefaultDpi = 72;
// Enough of a file's start for ReadJpegInfo of a camera picture (thumbnails included).
inline constexpr std::size_t kHeaderBytes = 256 * 1024;

// Reads the markers up to the frame header; nothing when the bytes are no JPEG file or
// end before the frame header.
std::optional<JpegInfo> ReadJpegInfo(const std::uint8_t* data, std::size_t size);

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The picture fitted into a square of side bound (never enlarged, aspect kept, each
// side at least 1 pixel).
Size FitInto(Size picture, int bound);

// Rasterkit's bitmap (bottom-up rows of blue, green, red, each padded to 4 bytes) as
// top-down rows of red, green, blue without padding.
std::vector<std::uint8_t> BottomUpBgrToRgb(const std::uint8_t* bits, int width, int height);

// The JPEG file decoded at size; nothing (and why) when Rasterkit refuses it.
std::optional<std::vector<std::uint8_t>> DecodeToRgb(const std::vector<std::uint8_t>& jpeg,
                                                     Size size, std::string* why);

// A handed picture made ready for a scan.
struct Frame {
    Size picture;                    // as the file has it
    Size size;                       // as delivered
    int dpi = kDefaultDpi;           // the picture's resolution
    std::vector<std::uint8_t> lines; // size.height rows of size.width RGB pixels
};

// The handed JPEG file at its own size, or fitted into previewBound (0: full size);
// nothing (and why) when it is no picture the converter reads.
std::optional<Frame> ConvertPicture(const std::vector<std::uint8_t>& jpeg, int previewBound,
                                    std::string* why);

} // namespace scanlet
