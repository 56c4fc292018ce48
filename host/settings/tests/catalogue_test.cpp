/*
 * Checks the string catalogue against tables written out by hand. Each entry of the "Strings"
 * section is either a text or a comma list with an English default, and the crash-reporter entries
 * form a separate, ordered sequence. The loaded language file is state shared by all tests, so
 * tests that read defaults first call FreeLanguageFile. The translated tests write a file into a
 * temporary folder, load it, and check that its values replace the defaults key by key. Lookups
 * follow whichever file is loaded at the moment of the call, and freeing the file brings the
 * defaults back.
 */
#include "settings/catalogue.h"
#include "settings/comma_list.h"
#include "settings/language.h"

#include "language_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using Items = std::vector<std::string>;

// The list defaults item by item, written out independently of the catalogue table.
const std::map<std::string, Items>& ExpectedListDefaults() {
    // A function-local static, built on first use and shared by every test that compares list
    // defaults.
    static const std::map<std::string, Items> lists = {
        {"MenuString",
         {"File", "Options", "Exit", "Camera", "Capture to TWAIN", "Settings", "Select...", "Help",
          "Help", "About...", "Reconnect", "Capture to File", "Time Lapse Capture"}},
        {"PreviewShotString", {"Preview Shot", "Show Preview", "Refresh"}},
        {"PreviewOrString",
         {"Auto, Use Camera Sensor", "Portrait Rotation, 90 CCW", "Portrait Rotation, 90 CW",
          "Inverted Rotation, 180", "Rotation Off"}},
        {"CameraPreviewString", {"Viewfinder Off", "Viewfinder to LCD", "Viewfinder to Video Out"}},
        {"OptTabsStrings", {"General", "Processing", "Save file", "Language"}},
        {"Options1",
         {"Close on capture", "Hide to tray instead of close", "Restore settings values on start"}},
        {"Options2",
         {"Show settings on start:", "Restore last state", "Always show", "Always hide"}},
        {"SaveFileString",
         {"Directory in which to save images:", "Filename prefix:", "Next image:",
          "Separate directory for:", "Flattern date ", "Year", "Month", "Day", "Reset counter"}},
        {"ProcessingString",
         {"Image processing", " Show processing window: ", "Never", "Always", "Show if necessary",
          "Auto face detection:", "Face tracking on preview ", "Tracking speed"}},
        {"TLCStrings",
         {"Number of shots:", "Delay in seconds:", "Shots done:", "Time to next shot:",
          "Shots remaining:", "Status:"}},
        {"TLCButtonsStrings", {"Start", "Pause", "Cancel", "Stop", "Continue"}},
        {"TLCStatusStrings",
         {"Shooting...", "Downloading...", "Processing...", "Waiting", "Paused", "Stopped",
          "Completed", "Initialization", "Stopping...", "Saving..."}},
    };
    return lists;
}

// Every text default, typing errors included, written out independently of the
// catalogue table. ErrorNoXML goes on with the download page's address.
const std::map<std::string, std::string>& ExpectedTexts() {
    // Thirty-eight texts; with the twelve lists above they account for all fifty keys that
    // EntriesAreUniqueAndComplete counts.
    static const std::map<std::string, std::string> texts = {
        {"LanguageChanged", "The selected language will be set at next programm restart."},
        {"Information", "Information"},
        {"ErrorCaption", "Error"},
        {"ErrorNoXML", "This application requires the MSXML version 4.0. Please install the MSXML "
                       "4.0 and run this application again. To download MSXML visit "},
        {"ErrorXMLString", "Language files not found"},
        {"PopupExit", "Exit"},
        {"ActivateString", "Open"},
        {"ShowSettings", "Show Settings"},
        {"HideSettings", "Hide Settings"},
        {"HelpErrorMessage", "Cannot find help file."},
        {"CannotConnectMessage", "Cannot connect camera."},
        {"InitCameraMessage", "Initializing camera..."},
        {"IntiLibMessage", "Loading "},
        {"DownloadingProgressMessage", "Downloading file from camera..."},
        {"WriteFileMessage", "Transfering file..."},
        {"StatusSetParam", "Setting up parameter"},
        {"StatusGetParam", "Reading parameter"},
        {"FromName", "from"},
        {"LoadReleaseMessage", "Taking picture..."},
        {"ProcessImageMes", "Image Processing..."},
        {"ProgressString", "Progress"},
        {"LoadForm", "LoadForm"},
        {"SelectCameraName", "Select camera"},
        {"CameraErrorName", "N/A"},
        {"CancelButtonString", "Cancel"},
        {"OptionsName", "Options"},
        {"AutoFaceMessage", "Auto Face Detection"},
        {"ASKFileCBCaption", "Ask before saving"},
        {"ErrorDirString", "Please specify directory to save file"},
        {"ErrorSimbString", "File name must not include next simbols: / \\ * : < > ? \" |"},
        {"AboutName", "About "},
        {"ComponentsTitle", "Component version:"},
        {"OpenCVString", "This application uses open source computer vision library"},
        {"TLCWindowName", "Time Lapse Capture"},
        {"TLCWarningTimeString", "WARNING! Time delay requested is too short. Increment delay or "
                                 "reduce the resolution."},
        {"TLCWarningCameraString",
         "WARNING! Camera input/output error. Check camera and connection."},
        {"TLCWarningPauseString",
         "WARNING! Capturing paused by user. Click Continue button to continue capturing."},
        {"TLCWarningStopString", "WARNING! Capturing canceled by user."},
    };
    return texts;
}

// The crash reporter's texts in the order they are set.
const std::vector<std::pair<std::string, std::string>>& ExpectedMadExcept() {
    // Order matters here: crash-reporter entries are compared position by position, not looked up
    // by key.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"TitleBar", "%appname%"},
        {"SendBtnCaption", "send bug report"},
        {"SaveBtnCaption", "save bug report"},
        {"PrintBtnCaption", "print bug report"},
        {"ExceptMsg", "An error occurred in the application"},
        {"FrozenMsg", "The application seems to be frozen"},
        {"BitFaultMsg", "The file %modname% seems to be corrupt!"},
        {"ShowBtnCaption", "show bug report"},
        {"ContinueBtnCaption", "continue application"},
        {"RestartBtnCaption", "restart application"},
        {"CloseBtnCaption", "close application"},
        {"OkBtnCaption", "&OK"},
        {"DetailsBtnCaption", "&Details"},
        {"PleaseWaitTitle", "Information"},
        {"PleaseWaitText", "Please wait a moment..."},
        {"MailSubject", "bug report"},
        {"MailBody", "please find the bug report attached"},
        {"SendBoxTitle", "Sending bug report..."},
        {"PrepareAttachMsg", "Preparing attachments..."},
        {"MxLookupMsg", "Searching for mail server..."},
        {"ConnectMsg", "Connecting to server..."},
        {"AuthMsg", "Authentication..."},
        {"SendMailMsg", "Sending mail..."},
        {"FieldsMsg", "Setting fields..."},
        {"SendAttachMsg", "Sending attachments..."},
        {"SendFinalizeMsg", "Finalizing..."},
        {"SendFailureMsg", "Sorry, sending the bug report did not work."},
    };
    return texts;
}

// Each text entry, as the catalogue holds it and as its lookup gives it without a
// language file, against the written-out table; the table holds no key the catalogue lacks.
TEST(Catalogue, TextDefaultsAreTheWrittenOutTexts) {
    // Defaults are read only after any loaded language file is freed, so a file left loaded by
    // another test cannot change the lookups.
    FreeLanguageFile();
    std::set<std::string> seen;
    for (const auto& entry : catalogue::StringEntries()) {
        // List entries are skipped here and checked against their own table in
        // ListDefaultsParseToTheirItems.
        if (entry.kind != catalogue::Kind::Text) continue;
        SCOPED_TRACE(entry.key);
        const auto expected = ExpectedTexts().find(entry.key);
        // A text key missing from the written table fails at once, so every new catalogue text
        // must also be added to ExpectedTexts.
        ASSERT_NE(expected, ExpectedTexts().end());
        seen.insert(entry.key);
        const std::string text = catalogue::Text(entry);
        // ErrorNoXML's default goes on past the written table with a download address. Only its
        // start is compared, and the looked-up text must be strictly longer.
        if (expected->first == "ErrorNoXML") {
            EXPECT_EQ(text.rfind(expected->second, 0), 0u) << text;
            EXPECT_GT(text.size(), expected->second.size()) << "no address";
            continue;
        }
        // Both the raw English default held in the entry and the lookup's result must match, so a
        // lookup that altered the default would fail here.
        EXPECT_EQ(std::string(entry.english), expected->second);
        EXPECT_EQ(text, expected->second);
    }
    // Counting the keys seen covers the other direction: a table key absent from the catalogue
    // leaves this count short.
    EXPECT_EQ(seen.size(), ExpectedTexts().size());
}

TEST(Catalogue, MadExceptDefaultsAreTheWrittenOutTexts) {
    FreeLanguageFile();
    const auto entries = catalogue::MadExceptEntries();
    // The counts must agree before indexing, because the entries and the table are walked with one
    // shared index.
    ASSERT_EQ(entries.size(), ExpectedMadExcept().size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_STREQ(entries[i].section, "LanguageMadExcept");
        EXPECT_EQ(entries[i].key, ExpectedMadExcept()[i].first) << i;
        EXPECT_EQ(entries[i].english, ExpectedMadExcept()[i].second) << entries[i].key;
    }
    // With no language file loaded, MadExceptTexts must give the same key and text pairs in the
    // same order.
    EXPECT_EQ(catalogue::MadExceptTexts(), ExpectedMadExcept());
}

// No language file is freed here, because only the entries' built-in English strings are parsed;
// lookups are not used.
TEST(Catalogue, ListDefaultsParseToTheirItems) {
    std::set<std::string> seen;
    for (const auto& entry : catalogue::StringEntries()) {
        if (entry.kind != catalogue::Kind::List) continue;
        const auto expected = ExpectedListDefaults().find(entry.key);
        ASSERT_NE(expected, ExpectedListDefaults().end()) << entry.key;
        // A default item may itself contain a comma, as "Auto, Use Camera Sensor" does, and must
        // still come back as one item.
        const Items items = ParseCommaList(entry.english);
        EXPECT_EQ(items, expected->second) << entry.key;
        // The entry's own item count must equal what parsing gives, e.g. thirteen for MenuString.
        EXPECT_EQ(static_cast<int>(items.size()), entry.items) << entry.key;
        seen.insert(entry.key);
    }
    EXPECT_EQ(seen.size(), ExpectedListDefaults().size());
}

TEST(Catalogue, EntriesAreUniqueAndComplete) {
    std::set<std::string> keys;
    for (const auto& entry : catalogue::StringEntries()) {
        // insert returns false for a key already seen, so each duplicate is reported by name.
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        EXPECT_STREQ(entry.section, "Strings");
    }
    // The 38 texts plus 12 lists make 50 keys. Together with the per-kind counts above, this
    // leaves room for no entry of any other kind.
    EXPECT_EQ(keys.size(), 50u);
    EXPECT_EQ(catalogue::MadExceptEntries().size(), 27u);
}

TEST(Catalogue, TextDefaultsWithTheirExactSpelling) {
    FreeLanguageFile();
    const std::pair<std::string, std::string> cases[] = {
        {catalogue::AboutName(), "About "},
        {catalogue::IntiLibMessage(), "Loading "},
        {catalogue::LanguageChanged(),
         "The selected language will be set at next programm restart."},
        {catalogue::ErrorXMLString(), "Language files not found"},
        {catalogue::ErrorCaption(), "Error"},
        {catalogue::WriteFileMessage(), "Transfering file..."},
        {catalogue::ErrorSimbString(),
         "File name must not include next simbols: / \\ * : < > ? \" |"},
        {catalogue::CameraErrorName(), "N/A"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
    // Only the start is pinned, up to the scheme of the address that follows.
    EXPECT_EQ(catalogue::ErrorNoXML().rfind("This application requires the MSXML version 4.0. "
                                            "Please install the MSXML 4.0 and run this "
                                            "application again. To download MSXML visit http",
                                            0),
              0u);
    // The About caption joins the name with one more space: two in all.
    EXPECT_EQ(catalogue::AboutName() + " " + "Capdeck", "About  Capdeck");
}

TEST(Catalogue, NamedListAccessors) {
    FreeLanguageFile();
    // The menu keeps both "Help" items, at positions 7 and 8, so items are addressed by index and
    // duplicates are not merged.
    const Items menu = catalogue::MenuString();
    ASSERT_EQ(menu.size(), 13u);
    EXPECT_EQ(menu[7], "Help");
    EXPECT_EQ(menu[8], "Help");
    EXPECT_EQ(menu[6], "Select...");
    EXPECT_EQ(menu[9], "About...");
    const Items orientation = catalogue::PreviewOrString();
    ASSERT_EQ(orientation.size(), 5u);
    EXPECT_EQ(orientation[0], "Auto, Use Camera Sensor");
}

TEST(Catalogue, MadExceptTextsInOrder) {
    FreeLanguageFile();
    // Index 11 holds the OK caption, the same position QuotedItemsWithHashes overrides.
    const auto texts = catalogue::MadExceptTexts();
    ASSERT_EQ(texts.size(), 27u);
    EXPECT_EQ(texts.front(), (std::pair<std::string, std::string>{"TitleBar", "%appname%"}));
    EXPECT_EQ(texts[6].second, "The file %modname% seems to be corrupt!");
    EXPECT_EQ(texts[11], (std::pair<std::string, std::string>{"OkBtnCaption", "&OK"}));
    EXPECT_EQ(texts.back().first, "SendFailureMsg");
}

// Gives each translated test its own temporary folder, where WriteLocal places the language file
// to load.
class CatalogueTranslated : public ::testing::Test {
protected:
    TempDataFolder folder_;
};

TEST_F(CatalogueTranslated, QuotedItemsWithHashes) {
    // Items wrapped in ## come back without the markers, and spaces after a comma are dropped,
    // even three of them. The &amp; entity reaches the crash-reporter text as a plain ampersand.
    const auto file = folder_.WriteLocal(
        "t.xml",
        LanguageXml("7", "T",
                    "<local><Strings>"
                    "<Options1 value=\"##Schliessen##, ##Ins Tray##,   ##Wiederherstellen##\"/>"
                    "<TLCButtonsStrings value=\"A,B,C,D,E,\"/>"
                    "</Strings><LanguageMadExcept><OkBtnCaption value=\"&amp;Gut\"/>"
                    "</LanguageMadExcept></local>"));
    // Loading must succeed before any lookup, or the checks below would only see defaults.
    ASSERT_TRUE(LoadLanguageFile(file));
    EXPECT_EQ(catalogue::Options1(), (Items{"Schliessen", "Ins Tray", "Wiederherstellen"}));
    // A value ending with a comma gives an extra, empty last item.
    EXPECT_EQ(catalogue::TLCButtonsStrings(), (Items{"A", "B", "C", "D", "E", ""}));
    EXPECT_EQ(catalogue::MadExceptTexts()[11].second, "&Gut");
    // Keys the file lacks keep their defaults.
    EXPECT_EQ(catalogue::OptionsName(), "Options");
}

// Two files give one key different values. Each lookup must follow the file loaded last, and
// freeing it must restore the English default.
TEST_F(CatalogueTranslated, NothingIsCachedAcrossReloads) {
    const auto first = folder_.WriteLocal(
        "a.xml", LanguageXml("1", "A", KeyXml("local", "Strings", "OptionsName", "Eins")));
    const auto second = folder_.WriteLocal(
        "b.xml", LanguageXml("2", "B", KeyXml("local", "Strings", "OptionsName", "Zwei")));
    ASSERT_TRUE(LoadLanguageFile(first));
    EXPECT_EQ(catalogue::OptionsName(), "Eins");
    ASSERT_TRUE(LoadLanguageFile(second));
    EXPECT_EQ(catalogue::OptionsName(), "Zwei");
    FreeLanguageFile();
    EXPECT_EQ(catalogue::OptionsName(), "Options");
}

} // namespace
