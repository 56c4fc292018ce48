#include "crop_box.h"

namespace retouchview {

CropBox ComputeCropBox(const Face& face, const CropParameters& p, int width, int height) {
    // The same single-precision factor as the guide, so both agree to the pixel.
    const long double k = 0.01f;
    CropBox box;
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
    box.left = face.centreX - cropWidth / 2 + shiftX;
    box.right = face.centreX + cropWidth / 2 + shiftX;
    box.top = face.centreY - cropHeight / 2 + shiftY;
    box.bottom = face.centreY + cropHeight / 2 + shiftY;
    if (box.left < 0) {
        box.right -= box.left;
        box.left = 0;
        box.clamped = true;
    }
    if (box.right > width) {
        box.left += width - box.right;
        box.right = width;
        box.clamped = true;
    }
    if (box.top < 0) {
        box.bottom -= box.top;
        box.top = 0;
        box.clamped = true;
    }
    if (box.bottom > height) {
        box.top += height - box.bottom;
        box.bottom = height;
        box.clamped = true;
    }
    return box;
}

} // namespace retouchview
