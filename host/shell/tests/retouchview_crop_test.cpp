// The ID-photo crop box at any picture size.
#include "crop_box.h"

#include <gtest/gtest.h>

namespace {

using retouchview::ComputeCropBox;
using retouchview::CropParameters;
using retouchview::Face;

// The unclamped box at zoom 35 and 4:5 spans 76 to 244 and 15 to 225, 168 by 210, centred on 160.
// An edge crossing the picture moves the box without shrinking it: pushed up, it keeps height 210
// with its bottom at 240, and at the left it keeps width 168 from 0. A box taller than the picture
// takes the full 240 height and a width of 192, still 4:5 and centred on 160.
TEST(RetouchviewCrop, BoxesAroundTheFaceAndClampedAtTheEdges) {
    const struct {
        const char* what;
        Face face;
        CropParameters p;
        int width, height;
        int left, top, right, bottom;
        bool clamped;
    } cases[] = {
        // Zoom 35 on a face 100 wide at 4:5: 169 x 211, shifted down 15 % of the face.
        {"centred", {160, 120, 100, 100}, {35, 0, 0, 4, 5}, 320, 240, 76, 15, 244, 225, false},
        // 15 % of 100 is 14 with the guide's single-precision factor.
        {"shifted down",
         {160, 120, 100, 100},
         {35, 15, 0, 4, 5},
         320,
         240,
         76,
         29,
         244,
         239,
         false},
        {"pushed up from the bottom",
         {160, 200, 100, 100},
         {35, 0, 0, 4, 5},
         320,
         240,
         76,
         30,
         244,
         240,
         true},
        {"at the left edge",
         {20, 120, 100, 100},
         {35, 0, 0, 4, 5},
         320,
         240,
         0,
         15,
         168,
         225,
         true},
        {"taller than the picture",
         {160, 120, 200, 200},
         {35, 0, 0, 4, 5},
         320,
         240,
         64,
         0,
         256,
         240,
         true},
        {"full-size picture",
         {1136, 852, 700, 700},
         {35, 15, 0, 4, 5},
         2272,
         1704,
         542,
         213,
         1730,
         1699,
         false},
    };
    // Every edge and the clamped flag are checked for each case, with the case named in the
    // failure message.
    for (const auto& c : cases) {
        const auto box = ComputeCropBox(c.face, c.p, c.width, c.height);
        EXPECT_EQ(box.left, c.left) << c.what;
        EXPECT_EQ(box.top, c.top) << c.what;
        EXPECT_EQ(box.right, c.right) << c.what;
        EXPECT_EQ(box.bottom, c.bottom) << c.what;
        EXPECT_EQ(box.clamped, c.clamped) << c.what;
    }
}

} // namespace
