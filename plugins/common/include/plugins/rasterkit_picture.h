// A picture file decoded and scaled by Rasterkit into an image of its own.
#pragma once

#include <QImage>

#include <istream>
#include <optional>
#include <string>

namespace plugins {

// The picture size a JPEG file's frame header gives, read without decoding it (the
// segments before it, comments of any length included, are skipped, not read).
std::optional<QSize> JpegSize(const std::string& path);
std::optional<QSize> JpegSize(std::istream& in);

// The JPEG file at path, scaled to size; nothing when it cannot be read or decoded.
std::optional<QImage> DecodePicture(const std::string& path, QSize size);

} // namespace plugins
