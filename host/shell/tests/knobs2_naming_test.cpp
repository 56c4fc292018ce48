// The button panel's picture names and the move that never replaces a file.
#include "picture_store.h"

#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a calendar date for PictureFolder. tm_year counts from 1900 and tm_mon from 0, so
// Day(2007, 3, 5) gives tm_year 107, tm_mon 2 and tm_mday 5. Every other field stays zero.
std::tm Day(int year, int month, int day) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return date;
}

// One row of the naming table: which date folder options are on, the prefix and counter passed to
// PictureName, and the full path that is expected.
struct NamingCase {
    const char* what;
    // flatten joins the chosen date parts with dashes into one folder instead of nesting them, as
    // the "all nested" and "all flattened" rows show.
    bool year, month, day, flatten;
    const char* prefix;
    long number;
    const char* expected; // below the folder /pics
};

// Each row sets the folder options, builds the folder for 5 March 2007 and names the picture. The
// counter is padded to four digits only when it is shorter: 7 becomes 0007, while 123456 stays as
// it is.
TEST(Knobs2Naming, DateFoldersPrefixAndCounterAsTheOptionsDialogShowsThem) {
    const NamingCase cases[] = {
        {"nothing chosen", false, false, false, false, "IMG", 7, "/pics/IMG0007.jpg"},
        {"year only", true, false, false, false, "IMG", 7, "/pics/2007/IMG0007.jpg"},
        {"all nested", true, true, true, false, "A_", 1, "/pics/2007/03/05/A_0001.jpg"},
        {"all flattened", true, true, true, true, "A_", 1, "/pics/2007-03-05/A_0001.jpg"},
        {"month and day flattened", false, true, true, true, "", 12, "/pics/03-05/0012.jpg"},
        {"empty prefix", false, false, false, false, "", 1, "/pics/0001.jpg"},
        {"counter unpadded", false, false, false, false, "P", 123456, "/pics/P123456.jpg"},
    };
    // A fresh SaveOptions per row keeps one row's choices from leaking into the next; the row's
    // text goes into the failure message.
    for (const NamingCase& c : cases) {
        knobs2::SaveOptions o;
        o.folder = "/pics";
        o.yearDir = c.year;
        o.monthDir = c.month;
        o.dayDir = c.day;
        o.flattenDate = c.flatten;
        const std::string folder = knobs2::PictureFolder(o, Day(2007, 3, 5));
        EXPECT_EQ(knobs2::PictureName(folder, c.prefix, c.number), c.expected) << c.what;
    }
}

// Gives each test its own new temporary folder and removes it, with everything in it, afterwards.
class Knobs2Store : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/knobs2-store-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before its path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = root_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string root_;
};

// Numbers 5 and 6 are taken, so storing from 5 moves on to 7. The older pictures keep their
// contents, and the staged file is gone once it has been moved.
TEST_F(Knobs2Store, TakenNumbersAreSkippedAndKept) {
    Write("P0005.jpg", "older");
    Write("P0006.jpg", "older too");
    const std::string staged = Write(".staged.jpg", "new picture");
    std::string why;
    const auto stored = knobs2::StoreNumbered(staged, root_ + "/", "P", 5, &why);
    ASSERT_TRUE(stored) << why;
    EXPECT_EQ(stored->number, 7);
    EXPECT_EQ(stored->path, root_ + "/P0007.jpg");
    EXPECT_EQ(Read(root_ + "/P0005.jpg"), "older");
    EXPECT_EQ(Read(root_ + "/P0006.jpg"), "older too");
    EXPECT_EQ(Read(stored->path), "new picture");
    EXPECT_FALSE(fs::exists(staged));
}

// The chosen target already exists, so StoreAs refuses. The reason mentions "exists", the target
// keeps its contents, and the staged file stays where it was.
TEST_F(Knobs2Store, AChosenNameThatExistsIsRefusedAndTheStagedFileStays) {
    const std::string taken = Write("chosen.jpg", "keep me");
    const std::string staged = Write(".staged.jpg", "new");
    std::string why;
    EXPECT_FALSE(knobs2::StoreAs(staged, taken, &why));
    EXPECT_NE(why.find("exists"), std::string::npos);
    EXPECT_EQ(Read(taken), "keep me");
    EXPECT_TRUE(fs::exists(staged));
}

// A process id no process has: a child that has ended and been waited for.
long GonePid() {
    // The child ends at once, and waitpid reaps it, so its id no longer belongs to a running
    // process.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Only names of the exact form prefix, pid, dash, number, .jpg are removed, and only for this
// process or an ended one. Pid 1, a missing pid, a non-numeric pid and a different suffix all keep
// the file.
TEST_F(Knobs2Store, StagingLeftoversOfThisProcessAndOfEndedOnesAreRemoved) {
    const std::string folder = root_ + "/";
    const std::string own = knobs2::StagingPrefix(folder);
    EXPECT_EQ(own, folder + ".knobs2-capture-" + std::to_string(getpid()) + "-");
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {fs::path(own).filename().string() + "000001.jpg", false},
        {".knobs2-capture-" + std::to_string(GonePid()) + "-000002.jpg", false},
        // A running process's capture may be on its way (the first process always runs).
        {".knobs2-capture-1-000003.jpg", true},
        {".knobs2-capture-000004.jpg", true},
        {".knobs2-capture-" + std::to_string(getpid()) + "-5.txt", true},
        {".knobs2-capture-x-000006.jpg", true},
        {"0001.jpg", true},
    };
    for (const auto& c : cases)
        Write(c.name, "picture");
    knobs2::RemoveStagingLeftovers(folder);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder + c.name), c.kept) << c.name;
    // A folder that does not exist must be handled without throwing.
    knobs2::RemoveStagingLeftovers(root_ + "/missing/");
}

// The first row has both markers. The other rows lack the closing pair or have a broken opening
// byte, or are too short, one byte or none, to hold both.
TEST_F(Knobs2Store, CompleteJpegNeedsBothMarkers) {
    const struct {
        const char* bytes;
        std::size_t size;
        bool complete;
    } cases[] = {{"\xFF\xD8\x01\x02\xFF\xD9", 6, true},
                 {"\xFF\xD8\x01\x02\x03\x04", 6, false},
                 {"\x00\xD8\x01\x02\xFF\xD9", 6, false},
                 {"\xFF", 1, false},
                 {"", 0, false}};
    // Each row overwrites the same p.jpg, so each check sees only its own bytes.
    for (const auto& c : cases) {
        const std::string path = Write("p.jpg", std::string(c.bytes, c.size));
        EXPECT_EQ(knobs2::CompleteJpeg(path), c.complete) << c.size;
    }
}

// One options file serves every row. The first row runs before any counter key exists; later rows
// overwrite the key in turn. Zero, negative and non-numeric counters all fall back to 1.
TEST_F(Knobs2Store, OptionsWithoutKeysAndDamagedCounters) {
    const std::string options = root_ + "/options.ini";
    const struct {
        const char* counter; // null: no key
        long expected;
    } cases[] = {{nullptr, 1}, {"42", 42}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"123456", 123456}};
    for (const auto& c : cases) {
        if (c.counter != nullptr)
            platform::WriteProfileString(options, "FileSave", "FileNumber", c.counter);
        // The default folder is used because FileSaveFolder was never written; its trailing slash
        // is expected to be dropped.
        const knobs2::SaveOptions o = knobs2::ReadSaveOptions(options, "/default/");
        EXPECT_EQ(o.fileNumber, c.expected) << (c.counter ? c.counter : "none");
        EXPECT_EQ(o.folder, "/default");
        EXPECT_EQ(o.prefix, "");
    }
}

} // namespace
