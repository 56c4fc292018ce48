#include "plugins/rasterkit_picture.h"

#include "Rasterkit.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace plugins {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rasterkit's bitmap: bottom-up rows of blue, green, red, each padded to 4 bytes.
QImage FromBitmap(const std::uint8_t* bits, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    const int stride = (width * 3 + 3) & ~3;
    for (int y = 0; y < height; ++y) {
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

} // namespace

std::optional<QImage> DecodePicture(const std::string& path, QSize size) {
    const std::vector<std::uint8_t> data = ReadFile(path);
    if (data.empty() || !size.isValid() || size.isEmpty()) return std::nullopt;
    std::int32_t bytes = 0;
    const std::uint8_t* bits =
        GetConvertedImage(data.data(), static_cast<std::int32_t>(data.size()), &bytes, 0,
                          size.width(), size.height());
    if (bits == nullptr) return std::nullopt;
    QImage image = FromBitmap(bits, size.width(), size.height());
    // The library keeps its picture until told otherwise.
    ClearResources();
    return image;
}

} // namespace plugins
