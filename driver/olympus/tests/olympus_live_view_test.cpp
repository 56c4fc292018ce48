// The live view as the module window shows it: the white frame around the small
// picture, and the large portrait picture between its bars.
#include "olympus_test_support.h"

#include "platform/gdi.h"
#include "platform/window.h"

#include <fstream>

namespace olympustest {
namespace {

// White is the colour of the frame and of the bars, black the colour of the bars' inner edge;
// IsPicture counts every other colour as picture.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class OlympusLiveViewTest : public OlympusDriverTest {
protected:
    // The panel gives the module window the room of the large view, as the host does.
    void SetUp() override {
        Open(kCamera);
        // Every probed point in the tests (x up to 319, y up to 239) lies inside this 330 by 250
        // window, so the expected positions depend on this size.
        MoveWindow(Window(), 0, 0, 330, 250, TRUE);
    }
    // The next picture drawn after the settings changed.
    void WaitForNewPictures() {
        // The count is taken before waiting, and two more pictures are needed so that at least one
        // whole picture is drawn after the settings changed, not just one that was already under
        // way.
        const std::uint64_t drawn = platform::PicturesDrawn(Window());
        ASSERT_TRUE(h().WaitFor([&] { return platform::PicturesDrawn(Window()) >= drawn + 2; }));
    }
    bool IsPicture(int x, int y) const {
        const COLORREF c = platform::BackingPixel(Window(), x, y);
        // A read that yields 0xFFFFFFFF is not counted as picture either, so a failed pixel read
        // cannot pass as picture content.
        return c != kWhite && c != kBlack && c != 0xFFFFFFFF;
    }
    // Writes options.ini with one [Main] header before the first key and sets only the named key
    // to 1; for example, Turn("p90") writes 180=0, m90=0, p90=1.
    void Turn(const char* optionsKey) {
        const std::string options = h().DataFolder() + "/options.ini";
        std::ofstream out(options);
        for (const char* key : {"180", "m90", "p90"})
            out << (key == std::string("180") ? "[Main]\n" : "") << key << "="
                << (std::string(key) == optionsKey ? 1 : 0) << "\n";
        out.close();
        // The file path reaches the driver as a pointer cast to an integer, so the string must
        // live until the call returns; the orientation parameter is set only after the options
        // file has been handed over.
        d().SetApplicationParameter("OptionsFile",
                                    reinterpret_cast<std::intptr_t>(options.c_str()));
        d().SetApplicationParameter("PreviewOrienataion", 2);
    }
};

// The white probes lie just outside a picture of about 160 by 120 pixels, at x 79 and 240 and y 59
// and 180, while the points one pixel inside those bounds must be picture.
TEST_F(OlympusLiveViewTest, SmallLandscapeViewSitsInItsWhiteFrame) {
    WaitForNewPictures();
    for (const POINT p : {POINT{0, 0}, POINT{79, 100}, POINT{240, 100}, POINT{160, 59},
                          POINT{160, 180}, POINT{318, 238}})
        EXPECT_EQ(platform::BackingPixel(Window(), p.x, p.y), kWhite) << p.x << "," << p.y;
    EXPECT_TRUE(IsPicture(81, 61));
    EXPECT_TRUE(IsPicture(238, 178));
}

// Turned by p90, the small picture stands upright at about 120 wide by 160 tall: it is white at x
// 99 and 220 and y 39 and 200, and picture just inside those points.
TEST_F(OlympusLiveViewTest, SmallPortraitViewSitsInItsWhiteFrame) {
    Turn("p90");
    WaitForNewPictures();
    for (const POINT p :
         {POINT{50, 100}, POINT{99, 100}, POINT{220, 100}, POINT{160, 39}, POINT{160, 200}})
        EXPECT_EQ(platform::BackingPixel(Window(), p.x, p.y), kWhite) << p.x << "," << p.y;
    EXPECT_TRUE(IsPicture(101, 41));
    EXPECT_TRUE(IsPicture(218, 198));
}

// Row 120 is white from 0 to 68 and from 252 to 319, with a black edge at 69 and 250; the picture
// runs between them and reaches down to the last row, 239.
TEST_F(OlympusLiveViewTest, LargePortraitViewHasSeventyPixelBarsOnBothSides) {
    Turn("m90");
    d().SetApplicationParameter("PreviewSize", 1);
    WaitForNewPictures();
    for (const int x : {0, 35, 68, 252, 300, 319})
        EXPECT_EQ(platform::BackingPixel(Window(), x, 120), kWhite) << x;
    EXPECT_EQ(platform::BackingPixel(Window(), 69, 120), kBlack) << "the bar's edge";
    EXPECT_EQ(platform::BackingPixel(Window(), 250, 120), kBlack);
    EXPECT_TRUE(IsPicture(71, 120));
    EXPECT_TRUE(IsPicture(248, 120));
    EXPECT_TRUE(IsPicture(160, 239));
}

// Points one pixel in from three corners, and one near the bottom, must all be picture, so no
// frame or bar is left in the large landscape view.
TEST_F(OlympusLiveViewTest, LargeLandscapeViewFillsTheWindow) {
    d().SetApplicationParameter("PreviewSize", 1);
    WaitForNewPictures();
    for (const POINT p : {POINT{1, 1}, POINT{318, 1}, POINT{1, 200}, POINT{250, 200}})
        EXPECT_TRUE(IsPicture(p.x, p.y)) << p.x << "," << p.y;
}

} // namespace
} // namespace olympustest
