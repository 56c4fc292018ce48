/*
 * Tests how the data and picture folders are chosen from the reported Windows version and
 * path.ini, and how shipped data is found beside the program and copied into the data folder. Each
 * test gets a fresh temporary root with bin as the program folder and XDG_DATA_HOME pointing at
 * root/xdg. The expectations show that folder is where the common application-data folder
 * resolves. TearDown drops any injected version and removes the root, and ShippedData lays an
 * installed and a build layout around one program folder.
 */
#include "shell/data_folder.h"
#include "shell/shipped_data.h"

#include "platform/module.h"
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Only the fields the kind lookup reads are set, along with the size field the structure requires.
OSVERSIONINFOA Version(DWORD major, DWORD minor, DWORD platformId) {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof(v);
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwPlatformId = platformId;
    return v;
}

const OSVERSIONINFOA kWindows98 = Version(4, 10, VER_PLATFORM_WIN32_WINDOWS);
const OSVERSIONINFOA kWindowsMe = Version(4, 90, VER_PLATFORM_WIN32_WINDOWS);
const OSVERSIONINFOA kWindowsXP = Version(5, 1, VER_PLATFORM_WIN32_NT);

std::string WindowsFolder() {
    char buf[4096] = {};
    GetWindowsDirectoryA(buf, sizeof(buf));
    return buf;
}

std::string ShellFolder(int csidl) {
    char buf[4096] = {};
    // TRUE asks the shell to create the folder if it is missing, and a failure shows as a failed
    // expectation with an empty result.
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, csidl, TRUE));
    return buf;
}

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so pattern names the created folder afterwards.
        char pattern[] = "/tmp/capdeck-datafolder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        // This overwrites any inherited XDG_DATA_HOME, so folder results depend only on this root.
        ASSERT_EQ(setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1), 0);
        // The trailing slash matches the form the program folder is given in, and path.ini is read
        // from this bin folder.
        platform::SetProgramFolderForTests((root_ / "bin").string() + "/");
    }
    void TearDown() override {
        platform::InjectWindowsVersion(std::nullopt);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void WritePathIni(const std::string& text) {
        std::ofstream(root_ / "bin" / "path.ini") << text;
    }
    std::string Xdg() const { return (root_ / "xdg").string(); }

    fs::path root_;
};

struct KindCase {
    DWORD major;
    DWORD minor;
    DWORD platformId;
    int kind;
};

TEST_F(DataFolder, WindowsKindTable) {
    // For example, 4.10 on the Windows platform gives 2 and 5.1 on NT gives 7. By contrast 5.3,
    // 6.0 and 10.0 on NT give 0, as does every case with the Linux platform id.
    const KindCase cases[] = {
        {3, 51, VER_PLATFORM_WIN32_NT, 4},      {3, 10, VER_PLATFORM_WIN32s, 4},
        {4, 0, VER_PLATFORM_WIN32_NT, 5},       {4, 0, VER_PLATFORM_WIN32_WINDOWS, 1},
        {4, 10, VER_PLATFORM_WIN32_WINDOWS, 2}, {4, 90, VER_PLATFORM_WIN32_WINDOWS, 3},
        {4, 3, VER_PLATFORM_WIN32_WINDOWS, 0},  {5, 0, VER_PLATFORM_WIN32_NT, 6},
        {5, 1, VER_PLATFORM_WIN32_NT, 7},       {5, 2, VER_PLATFORM_WIN32_NT, 8},
        {5, 3, VER_PLATFORM_WIN32_NT, 0},       {6, 0, VER_PLATFORM_WIN32_NT, 0},
        {10, 0, VER_PLATFORM_WIN32_NT, 0},      {2, 0, VER_PLATFORM_WIN32_NT, 0},
        {5, 1, VER_PLATFORM_LINUX, 0},          {4, 10, VER_PLATFORM_LINUX, 0},
        {3, 0, VER_PLATFORM_LINUX, 0},
    };
    for (const auto& c : cases) {
        platform::InjectWindowsVersion(Version(c.major, c.minor, c.platformId));
        EXPECT_EQ(GetWindowsKind(), c.kind)
            << c.major << "." << c.minor << " platform " << c.platformId;
    }
}

// With no injected version the running system is kind 0, yet its data folder is the same as XP's.
TEST_F(DataFolder, TheRunningSystemIsKindZero) {
    platform::InjectWindowsVersion(std::nullopt);
    EXPECT_EQ(GetWindowsKind(), 0);
    EXPECT_EQ(GetDataFolder(), Xdg() + "/Quorvel/Lumetta Capture");
}

TEST_F(DataFolder, XpUsesCommonAppDataAndDefaultSubfolder) {
    platform::InjectWindowsVersion(kWindowsXP);
    EXPECT_EQ(GetDataFolder(), Xdg() + "/Quorvel/Lumetta Capture");
    // The shell creates the common application-data folder when it is missing.
    EXPECT_TRUE(fs::is_directory(Xdg()));
}

// XDG_DATA_HOME below a regular file can't be created, so the lookup falls back to Application
// Data under the Windows folder instead of returning a relative path.
TEST_F(DataFolder, NoCommonAppDataFolderNeverGivesARelativePath) {
    platform::InjectWindowsVersion(kWindowsXP);
    std::ofstream(root_ / "file") << "not a folder";
    ASSERT_EQ(setenv("XDG_DATA_HOME", (root_ / "file" / "xdg").c_str(), 1), 0);
    EXPECT_EQ(GetDataFolder(), WindowsFolder() + "/Application Data/Quorvel/Lumetta Capture");
}

TEST_F(DataFolder, PathIniNamesTheSubfolder) {
    platform::InjectWindowsVersion(kWindowsXP);
    // path1 under [Path] replaces the default subfolder, and its backslashes become slashes.
    WritePathIni("[Path]\npath1=Other\\Place\n");
    EXPECT_EQ(GetDataFolder(), Xdg() + "/Other/Place");
}

TEST_F(DataFolder, PathIniWithoutTheKeyGivesTheDefault) {
    platform::InjectWindowsVersion(kWindowsXP);
    const std::string text = "[Path]\nother=x\n[Else]\npath1=Wrong\n";
    WritePathIni(text);
    // A path1 in another section or a different key in [Path] is ignored.
    EXPECT_EQ(GetDataFolder(), Xdg() + "/Quorvel/Lumetta Capture");
    std::ifstream in(root_ / "bin" / "path.ini");
    const std::string after((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(after, text) << "path.ini is only read";
}

TEST_F(DataFolder, SubfolderSeparatorsAreNormalized) {
    platform::InjectWindowsVersion(kWindowsXP);
    const std::pair<const char*, std::string> cases[] = {
        {"A\\B\\", "/A/B"},
        {"\\\\A//B", "/A/B"},
        {"Single", "/Single"},
    };
    for (const auto& [value, tail] : cases) {
        WritePathIni(std::string("[Path]\npath1=") + value + "\n");
        EXPECT_EQ(GetDataFolder(), Xdg() + tail) << value;
    }
}

TEST_F(DataFolder, EmptySubfolderLeavesNoTrailingSeparator) {
    platform::InjectWindowsVersion(kWindowsXP);
    // An empty path1 gives the bare common folder, with no slash appended.
    WritePathIni("[Path]\npath1=\n");
    EXPECT_EQ(GetDataFolder(), Xdg());
}

TEST_F(DataFolder, OlderWindowsUseTheWindowsFolder) {
    // On 98 the folder lies under Application Data in the Windows folder, and on Me it lies under
    // All Users there.
    platform::InjectWindowsVersion(kWindows98);
    EXPECT_EQ(GetDataFolder(), WindowsFolder() + "/Application Data/Quorvel/Lumetta Capture");
    platform::InjectWindowsVersion(kWindowsMe);
    EXPECT_EQ(GetDataFolder(),
              WindowsFolder() + "/All Users/Application Data/Quorvel/Lumetta Capture");
}

TEST_F(DataFolder, DefaultPictureFolder) {
    platform::InjectWindowsVersion(kWindowsXP);
    EXPECT_EQ(GetDefaultPictureFolder(), ShellFolder(CSIDL_MYPICTURES));
    platform::InjectWindowsVersion(std::nullopt);
    EXPECT_EQ(GetDefaultPictureFolder(), ShellFolder(CSIDL_MYPICTURES));
    platform::InjectWindowsVersion(kWindows98);
    // On 98 the picture folder is the data folder itself.
    EXPECT_EQ(GetDefaultPictureFolder(), GetDataFolder());
}

// The shipped data as an installation and a build lay it out around the program folder.
// Both layouts are seen from one program folder: the build's share/ beside bin/ is
// <libdir>/share here.
class ShippedData : public DataFolder {
protected:
    fs::path Program() const { return root_ / "usr/lib/capdeck"; }
    fs::path InstalledShare() const {
        // lexically_normal folds the relative parts of the build-time path, so the string compares
        // equal to the one the lookup returns.
        return (Program() / CAPDECK_SHIPPED_DATA_FROM_PROGRAM).lexically_normal();
    }
    fs::path BuildShare() const { return (Program() / "../share/capdeck").lexically_normal(); }

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A shipped folder with a layout, a settings file and a language file in a subfolder.
    static void Ship(const fs::path& folder) {
        Write(folder / "Capdeck.ini", "[Layout]\nshipped\n");
        Write(folder / "lmdhost.ini", "[Camera]\n");
        Write(folder / "locals/English.xml", "<language/>");
    }
};

TEST_F(ShippedData, FoundBesideTheProgramAsInstalledOrAsBuilt) {
    struct Case {
        const char* name;
        bool installed;           // the installed layout holds Capdeck.ini
        bool built;               // the build's layout holds Capdeck.ini
        bool installedFolderOnly; // the installed folder is there without Capdeck.ini
        int expect;               // 0 none, 1 installed, 2 build
    } cases[] = {{"installed", true, false, false, 1},
                 {"build", false, true, false, 2},
                 {"both: the installed one first", true, true, false, 1},
                 {"a folder without the layout doesn't count", false, false, true, 0},
                 {"none", false, false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty usr tree, so files left by the previous case can't count.
        fs::remove_all(root_ / "usr");
        fs::create_directories(Program());
        if (c.installed) Ship(InstalledShare());
        if (c.installedFolderOnly) fs::create_directories(InstalledShare());
        if (c.built) Ship(BuildShare());
        // expect indexes this array, with 0 meaning no folder is found.
        const std::string expected[] = {"", InstalledShare().string(), BuildShare().string()};
        EXPECT_EQ(ShippedDataFolder(Program().string() + "/"), expected[c.expect]);
        // The candidate list is the same in every case, with the installed layout first and the
        // build second.
        EXPECT_EQ(ShippedDataCandidates(Program().string() + "/"),
                  (std::vector<std::string>{InstalledShare().string(), BuildShare().string()}));
    }
}

TEST_F(ShippedData, SeedingCopiesOnlyWhatTheDataFolderLacks) {
    Ship(BuildShare());
    const fs::path data = root_ / "data";
    // A Capdeck.ini already in the data folder must come through the seeding untouched.
    Write(data / "Capdeck.ini", "[Layout]\nchanged by the user\n");

    const DataFolderSeeding first = SeedDataFolder(BuildShare().string(), data.string());
    ASSERT_TRUE(first.ok) << first.error;
    auto copied = first.copied;
    // Only the two lacking files are copied, named relative to the shipped folder, and sorting
    // keeps the check independent of copy order.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"lmdhost.ini", "locals/English.xml"}));
    EXPECT_EQ(Read(data / "Capdeck.ini"), "[Layout]\nchanged by the user\n");
    EXPECT_EQ(Read(data / "locals/English.xml"), "<language/>");
    // A name holding .part- would be an unfinished copy, and none may remain after seeding.
    for (const auto& entry : fs::recursive_directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
            << entry.path() << " is a copy left half-way";

    // A file the user changed or made later is never replaced; nothing is copied twice.
    Write(data / "lmdhost.ini", "[Camera]\nchanged\n");
    const DataFolderSeeding second = SeedDataFolder(BuildShare().string(), data.string());
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(second.copied.empty());
    EXPECT_EQ(Read(data / "lmdhost.ini"), "[Camera]\nchanged\n");
}

TEST_F(ShippedData, SeedingFailuresSayWhy) {
    Ship(BuildShare());
    Write(root_ / "file", "x");
    struct Case {
        const char* name;
        fs::path shipped;
        fs::path data;
        const char* says;
    } cases[] = {{"a data folder below a file", BuildShare(), root_ / "file/data",
                  "can't create the data folder"},
                 {"no shipped folder", root_ / "nowhere", root_ / "data",
                  "can't read the program's data folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFolderSeeding seeding = SeedDataFolder(c.shipped.string(), c.data.string());
        EXPECT_FALSE(seeding.ok);
        EXPECT_NE(seeding.error.find(c.says), std::string::npos) << seeding.error;
    }
}

TEST_F(ShippedData, TheProgramSeedsItsDataFolderOrNamesWhereItLooked) {
    platform::SetProgramFolderForTests(Program().string());
    // With no shipped data anywhere, the error names every candidate folder and no data folder is
    // created.
    const DataFolderSeeding missing = SeedDataFolderOfProgram();
    EXPECT_FALSE(missing.ok);
    for (const std::string& folder : ShippedDataCandidates(Program().string() + "/"))
        EXPECT_NE(missing.error.find(folder), std::string::npos) << missing.error;
    EXPECT_FALSE(fs::exists(GetDataFolder()));

    Ship(BuildShare());
    const DataFolderSeeding seeded = SeedDataFolderOfProgram();
    ASSERT_TRUE(seeded.ok) << seeded.error;
    // Once a build layout exists, seeding succeeds into the default data folder and copies the
    // shipped layout there.
    EXPECT_EQ(GetDataFolder(), Xdg() + "/Quorvel/Lumetta Capture");
    EXPECT_EQ(Read(fs::path(GetDataFolder()) / "Capdeck.ini"), "[Layout]\nshipped\n");
}

} // namespace
