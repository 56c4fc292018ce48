// Live-view frames come in whatever size the camera sends; the viewfinder paints a
// 320 x 240 picture. A frame of another size is scaled whole into that box (bars where
// the shapes differ), never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gphoto {

inline constexpr int kViewWidth = 320;
inline constexpr int kViewHeight = 240;

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // red, green, blue; packed rows
    int reduction = 1;                // the JPEG's own size over this one's
};

// Decodes a JPEG. With a box, at the smallest libjpeg scale that still covers it. Empty
// for what doesn't decode or claims a side over 8192.
std::optional<RgbPicture> DecodeJpeg(const std::uint8_t* data, std::size_t size, int boxWidth = 0,
                                     int boxHeight = 0);
// Baseline JPEG of the picture; empty when it can't be made.
std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, int quality);

// The frame as a JPEG of the view size: the frame itself when it has that size already,
// empty when it is no JPEG that decodes.
std::vector<std::uint8_t> FitPreviewFrame(const std::uint8_t* data, std::size_t size);

} // namespace gphoto
