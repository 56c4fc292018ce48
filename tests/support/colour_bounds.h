// Where one exact colour lies in a picture: the box around its pixels and their number.
// Shared by the tests that look for the face guide in a live-view frame.
#pragma once

#include <QImage>

#include <algorithm>
#include <climits>

namespace testsupport {

struct ColourBounds {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN, count = 0;
};

// Only the pixels of the (width x height) top-left part are looked at.
inline ColourBounds FindColour(const QImage& image, QRgb colour, int width = INT_MAX,
                               int height = INT_MAX) {
    ColourBounds found;
    for (int y = 0; y < std::min(image.height(), height); ++y) {
        for (int x = 0; x < std::min(image.width(), width); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.top = std::min(found.top, y);
            found.bottom = std::max(found.bottom, y);
            ++found.count;
        }
    }
    return found;
}

} // namespace testsupport
