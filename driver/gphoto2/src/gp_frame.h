// Live-view frames come in whatever size the camera sends; the viewfinder paints a
// 320 x 240 picture. A frame of another size is scaled whole into that box (bars where
// the shapes differ), never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gphoto {

inline constexpr int kViewWidth = 320;
inline constexpr int kViewHeight = 240;

// The frame as a JPEG of the view size: the frame itself when it has that size already,
// empty when it is no JPEG that decodes.
std::vector<std::uint8_t> FitPreviewFrame(const std::uint8_t* data, std::size_t size);

} // namespace gphoto
