// Scenario texts: what is taken and what is refused with its line.
#include "scenario.h"

#include <gtest/gtest.h>

namespace {

TEST(RyeScenario, CamerasAndTheirKeys) {
    std::string error;
    // This shows the comment line, a quoted model keeping its comma and '#', the key ISOSPEED
    // stored as IsoSpeed, the exposure triple's third value as Tv, and scene joined onto "/data".
    // The empty "[Camera]" section still counts as a second camera with the built-in model.
    const auto cameras = ryesim::ParseScenario(
        "# two cameras\n[camera]\nmodel = \"Desk (left), #2\"\npicture = 640x480\n"
        "pictures = 3\nonline = no\nISOSPEED = 0x20\nexposure = 2, 0, -3\n"
        "scene = s.jpg\n[Camera]\n",
        "/data", &error);
    ASSERT_TRUE(cameras) << error;
    ASSERT_EQ(cameras->size(), 2u);
    const ryesim::CameraSpec& first = (*cameras)[0];
    EXPECT_EQ(first.model, "Desk (left), #2");
    EXPECT_EQ(first.pictureWidth, 640);
    EXPECT_EQ(first.storedPictures, 3);
    EXPECT_FALSE(first.online);
    EXPECT_EQ(first.properties.at("IsoSpeed"), 0x20);
    EXPECT_EQ(first.properties.at("Tv"), -3);
    EXPECT_EQ(first.scene, "/data/s.jpg");
    EXPECT_EQ((*cameras)[1].model, "RYE C-7 (Studio)");
}

TEST(RyeScenario, RefusedTextsNameTheLine) {
    // Each case pairs a refused text with the exact error: the 1-based line number of the
    // offending line, then the reason.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"model = x\n", "line 1: key outside a [camera] section"},
        {"[camera]\npicture = 8x8\n", "line 2: picture is WIDTHxHEIGHT, 16..8192 each"},
        {"[camera]\nFlash = abc\n", "line 2: not a number"},
        {"[camera]\nZoomy = 1\n", "line 2: unknown key 'Zoomy'"},
        {"[camera]\nexposure = 1, 2\n", "line 2: exposure is MODE, AV, TV"},
        {"[sdk]\n", "line 1: unknown section 'sdk'"},
        {"[camera\n", "line 1: section without ']'"},
        {"[camera]\nmodel\n", "line 2: expected key = value"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Refused texts yield no cameras; the empty base folder is never used because parsing
        // stops first.
        EXPECT_FALSE(ryesim::ParseScenario(c.text, "", &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
