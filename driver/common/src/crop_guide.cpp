/*
 * Works out a crop rectangle for an ID photo from a face rectangle and percentage settings, and
 * draws it on an 8-bit three-channel image. ComputeCropBox sizes the box in CropExtent, centres it
 * on the face plus the offsets, and slides it back inside the bounds with PushInside, marking it
 * clamped whenever a bound was hit. DrawCropGuide checks the image, grays the pixels outside the
 * box, then outlines the face and the box. Sizes are worked out in long double and 64-bit integers
 * and saturated by Truncate and Narrow, so extreme settings cannot overflow an int.
 */
#include "lensport/crop_guide.h"

#include "lensport/face_library.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lensport {
namespace {

// The percent factor as the single-precision number it has always been (0.0099999998):
// Zoom 35 on a face 100 wide gives 169, not 170.
constexpr float kPercent = 0.01f;
using Extended = long double;

const CvScalar kYellow = {{0, 255, 255, 0}};
const CvScalar kRed = {{0, 0, 255, 0}};
const CvScalar kGreen = {{0, 255, 0, 0}};
constexpr int kLineThickness = 1;
constexpr int kLineType = 8;

// Truncation toward zero that saturates instead of overflowing.
std::int64_t Truncate(Extended value) {
    // NaN would make the clamp and the cast meaningless, so it maps to 0.
    if (std::isnan(value)) return 0;
    constexpr Extended kLimit = static_cast<Extended>(std::numeric_limits<std::int32_t>::max());
    // The fraction is dropped and the value saturates, for example 3e9 becomes 2147483647 and -3e9
    // becomes -2147483648, so the result always fits in 32 bits.
    return static_cast<std::int64_t>(std::clamp(value, -kLimit - 1, kLimit));
}

std::int32_t Narrow(std::int64_t value) {
    // Saturates the 64-bit box edges into the 32-bit range before they are stored in the CropBox.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool AspectDefined(float aspect) {
    // A zero, negative, infinite or NaN aspect part leaves the box undefined, which also keeps the
    // divisions in CropExtent away from zero.
    return std::isfinite(aspect) && aspect > 0.0f;
}

struct BoxExtent {
    std::int64_t width;
    std::int64_t height;
};

// Crop width from the margin, then the height from the aspect; either bound reached
// clamps the box to it.
BoxExtent CropExtent(const CvRect& face, const CropSettings& s, int boundWidth, int boundHeight,
                     bool* clamped) {
    const Extended k = kPercent;
    // Zoom is a margin percent on each side: zoom 0 keeps the face width, and zoom 50 on a face
    // 100 wide gives 199.
    std::int64_t width = Truncate((2 * static_cast<Extended>(s.zoom) * k + 1) * face.width);
    if (width > boundWidth) {
        width = boundWidth;
        *clamped = true;
    }
    const Extended aspectWidth = s.aspectWidth;
    const Extended aspectHeight = s.aspectHeight;
    // Example: width 169 with aspect 3:4 gives 169 / 3 * 4 = 225.33, truncated to 225.
    std::int64_t height = Truncate(static_cast<Extended>(width) / aspectWidth * aspectHeight);
    if (height > boundHeight) {
        *clamped = true;
        height = boundHeight;
        // The width is worked out again from the clamped height to keep the aspect: a bound height
        // of 200 at 3:4 gives width 150.
        width = Truncate(aspectWidth / aspectHeight * boundHeight);
    }
    return {width, height};
}

// Moves the span [low, high) back inside [0, bound) without changing its length.
void PushInside(std::int64_t* low, std::int64_t* high, std::int64_t bound, bool* clamped) {
    // Example: [-2, 222) in a bound of 240 becomes [0, 224).
    if (*low < 0) {
        *high -= *low;
        *low = 0;
        *clamped = true;
    }
    // Example: [100, 260) in a bound of 240 moves left by 20 to [80, 240).
    if (*high > bound) {
        *low += bound - *high;
        *high = bound;
        *clamped = true;
    }
}

void Outline(IplImage* image, int left, int top, int right, int bottom, const CvScalar& colour) {
    // The entry point is null when the library did not load; then nothing is drawn.
    const cvRectangle_fn rectangle = OpenCv().rectangle;
    if (rectangle == nullptr) return;
    rectangle(image, cvPoint(left, top), cvPoint(right, bottom), colour, kLineThickness, kLineType,
              0);
}

// Each pixel of the run becomes the mean of its three channels. Runs instead of a test per
// pixel: this is done on every live-view frame.
void GrayRun(std::uint8_t* pixel, std::int64_t count) {
    // Pixels are packed three bytes apart; count is in pixels, and a count of zero or less does
    // nothing.
    for (; count > 0; --count, pixel += 3) {
        // The integer mean truncates: 10, 20 and 31 give 20.
        const auto mean = static_cast<std::uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
        pixel[0] = pixel[1] = pixel[2] = mean;
    }
}

} // namespace

CropBox ComputeCropBox(const CvRect& face, const CropSettings& s, int boundWidth, int boundHeight) {
    CropBox box;
    // With an unusable aspect the box is returned as constructed, before defined is set.
    if (!AspectDefined(s.aspectWidth) || !AspectDefined(s.aspectHeight)) return box;
    box.defined = true;
    const Extended k = kPercent;
    // CropExtent may already set box.clamped when the size hit a bound.
    const BoxExtent extent = CropExtent(face, s, boundWidth, boundHeight, &box.clamped);
    const std::int64_t horizontalShift =
        Truncate(static_cast<Extended>(face.width) * s.horizontalOffset * k);
    const std::int64_t verticalShift =
        Truncate(static_cast<Extended>(face.width) * s.verticalOffset * k);
    // The centres use 64 bits so that x plus half the width cannot overflow; a face at x 100, y
    // 60, 100 by 100 has its centre at (150, 110).
    const std::int64_t centreX = static_cast<std::int64_t>(face.x) + face.width / 2;
    const std::int64_t centreY = static_cast<std::int64_t>(face.y) + face.height / 2;
    // Half-widths truncate, so an odd extent loses one pixel: width 169 around centre 150 spans
    // 168, from left 66 to right 234.
    std::int64_t left = centreX - extent.width / 2 + horizontalShift;
    std::int64_t right = centreX + extent.width / 2 + horizontalShift;
    std::int64_t top = centreY - extent.height / 2 + verticalShift;
    std::int64_t bottom = centreY + extent.height / 2 + verticalShift;
    // Each axis is pushed on its own and either push marks the box clamped; in the example a
    // height of 225 gives top -2 and bottom 222, pushed to 0 and 224.
    PushInside(&left, &right, boundWidth, &box.clamped);
    PushInside(&top, &bottom, boundHeight, &box.clamped);
    box.left = Narrow(left);
    box.right = Narrow(right);
    box.top = Narrow(top);
    box.bottom = Narrow(bottom);
    return box;
}

bool IsGuideImage(const IplImage* image) {
    // Requires 8-bit three-channel pixels, a stride that holds a full row and a buffer that holds
    // all rows, so the row loops stay inside imageData.
    return image != nullptr && image->imageData != nullptr && image->depth == IPL_DEPTH_8U &&
           image->nChannels == 3 && image->width > 0 && image->height > 0 &&
           image->widthStep >= image->width * 3 &&
           static_cast<std::int64_t>(image->widthStep) * image->height <= image->imageSize;
}

void GrayOutside(IplImage* image, const CropBox& box) {
    if (!IsGuideImage(image)) return;
    const std::int64_t width = image->width;
    // Columns kept in colour on a row inside the box: left < x < right.
    const std::int64_t keepFrom = std::clamp<std::int64_t>(std::int64_t{box.left} + 1, 0, width);
    // keepTo is never below keepFrom, so the second run never starts before the first ends, and a
    // box off the image keeps no colour.
    const std::int64_t keepTo = std::clamp<std::int64_t>(box.right, keepFrom, width);
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(image->imageData) +
                    static_cast<std::ptrdiff_t>(y) * image->widthStep;
        // Rows on or beyond the top and bottom edges are grayed entirely; the edge rows are then
        // covered by the outline.
        if (y <= box.top || y >= box.bottom) {
            GrayRun(row, width);
            continue;
        }
        // Example: left 66 and right 234 on a 320-wide row gray columns 0 to 66 and 234 to 319,
        // while 67 to 233 keep their colour.
        GrayRun(row, keepFrom);
        GrayRun(row + keepTo * 3, width - keepTo);
    }
}

void DrawCropGuide(IplImage* image, const CvRect* face, const CropSettings& settings, bool guideOn,
                   int boundWidth, int boundHeight) {
    if (!IsGuideImage(image)) return;
    if (face == nullptr) {
        // Without a face only a small yellow marker is drawn near the corner, and no guide.
        Outline(image, 5, 5, 10, 10, kYellow);
        return;
    }
    // The box is computed before the guideOn check; with the guide off nothing more is drawn.
    const CropBox box = ComputeCropBox(*face, settings, boundWidth, boundHeight);
    if (!guideOn) return;
    // Graying comes before the outlines so the lines keep their colour.
    if (box.defined) GrayOutside(image, box);
    const int centreX = face->x + face->width / 2;
    const int centreY = face->y + face->height / 2;
    // The face outline runs from the centre minus to the centre plus half the size, so a face 101
    // wide is drawn 100 wide.
    Outline(image, centreX - face->width / 2, centreY - face->height / 2, centreX + face->width / 2,
            centreY + face->height / 2, kYellow);
    // Red marks a box that was shrunk or moved to fit the bounds, green one that fit as computed.
    if (box.defined)
        Outline(image, box.left, box.top, box.right, box.bottom, box.clamped ? kRed : kGreen);
}

} // namespace lensport
