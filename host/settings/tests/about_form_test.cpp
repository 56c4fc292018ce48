// The About box: branding texts and the component versions read from the version
// blocks of the files in the program folder.
#include "forms_test_app.h"
#include "language_test_support.h"

#include "settings/about_form.h"
#include "shell/data_folder.h"

#include "platform/module.h"
#include "platform/profile.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Prebuilt test modules with known version blocks; the build supplies the folder, and every path
// below appends a file name directly after this trailing slash.
const std::string kModules = std::string(CAPDECK_TEST_DIR) + "/about-modules/";

// The program folder is "bin" under the temporary data root, with a trailing slash, because the
// component list builds each path by appending a file name to it.
std::string ProgramFolder(const TempDataFolder& data) {
    return (data.Root() / "bin").string() + "/";
}

// Overwriting lets one source module be copied under several names, and over files left by an
// earlier run.
void Place(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TEST(AboutVersions, ReadFromTheVersionBlocksOfModuleFiles) {
    TempDataFolder data;
    std::ofstream(data.Root() / "notes.txt") << "no module";
    const std::pair<std::string, const char*> cases[] = {
        {kModules + "about_versioned.so", "1.0.3.12"},
        {kModules + "about_untranslated.so", "0.0.0.0"},
        {(data.Root() / "notes.txt").string(), "0.0.0.0"},
        {(data.Root() / "missing.so").string(), "0.0.0.0"},
        {data.Root().string(), "0.0.0.0"}};
    for (const auto& [file, version] : cases) {
        EXPECT_EQ(GetFileVersionText(file), version) << file;
        EXPECT_EQ(GetProductVersionText(file), version) << file;
    }
    EXPECT_EQ(GetFileVersionText(std::string(CAPDECK_BIN_DIR) + "/Rasterkit.so"), "1.0.0.0");
}

TEST(AboutVersions, TheOpenCvLineCarriesTheInstalledOpenCvsVersion) {
    const std::string cv = std::string(CAPDECK_BIN_DIR) + "/cv100.so";
    if (!fs::exists(cv)) GTEST_SKIP() << "no OpenCV entry points in this build";
    EXPECT_EQ(GetFileVersionText(cv), "1.0.0.0");
    // The file version comes from the module's own block, while the product version reports the
    // installed library. rfind with position 0 is a prefix test, so any version beginning "4."
    // passes.
    EXPECT_EQ(GetProductVersionText(cv).rfind("4.", 0), 0u) << GetProductVersionText(cv);
}

TEST(AboutComponents, AnEmptyProgramFolderListsTheFixedLinesOnly) {
    FormsTestApp();
    TempDataFolder data;
    const std::vector<std::string> expected = {
        "Capdeck.exe: 0.0.0.0-A",
        "lmdhost.dll: 0.0.0.0",
        "Setupdesk.dll: 0.0.0.0",
        "knobs2.dll: 0.0.0.0",
        "Presets.dll: 0.0.0.0",
        "Scanlet.dll: 0.0.0.0",
        "Rasterkit.dll: 0.0.0.0",
        "Retouchcore.dll: 0.0.0.0",
        "Retouchview.dll: 0.0.0.0",
        "",
        "",
        "This application uses open source computer vision library",
        "OpenCV: 0.0.0.0"};
    // The driver ini here was never written, so no driver lines appear between the first two
    // entries.
    EXPECT_EQ(ComponentLines(ProgramFolder(data), ProgramFolder(data) + "Capdeck",
                             GetDataFolder() + "/lmdhost.ini"),
              expected);
}

TEST(AboutComponents, InstalledModulesTheDriverListAndTheVendorLibraries) {
    FormsTestApp();
    TempDataFolder data;
    const std::string dir = ProgramFolder(data);
    for (const char* name :
         {"Capdeck", "lmdhost.so", "knobs2.so", "PRSDK.so", "RyeDLL.so", "Extra.so", "cv100.so"})
        Place(kModules + "about_versioned.so", dir + name);
    const std::string driverIni = GetDataFolder() + "/lmdhost.ini";
    platform::WriteProfileString(driverIni, "LMDS", "CommaText", "Extra.dll,Gone.dll");
    const auto lines = ComponentLines(dir, dir + "Capdeck", driverIni);
    // Driver lines use a space where the fixed lines use ": ". The two vendor SDK lines, named
    // from PRSDK.so and RyeDLL.so, come right after Rasterkit.dll.
    const std::vector<std::string> head = {
        "Capdeck.exe: 1.0.3.12-A", "lmdhost.dll: 1.0.3.12",  "Extra.dll 1.0.3.12",
        "Gone.dll 0.0.0.0",        "Setupdesk.dll: 0.0.0.0", "knobs2.dll: 1.0.3.12",
        "Presets.dll: 0.0.0.0",    "Scanlet.dll: 0.0.0.0",   "Rasterkit.dll: 0.0.0.0",
        "PR SDK: 1.0.3.12",        "Olympus SDK: 1.0.3.12",  "Retouchcore.dll: 0.0.0.0"};
    ASSERT_GE(lines.size(), head.size());
    // Only the leading lines are compared, since the list goes on past them. The last line alone
    // is checked for the library version taken from cv100.so.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    EXPECT_EQ(lines.back(), "OpenCV: 1.0.3.12");
}

TEST(AboutComponents, TheShippedDataFolderListsTheOpenCvEntryPoints) {
    const std::string cv = std::string(CAPDECK_BIN_DIR) + "/cv100.so";
    if (!fs::exists(cv)) GTEST_SKIP() << "no OpenCV entry points in this build";
    // The ini shipped with the program lists the library's entry-point modules, so they appear as
    // driver lines right after the host library.
    const std::string shipped = std::string(CAPDECK_SOURCE_DIR) + "/data/lmdhost.ini";
    const auto lines = ComponentLines(std::string(CAPDECK_BIN_DIR) + "/",
                                      std::string(CAPDECK_BIN_DIR) + "/Capdeck", shipped);
    const std::vector<std::string> head = {"Capdeck.exe: 1.0.0.0-A", "lmdhost.dll: 1.0.0.0",
                                           "cxcore100.dll 1.0.0.0", "cv100.dll 1.0.0.0"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    // The closing line repeats the product version read from the same file, whatever library
    // release is installed.
    EXPECT_EQ(lines.back(), "OpenCV: " + GetProductVersionText(cv));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PR SDK: 1.0.0.0"), lines.end());
}

TEST(AboutBox, ShowsTheBrandingAndTheComponentList) {
    FormsTestApp();
    TempDataFolder data;
    // A solid dark blue icon lets the pixel check on Image1 tell the application icon apart from
    // any other picture.
    QPixmap icon(32, 32);
    icon.fill(Qt::darkBlue);
    QApplication::setWindowIcon(QIcon(icon));
    TFormAbout about;
    EXPECT_EQ(about.objectName(), "FormAbout");
    // The caption is AboutName, which already ends in a space, joined by one more space to the
    // program name.
    EXPECT_EQ(about.windowTitle(), "About  Lumetta Capture") << "two spaces";
    const std::pair<const char*, const char*> labels[] = {
        {"LabelName", "Lumetta Capture 1.0"},
        {"LabelInfo", "Tethered shooting for consumer cameras"},
        {"LabelCopyright", "Copyright (c) 2026 Quorvel"},
        {"LabelAboutInfo", "Quorvel, studio and photo-desk software"},
        {"Label11", "Component version:"}};
    for (const auto& [name, text] : labels)
        EXPECT_EQ(about.findChild<QLabel*>(name)->text(), text) << name;
    auto* memo = about.findChild<QPlainTextEdit*>("Memo1");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    // The list box has a fixed size and a vertical scroll bar that is always shown.
    EXPECT_EQ(memo->size(), QSize(181, 84));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBar()->value(), 0) << "the list opens at its first line";
    EXPECT_TRUE(memo->toPlainText().startsWith("Capdeck.exe: "));
    EXPECT_TRUE(memo->toPlainText().contains("This application uses open source"));
    EXPECT_EQ(about.findChild<QLabel*>("Image1")->pixmap().toImage().pixelColor(5, 5),
              QColor(Qt::darkBlue))
        << "the application's icon";
    auto* close = about.findChild<QPushButton*>("Button1");
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(close->isDefault());
    about.show();
    const std::string folder = std::string(CAPDECK_TEST_DIR) + "/screenshots";
    fs::create_directories(folder);
    // A picture of the shown box is saved under the test folder for inspection, and the save must
    // succeed.
    EXPECT_TRUE(about.grab().save(QString::fromStdString(folder + "/about.png")));
    // Clicking Close must hide the box; the object itself stays alive as a local and is queried
    // afterwards.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
