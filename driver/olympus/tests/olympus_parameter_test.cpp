// The Olympus settings through the built driver: the description file imported into the
// ini file, the value lists, the exposure triple, zoom and focus distance, and the codes
// that reach the camera.
#include "olympus_test_support.h"

#include "platform/profile.h"

#include <fstream>

namespace olympustest {
namespace {

// The defaults section is followed by the section the driver takes for the scenario's model, as
// the ISO expectations in the first test show; the DigitalZoom list deliberately holds the
// unreadable token zz.
const char* const kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<CameraParams>
  <UnknownCamera>
    <MeteringMode><line name="CommaText" value="0001,0002,0003"/><line name="0002" value="Spot"/></MeteringMode>
    <ExposureComp><line name="CommaText" value="FFFD,0000,0003"/></ExposureComp>
    <ShootingMode><line name="CommaText" value="0001,0002,0003,0004"/></ShootingMode>
    <AvValue><line name="CommaText" value="0010,0020"/></AvValue>
    <TvValue><line name="CommaText" value="0000003C,00000078"/></TvValue>
    <DigitalZoom><line name="CommaText" value="0000,0008,zz,0308"/></DigitalZoom>
    <ISO><line name="CommaText" value="0000"/><line name="0000" value="Auto"/></ISO>
    <MaxZoomPos><line name="Value" value="4"/></MaxZoomPos>
    <MaxAFDistance><line name="Value" value="9"/></MaxAFDistance>
  </UnknownCamera>
  <XAB-1__2_Y>
    <ISO><line name="CommaText" value="0064,00C8"/><line name="0064"/></ISO>
  </XAB-1__2_Y>
</CameraParams>
)";

// The exposure line holds shooting mode 3, Av 0x10 and Tv 0x3C, which later reach the camera as 16
// and 60; the optical zoom and focus position seed the current values read back by ZoomPos and
// AFDistance.
const char* const kScenario = "[camera]\nmodel = \"AB-1 (2)\"\nframe_interval_ms = 2\n"
                              "Metering = 1\nexposure = 3, 0x10, 0x3C\nFocusMode = 1\n"
                              "OpticalZoom = 2\nFocusPosition = 6\n";

class OlympusParameterTest : public OlympusDriverTest {
protected:
    // The driver object is created only after the description file has been written, because the
    // import happens once per camera object; clearing the history afterwards leaves each test only
    // its own calls.
    void SetUp() override {
        Open(kScenario, false);
        std::ofstream(h().DataFolder() + "/lmdhost.xml") << kDescription;
        Create();
        RYESIM_ClearCallHistory();
    }
    // Returns the driver's item count and fills the ini section named after the parameter plus
    // "_items".
    std::int32_t Enum(const std::string& name) {
        return d().EnumParameterValues(name.c_str(), h().LmdhostIni().c_str(),
                                       (name + "_items").c_str());
    }
    std::string Key(const std::string& name, const char* key) {
        return platform::ProfileString(h().LmdhostIni(), name + "_items", key, "<none>");
    }
};

TEST_F(OlympusParameterTest, DescriptionDefaultsAndTheCameraOwnLines) {
    EXPECT_EQ(Enum("ISO"), 2) << "the camera's own ISO list";
    EXPECT_EQ(Key("ISO", "CommaText"), "0064,00C8");
    EXPECT_EQ(Key("ISO", "0000"), "<none>") << "the defaults' section was replaced whole";
    EXPECT_EQ(Key("ISO", "0064"), "<none>") << "a line without a value writes nothing";
    EXPECT_EQ(Key("MeteringMode", "0002"), "Spot") << "defaults for the rest";
    EXPECT_EQ(Key("ISO", "Value"), "0000");
    // Imported once per camera object: a changed file is not read again.
    std::ofstream(h().DataFolder() + "/lmdhost.xml") << "<CameraParams/>";
    // The count still comes from the first import, although the file on disk now holds no camera
    // lines.
    EXPECT_EQ(Enum("MeteringMode"), 3);
    EXPECT_EQ(Key("MeteringMode", "CommaText"), "0001,0002,0003");
}

TEST_F(OlympusParameterTest, ListPositionsSendTheirCodes) {
    EXPECT_EQ(Enum("MeteringMode"), 3);
    EXPECT_EQ(Key("MeteringMode", "Value"), "0001");
    // Position 1 in the list 0001,0002,0003 is code 0002, which reaches the camera as 2.
    d().SetParameter("MeteringMode", 1);
    EXPECT_TRUE(Called("SetPropMetering 0 2"));
    EXPECT_EQ(Enum("ExposureComp"), 3);
    d().SetParameter("ExposureComp", 0);
    // FFFD at position 0 is sent as -3, so a list code is read as a signed 16-bit value.
    EXPECT_TRUE(Called("SetPropExpoBias 0 -3"));
    RYESIM_ClearCallHistory();
    // The list has three entries (positions 0 to 2), so position 3 lies past its end.
    d().SetParameter("ExposureComp", 3);
    for (const std::string& call : RyeCalls())
        EXPECT_EQ(call.find("SetPropExpoBias"), std::string::npos) << "a position not in the list";
    EXPECT_EQ(Enum("DigitalZoom"), 4);
    // Position 2 is the token zz.
    d().SetParameter("DigitalZoom", 2);
    EXPECT_TRUE(Called("SetPropElectricZoom 0 8")) << "an unreadable token repeats the one before";
    // Names that have no section in the description answer 0 items.
    EXPECT_EQ(Enum("Camera"), 0);
    EXPECT_EQ(Enum("Unknown"), 0);
}

TEST_F(OlympusParameterTest, ExposureValuesFollowTheMode) {
    EXPECT_EQ(Enum("TvValue"), 2);
    EXPECT_EQ(Key("TvValue", "Value"), "N/A") << "mode 3 has no Tv";
    EXPECT_EQ(Key("TvValue", "ERROR"), "00000001");
    EXPECT_EQ(Enum("AvValue"), 2);
    EXPECT_EQ(Key("AvValue", "Value"), "0010");
    // Setting mode 4 sends the whole triple again, with the Av 16 and Tv 60 from the scenario.
    d().SetParameterDirect("ShootingMode", "0004");
    EXPECT_TRUE(Called("SetExposureProp3 0 4 16 60"));
    EXPECT_EQ(Enum("TvValue"), 2);
    EXPECT_EQ(Key("TvValue", "Value"), "0000003C");
    EXPECT_EQ(Key("TvValue", "ERROR"), "00000001") << "never removed";
    EXPECT_EQ(Key("AvValue", "ERROR"), "<none>");
    // ShootingMode gets its Value key only once it has been enumerated.
    EXPECT_EQ(Key("ShootingMode", "Value"), "<none>");
    EXPECT_EQ(Enum("ShootingMode"), 4);
    EXPECT_EQ(Key("ShootingMode", "Value"), "0004");
    // Av 0010 set directly travels with the Tv chosen from the list.
    d().SetParameterDirect("AvValue", "0010");
    RYESIM_ClearCallHistory();
    // Tv position 1 is 00000078, which is 120.
    d().SetParameter("TvValue", 1);
    EXPECT_TRUE(Called("SetExposureProp3 0 4 16 120"));
    d().SetParameterDirect("TvValue", "zz");
    EXPECT_EQ(RYESIM_GetProperty(0, "Tv"), 120) << "unreadable text sets nothing";
}

TEST_F(OlympusParameterTest, ZoomAndFocusDistance) {
    // A maximum zoom position of 4 gives five positions, 0 to 4, and ZoomPos lists the same five.
    EXPECT_EQ(Enum("MaxZoomPos"), 5);
    EXPECT_EQ(Enum("ZoomPos"), 5);
    EXPECT_EQ(Key("ZoomPos", "Value"), "2");
    EXPECT_EQ(Enum("MinZoomPos"), 0);
    d().SetParameter("ZoomPos", 3);
    EXPECT_EQ(RYESIM_GetProperty(0, "OpticalZoom"), 3);
    d().SetParameterDirect("ZoomPos", "4");
    EXPECT_EQ(RYESIM_GetProperty(0, "OpticalZoom"), 4);
    EXPECT_EQ(Enum("MaxAFDistance"), 0);
    // MaxAFDistance 9 gives ten distances, 0 to 9.
    EXPECT_EQ(Enum("AFDistance"), 10);
    EXPECT_EQ(Key("AFDistance", "Value"), "N/A") << "focus mode is not 3";
    // After FocusPoint is set to 0003, the distance shows the scenario's FocusPosition of 6
    // instead of N/A.
    d().SetParameterDirect("FocusPoint", "0003");
    EXPECT_EQ(Enum("FocusPoint"), 0);
    EXPECT_EQ(Key("FocusPoint", "Value"), "0003");
    EXPECT_EQ(Enum("AFDistance"), 10);
    EXPECT_EQ(Key("AFDistance", "Value"), "6");
    d().SetParameter("AFDistance", 8);
    EXPECT_EQ(RYESIM_GetProperty(0, "FocusPosition"), 8);
}

TEST_F(OlympusParameterTest, OfflineCameraAnswersMinusOneAndSetsNothing) {
    EXPECT_EQ(Enum("MeteringMode"), 3);
    ASSERT_EQ(RYESIM_SetOnline(0, 0), 0);
    RYESIM_ClearCallHistory();
    // Once the camera is offline, enumeration answers -1, where it answered 3 before.
    EXPECT_EQ(Enum("MeteringMode"), -1);
    d().SetParameter("MeteringMode", 1);
    d().SetParameterDirect("ISO", "0064");
    EXPECT_EQ(d().SetApplicationParameter("PreviewType", 0), 0);
    // The live view keeps choosing picture 0 for its frames whatever the camera answers;
    // no parameter may reach the camera.
    for (const std::string& call : RyeCalls()) {
        // rfind with position 0 tests only for a prefix: SetPropCurrentPicture calls are skipped,
        // and every other call starting with Set counts as a failure.
        if (call.rfind("SetPropCurrentPicture", 0) == 0) continue;
        EXPECT_EQ(call.rfind("Set", 0), std::string::npos) << call;
    }
    EXPECT_EQ(d().SetApplicationParameter("Frames", 3), 0) << "framework keys need no camera";
}

} // namespace
} // namespace olympustest
