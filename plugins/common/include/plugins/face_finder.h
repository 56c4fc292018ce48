// The face in a picture, found the way the live view finds it (the data folder's face
// cascade on a copy of live-view size).
#pragma once

#include <QImage>
#include <QRect>

#include <optional>

namespace plugins {

// The largest face, in the picture's pixels; nothing without a face or a cascade.
std::optional<QRect> FindFace(const QImage& picture);

} // namespace plugins
