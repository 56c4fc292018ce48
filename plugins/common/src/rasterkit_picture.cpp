/*
 * Reads JPEG files for the panels. JpegSize walks the marker segments up to the first
 * start-of-frame header and takes the dimensions from it without decoding. DecodePicture reads the
 * whole file into memory, has Rasterkit decode and scale it to the requested size, and turns the
 * library's bottom-up BGR bitmap into a top-down RGB QImage, copying it out before the library's
 * resources are cleared.
 */
#include "plugins/rasterkit_picture.h"

#include "Rasterkit.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace plugins {
namespace {

// Rasterkit takes at most this many bytes in one call.
constexpr std::uintmax_t kMaxFileBytes = 0x7FFFFFFF;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Unreadable, empty and oversized files all give an empty vector, which DecodePicture takes as
    // failure.
    if (ec || size == 0 || size > kMaxFileBytes) return {};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
        return {};
    return data;
}

// Rasterkit's bitmap: bottom-up rows of blue, green, red, each padded to 4 bytes.
QImage FromBitmap(const std::uint8_t* bits, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16.
    const int stride = (width * 3 + 3) & ~3;
    for (int y = 0; y < height; ++y) {
        // The bitmap's last row is the picture's first row.
        const std::uint8_t* row = bits + static_cast<std::size_t>(height - 1 - y) * stride;
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return image;
}

int Byte(std::istream& in) {
    const int c = in.get();
    return c == std::char_traits<char>::eof() ? -1 : c;
}

int Word(std::istream& in) {
    const int high = Byte(in);
    const int low = Byte(in);
    // Big-endian, as JPEG stores its lengths and sizes; -1 when either byte is missing.
    return high < 0 || low < 0 ? -1 : (high << 8) | low;
}

// Start-of-frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool FrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

std::optional<QSize> JpegSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return JpegSize(in);
}

std::optional<QSize> JpegSize(std::istream& in) {
    // A JPEG starts with the start-of-image marker FF D8.
    if (Word(in) != 0xFFD8) return std::nullopt;
    while (in) {
        int marker = Byte(in);
        if (marker != 0xFF) return std::nullopt;
        while (marker == 0xFF)
            marker = Byte(in); // fill bytes
        // End of image or start of scan before any frame header means there is no size; -1 is a
        // failed read.
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        // TEM and the restart markers stand alone, with no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        const int length = Word(in);
        // The length counts its own two bytes, so below 2 is malformed; the seek skips the
        // remaining length - 2.
        if (length < 2) return std::nullopt;
        if (FrameMarker(marker)) {
            Byte(in); // precision
            // Height comes before width: 01 E0 02 80 gives 640 x 480.
            const int height = Word(in);
            const int width = Word(in);
            if (height <= 0 || width <= 0) return std::nullopt;
            return QSize(width, height);
        }
        in.seekg(length - 2, std::ios::cur);
    }
    return std::nullopt;
}

std::optional<QImage> DecodePicture(const std::string& path, QSize size) {
    const std::vector<std::uint8_t> data = ReadFile(path);
    if (data.empty() || !size.isValid() || size.isEmpty()) return std::nullopt;
    std::int32_t bytes = 0;
    const std::uint8_t* bits =
        GetConvertedImage(data.data(), static_cast<std::int32_t>(data.size()), &bytes, 0,
                          size.width(), size.height());
    if (bits == nullptr) return std::nullopt;
    // FromBitmap copies the pixels, so the image stays valid after ClearResources.
    QImage image = FromBitmap(bits, size.width(), size.height());
    // The library keeps its picture until told otherwise.
    ClearResources();
    return image;
}

} // namespace plugins
