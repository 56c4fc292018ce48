// The camera description file: which element fits a model, what each parameter writes,
// and the documents that are refused before anything is written.
#include "description_file.h"

#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace olympus {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Parses the document for the model and reports the reader's error text if it refuses it; an empty
// vector then lets the caller's size checks fail instead of dereferencing an empty result.
std::vector<ItemsSection> Read(const std::string& xml, const std::string& model) {
    std::string error;
    auto sections = ReadCameraDescription(xml, model, &error);
    EXPECT_TRUE(sections) << error;
    return sections ? *sections : std::vector<ItemsSection>{};
}

// Linear search by section name; nullptr when the name is absent, which the FlashMode check below
// relies on.
const ItemsSection* Section(const std::vector<ItemsSection>& all, const std::string& name) {
    for (const ItemsSection& s : all)
        if (s.name == name) return &s;
    return nullptr;
}

// In "AB-1 (2)" the space and both brackets become underscores and the hyphen stays, giving
// "AB-1__2_"; "XAB-1__2_Y" also matches because it contains that name.
TEST(OlympusDescription, ModelNamesMatchByContainmentWithTheirMarksReplaced) {
    EXPECT_EQ(ElementModelName("AB-1 (2)"), "AB-1__2_");
    EXPECT_EQ(ElementModelName("a#b,c/d\\e"), "a_b_c_d_e");
    // Each document puts a non-matching "Other" element first with value 1, so reading 2 shows the
    // model's element was the one chosen.
    for (const char* element : {"AB-1__2_", "XAB-1__2_Y"}) {
        const std::string xml = std::string("<CameraParams><Other><ISO><line name='CommaText' "
                                            "value='1'/></ISO></Other><") +
                                element + "><ISO><line name='CommaText' value='2'/></ISO></" +
                                element + "></CameraParams>";
        const auto sections = Read(xml, "AB-1 (2)");
        ASSERT_EQ(sections.size(), 1u) << element;
        EXPECT_EQ(sections[0].keys, (Keys{{"CommaText", "2"}})) << element;
    }
    // "AB-1_2_" lacks one underscore, so it does not contain "AB-1__2_", and with no UnknownCamera
    // there is nothing to use.
    std::string error;
    EXPECT_FALSE(
        ReadCameraDescription("<CameraParams><AB-1_2_/></CameraParams>", "AB-1 (2)", &error));
}

// ISO from the camera's element replaces the default ISO whole, so the default key "0001" is gone.
// The later "0003" line wins over the earlier one, a line without a value and a non-line element
// add nothing, and section names gain "_items".
TEST(OlympusDescription, DefaultsThenTheCameraReplacingWholeSections) {
    const auto sections = Read(R"(<?xml version="1.0"?>
<CameraParams>
  <UnknownCamera>
    <ISO><line name="CommaText" value="0001,0002"/><line name="0001" value="100"/></ISO>
    <MeteringMode><line name="CommaText" value="0001"/></MeteringMode>
    <MaxZoomPos><line name="Value" value="4"/></MaxZoomPos>
  </UnknownCamera>
  <RYE_C-7><ISO><line name="CommaText" value="0003"/><line name="0003" value="400"/>
    <line name="0003" value="ISO 400"/><line name="NoValue"/><other name="x" value="y"/>
  </ISO></RYE_C-7>
  <UnknownCamera><FlashMode><line name="CommaText" value="1"/></FlashMode></UnknownCamera>
</CameraParams>)",
                               "RYE_C-7");
    // ISO, MeteringMode and MaxZoomPos: two sections from the defaults, one replaced by the
    // camera's element.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(Section(sections, "ISO_items")->keys,
              (Keys{{"CommaText", "0003"}, {"0003", "ISO 400"}}));
    EXPECT_EQ(Section(sections, "MeteringMode_items")->keys, (Keys{{"CommaText", "0001"}}));
    EXPECT_EQ(Section(sections, "MaxZoomPos_items")->keys, (Keys{{"Value", "4"}}));
    EXPECT_EQ(Section(sections, "FlashMode_items"), nullptr) << "defaults after the camera";
    // No element fits "Other", so the defaults alone apply, and an empty element still gives a
    // section, just without keys.
    const auto onlyDefaults =
        Read("<CameraParams><UnknownCamera><ISO/></UnknownCamera></CameraParams>", "Other");
    ASSERT_EQ(onlyDefaults.size(), 1u);
    EXPECT_TRUE(onlyDefaults[0].keys.empty());
}

TEST(OlympusDescription, RefusedDocuments) {
    // Spaces of exactly the maximum size plus the two tags push the document past the size limit.
    const std::string big =
        "<CameraParams>" + std::string(kMaxDescriptionBytes, ' ') + "</CameraParams>";
    const struct {
        std::string xml;
        const char* error;
    } cases[] = {
        {"<CameraParams><A></CameraParams>", "line 1"},
        {"<Other><A/></Other>", "no CameraParams element"},
        {"<CameraParams><B/></CameraParams>", "no element for 'A' and no UnknownCamera"},
        {"<!DOCTYPE CameraParams [<!ENTITY e 'x'>]><CameraParams><A/></CameraParams>",
         "document type declarations are not allowed"},
        {"<!DOCTYPE CameraParams SYSTEM 'http://example.invalid/x.dtd'><CameraParams/>",
         "document type declarations are not allowed"},
        {big, "file larger than"},
        {"", "line 1"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The prefix keeps the large case's failure message readable.
        EXPECT_FALSE(ReadCameraDescription(c.xml, "A", &error)) << c.xml.substr(0, 60);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(OlympusDescription, DeclaredEncodingIsHonoured) {
    // The byte 0xE9 is Latin-1, not valid UTF-8 on its own; the reader must convert it to the
    // two-byte UTF-8 form checked below.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CameraParams>"
                               "<A><WBSetting><line name=\"0001\" value=\"Tageslicht \xE9\"/>"
                               "</WBSetting></A></CameraParams>";
    const auto sections = Read(latin1, "A");
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].keys, (Keys{{"0001", "Tageslicht \xC3\xA9"}}));
}

// The description sits beside the ini with the extension swapped. A failed import leaves the old
// section untouched, and a successful one replaces it whole, so "Stale" is gone and only
// "CommaText" remains.
TEST(OlympusDescription, ImportWritesTheSectionsOrNothing) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/olympus-description-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string ini = folder + "/lmdhost.ini";
    EXPECT_EQ(DescriptionPathFor(ini), folder + "/lmdhost.xml");
    platform::WriteProfileString(ini, "ISO_items", "Stale", "1");
    std::string error;
    // The description file does not exist yet, so the import fails.
    EXPECT_FALSE(ImportCameraDescription(ini, folder + "/lmdhost.xml", "A", &error));
    EXPECT_EQ(platform::ProfileString(ini, "ISO_items", "Stale", ""), "1");
    std::ofstream(folder + "/lmdhost.xml")
        << "<CameraParams><A><ISO><line name='CommaText' value='0001'/></ISO></A></CameraParams>";
    ASSERT_TRUE(ImportCameraDescription(ini, folder + "/lmdhost.xml", "A", &error)) << error;
    EXPECT_EQ(platform::ProfileSectionKeys(ini, "ISO_items"),
              std::vector<std::string>{"CommaText"});
    // A folder given as the description path is refused.
    EXPECT_FALSE(ImportCameraDescription(ini, folder, "A", &error)) << "a folder is no file";
    fs::remove_all(folder);
}

} // namespace
} // namespace olympus
