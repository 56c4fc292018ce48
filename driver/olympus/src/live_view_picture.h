// The picture side of the live view: a 160 x 120 frame decoded, turned for a camera on
// its side, magnified as the camera's digital zoom would, optionally enlarged, and drawn
// with its white frame.
#pragma once

#include "lensport/preview.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>

namespace olympus {

inline constexpr int kFrameWidth = 160;
inline constexpr int kFrameHeight = 120;

using Picture = lensport::PreviewImage;

// Decodes a live-view JPEG into a zeroed 160 x 120 picture; false when the decoder
// rejects the frame.
bool DecodeLiveViewFrame(const std::uint8_t* data, std::size_t size, Picture* picture);

// 0 and 180 keep 160 x 120; 90 (clockwise) and -90 (counter-clockwise) give 120 x 160.
// Any other rotation copies the picture.
void RotateLiveView(const Picture& in, int rotation, Picture* out);

// The magnification the camera applies for a digital zoom code (1.0 for unknown codes).
double DigitalZoomFactor(int code);

struct SourceRect {
    int x0, y0, x1, y1;
};

// The centre rectangle a factor shows of a w x h picture.
SourceRect ZoomRect(int width, int height, double factor);

// Nearest-pixel resampling of a source rectangle to width x height.
void Resample(const Picture& in, const SourceRect& rect, int width, int height, Picture* out);

// Magnifies the centre of the picture in place as the zoom code says.
void EmulateDigitalZoom(Picture* picture, int zoomCode, Picture* scratch);

// Twice the size: 160 x 120 to 320 x 240, 120 x 160 to 180 x 240.
void EnlargeLiveView(const Picture& in, Picture* out);

// The smallest face the detector looks for in the picture: the framework's size on the
// large view, half of it on the half-size small view.
int SmallestFace(const Picture& picture);

// Draws the picture with its white frame: the small view centred in 320 x 240, or the
// large one at the left edge (portrait: between 70-pixel white bars).
void DrawSmallLiveView(HDC dc, const Picture& picture);
void DrawLargeLiveView(HDC dc, const Picture& picture);

} // namespace olympus
