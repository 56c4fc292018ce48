/*
 * Builds an ID-photo crop rectangle around a face. The width is the face width widened by the zoom
 * margin, and the height follows the aspect ratio. Both are cut to fit the picture, the box is
 * shifted by the offsets and then slid back inside, and clamped records any cut or slide.
 */
#include "crop_box.h"

namespace retouchview {
namespace {

// Moves [low, high] into [0, limit] without changing its length.
void KeepInside(int& low, int& high, int limit, bool& clamped) {
    if (low < 0) {
        high -= low;
        low = 0;
        clamped = true;
    }
    if (high > limit) {
        low += limit - high;
        high = limit;
        clamped = true;
    }
}

} // namespace

CropBox ComputeCropBox(const Face& face, const CropParameters& p, int width, int height) {
    // The same single-precision factor as the guide, so both agree to the pixel.
    const long double k = 0.01f;
    CropBox box;
    // With zoom 35 and face width 100, the single-precision factor is just under 1.7, so the
    // product is just under 170 and the cast truncates it to 169.
    long double cw = (2.0L * p.zoom * k + 1.0L) * face.width;
    int cropWidth = static_cast<int>(cw);
    if (cropWidth > width) {
        cropWidth = width;
        box.clamped = true;
    }
    int cropHeight =
        static_cast<int>(static_cast<long double>(cropWidth) / p.aspectWidth * p.aspectHeight);
    if (cropHeight > height) {
        box.clamped = true;
        cropHeight = height;
        cropWidth =
            static_cast<int>(static_cast<long double>(p.aspectWidth) / p.aspectHeight * height);
    }
    const int shiftX = static_cast<int>(face.width * p.horizontalOffset * k);
    const int shiftY = static_cast<int>(face.width * p.verticalOffset * k);
    // Halving truncates, so an odd width loses a pixel: 169 gives centreX-84 to centreX+84, a box
    // 168 wide.
    box.left = face.centreX - cropWidth / 2 + shiftX;
    box.right = face.centreX + cropWidth / 2 + shiftX;
    box.top = face.centreY - cropHeight / 2 + shiftY;
    box.bottom = face.centreY + cropHeight / 2 + shiftY;
    KeepInside(box.left, box.right, width, box.clamped);
    KeepInside(box.top, box.bottom, height, box.clamped);
    return box;
}

} // namespace retouchview
