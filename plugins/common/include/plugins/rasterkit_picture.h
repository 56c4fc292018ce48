// A picture file decoded and scaled by Rasterkit into an image of its own.
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace plugins {

// The JPEG file at path, scaled to size; nothing when it cannot be read or decoded.
std::optional<QImage> DecodePicture(const std::string& path, QSize size);

} // namespace plugins
