/*
 * Tests the INI profile layer through the Windows-style calls (GetPrivateProfileStringA,
 * GetPrivateProfileIntA, WritePrivateProfileStringA) and the platform:: helpers, each test working
 * on a fresh file in its own temporary folder. Read tests check the Windows lookup rules,
 * truncation to the buffer and double-zero lists. Write tests check that layout, comments, line
 * ends and the byte order mark survive, and that names or values that would break the file are
 * refused. Later tests read the writer's lock-file counter and the parse cache to show that a
 * batch replaces the file once, that cached reads see changes from other threads and processes,
 * and that a killed writer leaves a whole file.
 */
#include "../src/profile_cache.h"
#include "helpers/services_test_support.h"

#include "platform/profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::KillChild;
using platform::testing::ReadFile;
using platform::testing::StartChild;
using platform::testing::TempDir;
using platform::testing::WaitChild;
using platform::testing::WriteFile;

// Each line covers one lookup rule: "name" repeats "Name" in another case, "[general]" repeats the
// section, and "  [ Empty ]  " is a padded header that is listed as "Empty" and has no keys.
// Listing the sections gives "General\0Empty\0\0", which is 7+1+5+1 = 14 characters before the
// final zero.
constexpr const char* kSample = "; settings of the sample\n"
                                "[General]\n"
                                "Name =  \"Quoted Value\"  \n"
                                "name=second\n"
                                "Blank=   \n"
                                "Single='x'\n"
                                "Mixed=\"abc'\n"
                                "Number= 42abc\n"
                                "Neg=-17\n"
                                "Big=99999999999\n"
                                "Text=hello\n"
                                "Inner = a = b \n"
                                "[general]\n"
                                "Other=from the repeated section\n"
                                "  [ Empty ]  \n";

class ProfileTest : public ::testing::Test {
protected:
    // Reads into a 256-byte stack buffer with a default of "dflt", so a failed lookup shows up as
    // that string.
    std::string Get(const char* section, const char* key, const char* def = "dflt") {
        char buf[256];
        GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file.c_str());
        return buf;
    }
    // Fills the buffer with '#' so the test can see exactly which bytes the list call wrote. The
    // count goes out through result and the whole buffer is returned.
    std::string List(const char* section, DWORD size, DWORD* result) {
        std::string buf(size, '#');
        *result = GetPrivateProfileStringA(section, nullptr, "", buf.data(), size, file.c_str());
        return buf;
    }

    TempDir dir;
    std::string file = dir.File("sample.ini");
};

// One lookup row: the default may be nullptr, and expected is also the length the call must
// report.
struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
};

// The same rows run on an LF copy and on a CRLF copy of the sample, so a stray '\r' that leaks
// into a key or value fails the comparison.
TEST_F(ProfileTest, ReadsWithWindowsSemanticsInBothLineEndings) {
    const ReadCase cases[] = {
        {"general", "NAME", "d", "Quoted Value"}, // case-insensitive, first match, quotes
        {"GENERAL", "Blank", "d", ""},            // present but empty is not the default
        {"General", "Single", "d", "x"},          // single quotes too
        {"General", "Mixed", "d", "\"abc'"},      // unmatched quotes stay
        {"General", "Inner", "d", "a = b"},       // only the first '=' splits
        {"General", "Other", "d", "d"},           // a repeated section is not read
        {"Empty", "Anything", "fallback", "fallback"},
        {"Missing", "Name", "fallback", "fallback"},
        {"General", "Missing", "trailing  \t", "trailing"},
        {"General", "Missing", nullptr, ""},
    };
    for (const char* newline : {"\n", "\r\n"}) {
        std::string text = kSample;
        if (std::string(newline) == "\r\n") {
            std::string crlf;
            for (char c : text)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
        }
        WriteFile(file, text);
        for (const auto& c : cases) {
            char buf[64];
            const DWORD n =
                GetPrivateProfileStringA(c.section, c.key, c.def, buf, sizeof buf, file.c_str());
            EXPECT_STREQ(buf, c.expected)
                << c.section << "/" << c.key << " newline " << int(newline[0]);
            // The return value counts the characters copied, without the terminating zero.
            EXPECT_EQ(n, std::strlen(c.expected));
        }
    }
}

// The file was never written, so every read falls back to its default and the section list is
// empty.
TEST_F(ProfileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(Get("General", "Name"), "dflt");
    EXPECT_EQ(GetPrivateProfileIntA("General", "Name", 5, file.c_str()), 5u);
    EXPECT_TRUE(platform::ProfileSectionNames(file).empty());
}

// The value is cut to size-1 characters plus a zero, and the result counts only the characters
// kept. For size 4 that gives "abc" and 3; for size 1 it gives "" and 0.
TEST_F(ProfileTest, TruncatesToTheBuffer) {
    WriteFile(file, "[S]\nKey=abcdef\n");
    struct {
        DWORD size;
        const char* text;
        DWORD result;
    } cases[] = {{4, "abc", 3}, {6, "abcde", 5}, {7, "abcdef", 6}, {1, "", 0}};
    for (const auto& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, c.size, file.c_str()), c.result);
        EXPECT_STREQ(buf, c.text);
        // buf[size] is the first byte outside the buffer that was passed, and it must still hold
        // the '#' fill.
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer of " << c.size;
    }
    char untouched = '#';
    // With a size of 0 nothing at all is written, not even a terminating zero.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", &untouched, 0, file.c_str()), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST_F(ProfileTest, ListsSectionsAndKeysDoubleZeroTerminated) {
    WriteFile(file, kSample);
    DWORD n = 0;
    std::string buf = List(nullptr, 64, &n);
    // 14 counts "General\0Empty\0" and leaves out the final zero.
    EXPECT_EQ(n, 14u);
    EXPECT_EQ(buf.substr(0, 15), std::string("General\0Empty\0\0", 15));

    // With 6 bytes the list keeps 6-2 = 4 characters, "Gene", followed by two zeros, and reports
    // 4.
    buf = List(nullptr, 6, &n); // cut, still two zeros at the end
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf, std::string("Gene\0\0", 6));

    char keys[128];
    n = GetPrivateProfileStringA("GENERAL", nullptr, "", keys, sizeof keys, file.c_str());
    // Only nine keys appear: "name=second" is a duplicate of Name, and Other lives in the repeated
    // section. The sum is 5+6+7+6+7+4+4+5+6 = 50 characters plus the final zero, 51.
    const std::string expected("Name\0Blank\0Single\0Mixed\0Number\0Neg\0Big\0Text\0Inner\0\0", 51);
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(std::string(keys, 51), expected);
    EXPECT_EQ(platform::ProfileSectionKeys(file, "general").size(), 9u);
}

// Only the leading digits count: "42abc" gives 42 and 99999999999 saturates to INT_MAX. "hello",
// an empty value and a missing key all give the default, 7.
TEST_F(ProfileTest, ReadsLeadingIntegers) {
    WriteFile(file, kSample);
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"Number", 42}, {"Neg", -17},   {"Big", INT_MAX},
                 {"Text", 7},    {"Missing", 7}, {"Blank", 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("General", c.key, 7, file.c_str())),
                  c.expected)
            << c.key;
        EXPECT_EQ(platform::ProfileInt(file, "general", c.key, 7), c.expected) << c.key;
    }
}

// An existing key keeps its own spelling ("KEY" rewrites "Key=") and changes in place. A new key
// goes after the section's last key, ahead of a trailing comment, and a new section is appended at
// the end of the file. The value " spaced " is stored as given but reads back trimmed.
TEST_F(ProfileTest, WriteCreatesFileAndSectionAndKeepsComments) {
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "one", file.c_str()));
    EXPECT_EQ(ReadFile(file), "[Main]\nKey=one\n");
    WriteFile(file, "; head\n[Main]\nKey=one\n; tail comment\n\n[Next]\nA=1\n");
    ASSERT_TRUE(WritePrivateProfileStringA("main", "KEY", "two", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "New", " spaced ", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Third", "B", "2", file.c_str()));
    EXPECT_EQ(
        ReadFile(file),
        "; head\n[Main]\nKey=two\nNew= spaced \n; tail comment\n\n[Next]\nA=1\n[Third]\nB=2\n");
    EXPECT_EQ(platform::ProfileString(file, "MAIN", "new", ""), "spaced");
}

// The appended line takes the file's CRLF ending, the leading byte order mark is kept, and the
// first section is still found behind it.
TEST_F(ProfileTest, KeepsCrLfAndByteOrderMark) {
    WriteFile(file, "\xEF\xBB\xBF[A]\r\nX=1\r\n");
    ASSERT_TRUE(platform::WriteProfileString(file, "A", "Y", "2"));
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF[A]\r\nX=1\r\nY=2\r\n");
    EXPECT_EQ(platform::ProfileString(file, "a", "x", ""), "1");
}

// A file with mixed line ends (edited on two systems) must read the same before and
// after another key is written into it.
TEST_F(ProfileTest, StrayCarriageReturnsReadTheSameAfterAWrite) {
    // "X=1\r\r\n" carries one carriage return more than its line end, so the value must read as
    // "1" both before and after the file is rewritten.
    WriteFile(file, "[A]\nX=1\r\r\nZ=3\n");
    EXPECT_EQ(platform::ProfileString(file, "A", "X", ""), "1");
    ASSERT_TRUE(platform::WriteProfileString(file, "A", "Y", "2"));
    EXPECT_EQ(platform::ProfileString(file, "A", "X", ""), "1");
    EXPECT_EQ(platform::ProfileString(file, "A", "Y", ""), "2");
    EXPECT_EQ(platform::ProfileString(file, "A", "Z", ""), "3");
}

// Deleting "x" in "a" removes every case-insensitive match, X and x in [A] as well as X in [a].
// Deleting the section then removes both [A] and [a].
TEST_F(ProfileTest, DeletesKeysAndSections) {
    WriteFile(file, "[A]\nX=1\nY=2\nx=3\n[B]\nZ=1\n[a]\nX=4\n");
    ASSERT_TRUE(WritePrivateProfileStringA("a", "x", nullptr, file.c_str()));
    EXPECT_EQ(Get("A", "X"), "dflt"); // no older duplicate resurfaces
    EXPECT_EQ(Get("A", "Y"), "2");
    ASSERT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(ReadFile(file), "[B]\nZ=1\n"); // the repeated section went too
    // Deleting a key or a section that is not there still counts as success, and the file stays as
    // it was.
    EXPECT_TRUE(platform::DeleteProfileKey(file, "B", "Missing"));
    EXPECT_TRUE(platform::EraseProfileSection(file, "Missing"));
    EXPECT_EQ(ReadFile(file), "[B]\nZ=1\n");

    const std::string absent = dir.File("absent.ini");
    EXPECT_TRUE(platform::DeleteProfileKey(absent, "B", "Z"));
    EXPECT_FALSE(std::filesystem::exists(absent)); // deleting creates nothing
}

// Each row would inject a line break, close a section header early, split at '=', start a comment
// or header, or leave a name empty. All of them fail with ERROR_INVALID_PARAMETER and the file
// stays byte for byte the same.
TEST_F(ProfileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    WriteFile(file, "[A]\nX=1\n");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {{"A", "X", "1\n[Evil]\nY=2"},
                 {"A", "X\nY", "1"},
                 {"A]", "X", "1"},
                 {"A", "X=Y", "1"},
                 {"A", ";X", "1"},
                 {"A", "", "1"},
                 {"", "X", "1"},
                 {"A", "[X", "1"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()))
            << c.section << "/" << c.key;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(ReadFile(file), "[A]\nX=1\n");
}

// A directory standing at the file's path cannot be read, so it is neither replaced nor read as
// empty. A path inside a missing folder fails as well.
TEST_F(ProfileTest, UnreadableFileIsNeverReplaced) {
    const std::string folderAsFile = dir.File("folder.ini");
    std::filesystem::create_directory(folderAsFile);
    EXPECT_FALSE(platform::WriteProfileString(folderAsFile, "A", "X", "1"));
    EXPECT_EQ(platform::ProfileString(folderAsFile, "A", "X", "d"), "d");
    EXPECT_FALSE(platform::WriteProfileString(dir.File("no/such/folder.ini"), "A", "X", "1"));
}

// The write lands in the target and the link is still a link afterwards.
TEST_F(ProfileTest, WritesThroughASymbolicLink) {
    const std::string target = dir.File("target.ini");
    WriteFile(target, "[A]\nX=1\n");
    std::filesystem::create_symlink(target, file);
    ASSERT_TRUE(platform::WriteProfileString(file, "A", "X", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(ReadFile(target), "[A]\nX=2\n");
}

// Passing true drops the old [A] and appends the new section at the end. Passing false merges into
// [B] and keeps Keep ahead of More.
TEST_F(ProfileTest, WriteSectionReplacesInOneStep) {
    WriteFile(file, "[A]\nOld=1\n[B]\nKeep=1\n");
    ASSERT_TRUE(platform::WriteProfileSection(file, "A", {{"P", "1"}, {"Q", "2"}}, true));
    EXPECT_EQ(ReadFile(file), "[B]\nKeep=1\n[A]\nP=1\nQ=2\n");
    ASSERT_TRUE(platform::WriteProfileSection(file, "B", {{"More", "3"}}, false));
    EXPECT_EQ(platform::ProfileSectionKeys(file, "B"), (std::vector<std::string>{"Keep", "More"}));
}

TEST_F(ProfileTest, ReadOnlyFileIsNotWritten) {
    WriteFile(file, "[A]\nX=1\n");
    // All write bits are removed, so every kind of write must fail.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Clearing the error first shows that ERROR_ACCESS_DENIED comes from the failed write itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WritePrivateProfileStringA("A", "X", "2", file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WritePrivateProfileStringA("A", "X", nullptr, file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("A", nullptr, nullptr, file.c_str()));
    // A batch commit onto the read-only file fails too, and the file content stays the same.
    platform::ProfileWriteBatch batch(file);
    batch.Set("B", "Y", "1");
    EXPECT_FALSE(batch.Commit());
    EXPECT_EQ(ReadFile(file), "[A]\nX=1\n");
}

// Replacements of the file so far: the counter writers keep in the lock file.
std::uint64_t Replacements(const std::string& folder, const std::string& name) {
    // The first 8 bytes of the lock file hold the counter in native byte order; a shorter file
    // reads as 0.
    const std::string counter = ReadFile(folder + "/." + name + ".lock");
    std::uint64_t count = 0;
    if (counter.size() >= sizeof count) std::memcpy(&count, counter.data(), sizeof count);
    return count;
}

TEST_F(ProfileTest, BatchAppliesItsWritesInOrderInOneReplacement) {
    WriteFile(file, "; kept\n[List]\nOld=1\nGone=2\n[Other]\nKeep=1\n");
    // This single write makes sure the counter already exists before the batch is measured.
    ASSERT_TRUE(platform::WriteProfileString(file, "Other", "Keep", "2"));
    const std::uint64_t before = Replacements(dir.Path(), "sample.ini");
    platform::ProfileWriteBatch batch(file);
    EXPECT_TRUE(batch.Set("List", "A", "first"));
    EXPECT_TRUE(batch.Set("List", "B", "x"));
    // A later Set replaces the value but keeps the key at the position of its first Set, so the
    // file shows A=second before B=x.
    EXPECT_TRUE(batch.Set("List", "A", "second")); // later writes win
    batch.Delete("List", "Gone");
    EXPECT_TRUE(batch.Set("Values", "List", "B"));
    // The refused Set is dropped on its own, and the writes queued before it are still committed.
    EXPECT_FALSE(batch.Set("List", "Bad", "two\nlines")); // refused alone
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(batch.Empty());
    ASSERT_TRUE(batch.Commit());
    EXPECT_TRUE(batch.Empty());
    // Five queued changes across three sections raise the counter by exactly one, so the whole
    // batch replaced the file once.
    EXPECT_EQ(Replacements(dir.Path(), "sample.ini"), before + 1);
    EXPECT_EQ(ReadFile(file), "; kept\n[List]\nOld=1\nA=second\nB=x\n[Other]\nKeep=2\n"
                              "[Values]\nList=B\n");
    // Committing an empty batch succeeds without touching the file or the counter.
    EXPECT_TRUE(batch.Commit()); // nothing queued, nothing written
    EXPECT_EQ(Replacements(dir.Path(), "sample.ini"), before + 1);
}

// The values cycle through 0 to 9, so every version of the file has the same size. The cache must
// therefore notice a change by something other than length.
TEST_F(ProfileTest, AWriteIsSeenByTheNextReadEvenWithTheSameSize) {
    WriteFile(file, "[A]\nX=0\n");
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(platform::ProfileString(file, "A", "X", ""), std::to_string((i - 1) % 10));
        ASSERT_TRUE(platform::WriteProfileString(file, "A", "X", std::to_string(i % 10)));
    }
}

// A program that reads temporary copies of a table (a new name each time) keeps no
// parse of a copy that is gone.
TEST_F(ProfileTest, TheCacheLetsGoOfFilesThatAreGone) {
    // Writes a file whose value names it and checks the read, which also leaves a parse of that
    // file in the cache.
    const auto read = [&](const std::string& name) {
        const std::string path = dir.File(name);
        WriteFile(path, "[Table]\nKey=value of " + name + "\n");
        char buf[64];
        GetPrivateProfileStringA("Table", "Key", "", buf, sizeof buf, path.c_str());
        EXPECT_EQ(std::string(buf), "value of " + name);
        return path;
    };
    read("kept.ini");
    std::vector<std::string> copies;
    for (int k = 0; k < 3; ++k)
        copies.push_back(read("copy" + std::to_string(k) + ".ini"));
    // held counts kept.ini and the three copies, plus anything cached by earlier tests.
    const std::size_t held = platform::detail::CachedProfileCount();
    for (const std::string& copy : copies)
        std::remove(copy.c_str());
    read("next.ini");
    // Reading next.ini drops the three parses whose files were removed and adds one, which gives
    // held - 3 + 1.
    EXPECT_EQ(platform::detail::CachedProfileCount(), held - copies.size() + 1);
    char buf[64];
    GetPrivateProfileStringA("Table", "Key", "", buf, sizeof buf, dir.File("kept.ini").c_str());
    EXPECT_EQ(std::string(buf), "value of kept.ini");
}

TEST_F(ProfileTest, CachedReadSeesAnotherProcessWrite) {
    WriteFile(file, "[A]\nX=0\n");
    for (int i = 1; i <= 40; ++i) {
        ASSERT_EQ(platform::ProfileString(file, "A", "X", ""), std::to_string((i - 1) % 10));
        const std::string next = std::to_string(i % 10);
        // Each new value is written by a child process, so the parent's cached parse must be
        // refreshed by the next read.
        const pid_t child =
            StartChild([&] { return platform::WriteProfileString(file, "A", "X", next) ? 0 : 1; });
        ASSERT_EQ(WaitChild(child), 0);
    }
    // An editor that saves by rename, without our lock or counter.
    WriteFile(dir.File("edited"), "[A]\nX=E\n");
    // The rename replaces the file without going through the writer's lock or counter, and the
    // cached read must still show "E".
    std::filesystem::rename(dir.File("edited"), file);
    EXPECT_EQ(platform::ProfileString(file, "A", "X", ""), "E");
}

TEST_F(ProfileTest, ConcurrentThreadsLoseNoKey) {
    constexpr int kThreads = 6;
    constexpr int kKeys = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
                platform::WriteProfileString(file, "Shared", key, std::to_string(k));
                platform::ProfileString(file, "Shared", key, ""); // readers meanwhile
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // 6 threads write 40 distinct keys each, so all 240 must remain.
    EXPECT_EQ(platform::ProfileSectionKeys(file, "Shared").size(), size_t(kThreads * kKeys));
}

TEST_F(ProfileTest, ConcurrentProcessesLoseNoKey) {
    constexpr int kProcesses = 4;
    constexpr int kKeys = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child writes its own P-prefixed keys and exits with 1 on the first failed write.
        children.push_back(StartChild([&, p] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
                if (!platform::WriteProfileString(file, "Shared", key, "v")) return 1;
            }
            return 0;
        }));
    }
    // The parent writes at the same time as its children, giving (4 + 1) × 40 = 200 keys.
    for (int k = 0; k < kKeys; ++k) {
        ASSERT_TRUE(
            platform::WriteProfileString(file, "Shared", "Parent" + std::to_string(k), "v"));
    }
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(platform::ProfileSectionKeys(file, "Shared").size(),
              size_t((kProcesses + 1) * kKeys));
}

// Every complete version of the file has all keys with one value; a torn write would
// show a mix, a missing tail or an empty file.
TEST_F(ProfileTest, WriterKilledMidWriteLeavesOldOrNewFile) {
    constexpr int kKeys = 300;
    // Generation g writes 300 keys; key k holds k%50+1 copies of the letter 'a' + g%26. This lets
    // one version be told apart from a mix of two.
    auto version = [](int generation) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (int k = 0; k < kKeys; ++k) {
            keys.emplace_back("Key" + std::to_string(k),
                              std::string(k % 50 + 1, 'a' + generation % 26));
        }
        return keys;
    };
    ASSERT_TRUE(platform::WriteProfileSection(file, "Data", version(0), true));
    // A fixed seed makes the kill times, up to 20 ms after the start, the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 15; ++round) {
        // The child rewrites the whole section in an endless loop until the parent kills it.
        const pid_t child = StartChild([&] {
            for (int g = 1;; ++g)
                platform::WriteProfileSection(file, "Data", version(g), true);
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        KillChild(child);
        const auto keys = platform::ProfileSectionKeys(file, "Data");
        // Every key must be present, and every value must use the same letter as Key0 with the
        // length for its position.
        ASSERT_EQ(keys.size(), size_t(kKeys)) << "round " << round;
        const std::string first = platform::ProfileString(file, "Data", "Key0", "");
        ASSERT_EQ(first.size(), 1u);
        for (int k = 0; k < kKeys; ++k) {
            ASSERT_EQ(platform::ProfileString(file, "Data", "Key" + std::to_string(k), ""),
                      std::string(k % 50 + 1, first[0]))
                << "round " << round << " key " << k;
        }
        // The next writer is not blocked by the killed one's lock.
        ASSERT_TRUE(platform::WriteProfileString(file, "Other", "Round", std::to_string(round)));
    }
}

} // namespace
