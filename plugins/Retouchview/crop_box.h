// The ID-photo crop box around a face, by the rule the live view's guide follows,
// for a picture of any size.
#pragma once

namespace retouchview {

struct Face {
    int centreX = 0, centreY = 0, width = 0, height = 0;
};

struct CropParameters {
    int zoom = 35;            // margin, percent of the face width on each side
    int verticalOffset = 15;  // percent of the face width
    int horizontalOffset = 0; // percent of the face width
    float aspectWidth = 4;
    float aspectHeight = 5;
};

struct CropBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool clamped = false; // moved or cut to stay inside the picture
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The box inside a picture of width x height; aspect values must be positive.
CropBox ComputeCropBox(const Face& face, const CropParameters& p, int width, int height);

} // namespace retouchview
