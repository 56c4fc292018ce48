/*
 * Turns a live-view frame into what is drawn. The frame is decoded at 160 x 120 and turned into a
 * second picture. The centre is then cropped and resampled to match the camera's digital zoom,
 * going through a scratch picture that is swapped back. The result is optionally stretched for the
 * large view and drawn with white bars around it. Every size change goes through Resample, a
 * nearest-pixel copy at 3 bytes per pixel.
 */
#include "live_view_picture.h"

#include "lensport/face_detector.h"
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>

namespace olympus {
namespace {

struct ZoomStep {
    int code;
    double factor;
};

// Maps each digital zoom code to its magnification; DigitalZoomFactor treats any code not listed
// here as no zoom.
constexpr ZoomStep kZoomSteps[] = {{0x008, 2.0},  {0x208, 1.5}, {0x308, 1.26}, {0x408, 2.5},
                                   {0x508, 1.71}, {0x608, 2.1}, {0x708, 2.7}};

// The drawing area of the small view, and the height of the large one; the small landscape frame
// sits at (80, 60), centred in it.
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;

// A square picture counts as landscape.
bool Portrait(const Picture& picture) {
    return picture.width < picture.height;
}

} // namespace

bool DecodeLiveViewFrame(const std::uint8_t* data, std::size_t size, Picture* picture) {
    return lensport::DecodePreviewFrame(data, size, kFrameWidth, kFrameHeight, picture);
}

// Each output pixel (c, r) reads the source pixel it came from; a rotation of 0 takes the default
// branch and copies.
void RotateLiveView(const Picture& in, int rotation, Picture* out) {
    const int w = in.width, h = in.height;
    switch (rotation) {
    case 180:
        out->Shape(w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                lensport::CopyPixel(out->Pixel(c, r), in.Pixel(w - 1 - c, h - 1 - r));
        break;
    // Out (0, 0) reads in (159, 0), the source's top-right corner, so the picture turns
    // counter-clockwise.
    case -90:
        out->Shape(h, w);
        for (int r = 0; r < w; ++r)
            for (int c = 0; c < h; ++c)
                lensport::CopyPixel(out->Pixel(c, r), in.Pixel(w - 1 - r, c));
        break;
    // Out (0, 0) reads in (0, 119), the source's bottom-left corner, so the picture turns
    // clockwise.
    case 90:
        out->Shape(h, w);
        for (int r = 0; r < w; ++r)
            for (int c = 0; c < h; ++c)
                lensport::CopyPixel(out->Pixel(c, r), in.Pixel(r, h - 1 - c));
        break;
    default:
        *out = in;
        break;
    }
}

double DigitalZoomFactor(int code) {
    for (const ZoomStep& step : kZoomSteps)
        if (step.code == code) return step.factor;
    return 1.0;
}

// Example for 160 x 120 at factor 1.5: w = trunc(106.67) = 106, h = 80, x0 = 27, y0 = 20, giving
// {27, 20, 133, 100}.
SourceRect ZoomRect(int width, int height, double factor) {
    const int w = static_cast<int>(std::trunc(width / factor));
    const int h = static_cast<int>(std::trunc(height / factor));
    const int x0 = (width - w) / 2;
    const int y0 = (height - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

// Output pixel c reads source column trunc(x0 + c * stepX). For {27, 20, 133, 100} to 160 x 120,
// stepX is 0.6625, so columns 0, 1 and 2 read 27, 27 and 28, and column 159 reads 132.
void Resample(const Picture& in, const SourceRect& rect, int width, int height, Picture* out) {
    out->Shape(width, height);
    const double stepX = static_cast<double>(rect.x1 - rect.x0) / width;
    const double stepY = static_cast<double>(rect.y1 - rect.y0) / height;
    for (int r = 0; r < height; ++r) {
        const int sy = static_cast<int>(rect.y0 + r * stepY);
        std::uint8_t* to = out->Pixel(0, r);
        for (int c = 0; c < width; ++c, to += 3)
            lensport::CopyPixel(to, in.Pixel(static_cast<int>(rect.x0 + c * stepX), sy));
    }
}

// A factor of 1.0 (no code, or an unknown one) returns before any copy. Otherwise the crop is
// written to scratch and swapped in, so the old buffer is reused as scratch on the next frame.
void EmulateDigitalZoom(Picture* picture, int zoomCode, Picture* scratch) {
    const double factor = DigitalZoomFactor(zoomCode);
    if (factor == 1.0) return;
    Resample(*picture, ZoomRect(picture->width, picture->height, factor), picture->width,
             picture->height, scratch);
    std::swap(*picture, *scratch);
}

// Landscape 160 x 120 becomes 320 x 240. Portrait 120 x 160 becomes 180 x 240, 1.5 times on each
// axis.
void EnlargeLiveView(const Picture& in, Picture* out) {
    const int width = Portrait(in) ? 180 : kViewWidth;
    Resample(in, {0, 0, in.width, in.height}, width, kViewHeight, out);
}

// A longer side of 160 means the small view, in either orientation; 320 or 240 means the enlarged
// picture.
int SmallestFace(const Picture& picture) {
    const bool small = std::max(picture.width, picture.height) == kFrameWidth;
    return small ? lensport::kDetectMinFace / 2 : lensport::kDetectMinFace;
}

// Each set of four bars leaves an opening: landscape leaves 80..240 x 60..180, portrait 100..220 x
// 40..200. These match the 160 x 120 and 120 x 160 pictures drawn at those corners.
void DrawSmallLiveView(HDC dc, const Picture& picture) {
    static constexpr RECT kLandscapeFrame[] = {
        {0, 0, 319, 60}, {0, 180, 319, 239}, {0, 60, 80, 180}, {240, 60, 319, 180}};
    static constexpr RECT kPortraitFrame[] = {
        {0, 0, 319, 40}, {0, 200, 319, 239}, {220, 40, 319, 200}, {0, 40, 100, 200}};
    const bool portrait = Portrait(picture);
    lensport::DrawWhiteRectangles(dc, RGB(255, 255, 255),
                                  portrait ? kPortraitFrame : kLandscapeFrame, 4);
    if (portrait)
        lensport::DrawPreviewImage(dc, 100, 40, picture);
    else
        lensport::DrawPreviewImage(dc, 80, 60, picture);
}

void DrawLargeLiveView(HDC dc, const Picture& picture) {
    lensport::DrawFullSizePreview(dc, picture);
}

} // namespace olympus
