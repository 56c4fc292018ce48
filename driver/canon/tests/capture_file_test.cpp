// Capture numbering, file names and the picture file that takes its name only when
// complete.
#include "lensport/capture_file.h"
#include "lensport/capture_naming.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every fsync of the process, with the size of the file, whether it is a folder, and
// whether the watched name existed at that moment.
struct FlushSeen {
    off_t size;
    bool nameExisted;
    bool folder;
};
std::vector<FlushSeen> g_flushes;
std::string g_watchedName;

// Every range handed to the disk early, from whichever thread writes the file.
struct WritebackSeen {
    off64_t offset;
    off64_t length;
    unsigned flags;
};
std::mutex g_writebackLock;
std::vector<WritebackSeen> g_writebacks;

} // namespace

// Stands in for the C library's fsync in this program (and in the driver framework linked
// into it) to watch when the picture is flushed; the call itself goes to the kernel.
extern "C" int fsync(int fd) {
    struct stat info {};
    fstat(fd, &info);
    g_flushes.push_back({info.st_size,
                         !g_watchedName.empty() && access(g_watchedName.c_str(), F_OK) == 0,
                         S_ISDIR(info.st_mode)});
    return static_cast<int>(syscall(SYS_fsync, fd));
}

// The same for the early start of the writing to the disk.
extern "C" int sync_file_range(int fd, off64_t offset, off64_t length, unsigned flags) {
    {
        std::lock_guard lock(g_writebackLock);
        g_writebacks.push_back({offset, length, flags});
    }
    return static_cast<int>(syscall(SYS_sync_file_range, fd, offset, length, flags));
}

namespace {

namespace fs = std::filesystem;

TEST(CaptureNaming, NumbersHaveAtLeastSixDigits) {
    const struct {
        const char* prefix;
        std::int32_t n;
        bool thumbnail;
        const char* name;
    } cases[] = {
        {"D:\\Out\\A_", 1, false, "D:\\Out\\A_000001.jpg"},
        {"D:\\Out\\A_", 1, true, "D:\\Out\\A_000001_TUMB.jpg"},
        {"/photos/IMG_", 7, false, "/photos/IMG_000007.jpg"},
        {"/photos/IMG_", 999999, false, "/photos/IMG_999999.jpg"},
        {"/photos/IMG_", 1000000, false, "/photos/IMG_1000000.jpg"},
        {"/photos/IMG_", 1000000, true, "/photos/IMG_1000000_TUMB.jpg"},
        {"", 12, false, "000012.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lensport::CaptureFileName(c.prefix, c.n, c.thumbnail), c.name);
}

TEST(CaptureNaming, CounterCountsUpFromOne) {
    const std::int32_t first = lensport::NextCaptureNumber();
    EXPECT_EQ(first, 1) << "nothing else in this program takes numbers";
    EXPECT_EQ(lensport::NextCaptureNumber(), first + 1);
}

TEST(CaptureNaming, FolderOfAPath) {
    EXPECT_EQ(lensport::FolderOf("/a/b/c_"), "/a/b");
    EXPECT_EQ(lensport::FolderOf("c_000001.jpg"), ".");
    EXPECT_EQ(lensport::FolderOf("/c_000001.jpg"), "/");
    EXPECT_EQ(lensport::FolderOf("rel/c_"), "rel");
}

class CaptureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/capture-file-XXXXXX";
        folder_ = mkdtemp(pattern);
        name_ = folder_ + "/P_000001.jpg";
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteBlocks(lensport::CaptureFile& file, const std::string& bytes, std::size_t block) {
        for (std::size_t offset = 0; offset < bytes.size(); offset += block)
            file.Write(offset, bytes.data() + offset, std::min(block, bytes.size() - offset));
    }

    std::string folder_;
    std::string name_;
};

TEST_F(CaptureFileTest, CompleteTransferTakesTheNameAndNothingElseRemains) {
    const std::string bytes = "0123456789abcdefghij";
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, bytes.size()));
    WriteBlocks(file, bytes, 7);
    // Until the end nothing is visible in the folder.
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(file.Finish(true));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Contents(name_), bytes);
    EXPECT_EQ(Entries(), std::set<std::string>{"P_000001.jpg"});
}

TEST_F(CaptureFileTest, PictureGetsTheUsualPermissions) {
    const mode_t mask = umask(022);
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 0));
    file.Write(0, "x", 1);
    ASSERT_TRUE(file.Finish(true));
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat(name_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CaptureFileTest, BlocksLandAtTheirOffsets) {
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 6));
    file.Write(3, "def", 3);
    file.Write(0, "abc", 3);
    ASSERT_TRUE(file.Finish(true));
    EXPECT_EQ(Contents(name_), "abcdef");
}

// The ways of writing a block give the same file: at once, behind the caller on the
// writer thread, while the caller does something else meanwhile, and gathered in staging
// buffers that are written behind.
enum class WriteWay { Now, Behind, While, Staged };

class CaptureFileWays : public CaptureFileTest, public ::testing::WithParamInterface<WriteWay> {
protected:
    void Put(lensport::CaptureFile& file, std::uint64_t offset, const char* data,
             std::size_t length) {
        switch (GetParam()) {
        case WriteWay::Now:
            file.Write(offset, data, length);
            break;
        case WriteWay::Behind:
            file.WriteBehind(offset, data, length);
            break;
        case WriteWay::While:
            file.WriteWhile(offset, data, length, [&] { ++meanwhile_; });
            break;
        case WriteWay::Staged:
            file.WriteStaged(offset, data, length);
            break;
        }
    }
    int meanwhile_ = 0;
};

TEST_P(CaptureFileWays, BlocksLandAtTheirOffsets) {
    const std::string bytes(3 << 20, 'x');
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, bytes.size() + 6));
    Put(file, 3, "def", 3);
    Put(file, 0, "abc", 3);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 65536)
        Put(file, 6 + offset, bytes.data() + offset, 65536);
    ASSERT_TRUE(file.Finish(true));
    EXPECT_EQ(Contents(name_), "abcdef" + bytes);
    EXPECT_EQ(meanwhile_, GetParam() == WriteWay::While ? 50 : 0);
}

TEST_P(CaptureFileWays, FailedWriteSpoilsTheFile) {
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 6));
    Put(file, 0, nullptr, 3);
    Put(file, 3, "def", 3);
    EXPECT_FALSE(file.Finish(true));
    EXPECT_EQ(file.Error(), EFAULT);
    EXPECT_TRUE(Entries().empty());
}

// Blocks still queued when the file is dropped are written or dropped with it; nothing
// stays under the name or beside it.
TEST_P(CaptureFileWays, DiscardWaitsForQueuedBlocks) {
    const std::string bytes(1 << 20, 'q');
    {
        lensport::CaptureFile file;
        ASSERT_TRUE(file.Begin(name_, 4 * bytes.size()));
        for (int i = 0; i < 4; ++i)
            Put(file, static_cast<std::uint64_t>(i) * bytes.size(), bytes.data(), bytes.size());
    }
    EXPECT_TRUE(Entries().empty());
}

// A picture to keep goes to the disk piece by piece while it is written, so the flush at
// the end has only the rest to wait for: the pieces follow each other from the start,
// cover every whole megabyte written, and are only started (nothing waits for them). A
// throwaway file is never sent to the disk.
TEST_P(CaptureFileWays, PictureGoesToTheDiskWhileItIsWritten) {
    constexpr std::size_t kBlock = 65536;
    const std::string bytes((3 << 20) + 1000, 'w');
    for (const lensport::Durability durability :
         {lensport::Durability::Flushed, lensport::Durability::Throwaway}) {
        {
            std::lock_guard lock(g_writebackLock);
            g_writebacks.clear();
        }
        lensport::CaptureFile file;
        ASSERT_TRUE(file.Begin(name_, bytes.size(), durability));
        for (std::size_t offset = 0; offset < bytes.size(); offset += kBlock)
            Put(file, offset, bytes.data() + offset, std::min(kBlock, bytes.size() - offset));
        ASSERT_TRUE(file.Finish(true));
        EXPECT_EQ(Contents(name_), bytes);
        std::lock_guard lock(g_writebackLock);
        if (durability == lensport::Durability::Throwaway) {
            EXPECT_TRUE(g_writebacks.empty());
            continue;
        }
        ASSERT_FALSE(g_writebacks.empty());
        off64_t next = 0;
        for (const WritebackSeen& seen : g_writebacks) {
            EXPECT_EQ(seen.offset, next);
            EXPECT_GT(seen.length, 0);
            EXPECT_EQ(seen.flags, static_cast<unsigned>(SYNC_FILE_RANGE_WRITE));
            next = seen.offset + seen.length;
        }
        EXPECT_EQ(next, off64_t{3} << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureFileWays,
                         ::testing::Values(WriteWay::Now, WriteWay::Behind, WriteWay::While,
                                           WriteWay::Staged));

// A staged block may be overwritten as soon as the call returns (libgphoto2 reuses or
// frees it): every block of a picture several staging buffers long keeps its own bytes,
// as do a block larger than a buffer and one that does not follow the previous one.
TEST_F(CaptureFileTest, StagedBlocksAreCopiedBeforeTheCallerReusesThem) {
    constexpr std::size_t kBlock = 65536 + 12;
    constexpr std::size_t kBlocks = 70;
    const std::string large(3 << 20, 'L');
    std::string expected;
    std::string block(kBlock, 0);
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 3 + kBlocks * kBlock + large.size()));
    file.WriteStaged(kBlocks * kBlock + large.size(), "end", 3);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        block.assign(kBlock, static_cast<char>('a' + i % 26));
        expected += block;
        file.WriteStaged(i * kBlock, block.data(), block.size());
        block.assign(kBlock, '#');
    }
    file.WriteStaged(kBlocks * kBlock, large.data(), large.size());
    ASSERT_TRUE(file.Finish(true));
    EXPECT_EQ(Contents(name_), expected + large + "end");
}

TEST_F(CaptureFileTest, IncompleteTransferLeavesNoFileUnderTheName) {
    const struct {
        const char* what;
        bool transferOk;
        std::size_t written; // bytes of the announced 10
    } cases[] = {{"sender reported an error", false, 10},
                 {"fewer bytes than announced", true, 6},
                 {"nothing arrived", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(name_) << "an older picture";
        lensport::CaptureFile file;
        ASSERT_TRUE(file.Begin(name_, 10));
        file.Write(0, "0123456789", c.written);
        EXPECT_FALSE(file.Finish(c.transferOk));
        EXPECT_TRUE(Entries().empty()) << "neither the old picture nor the temporary file";
    }
}

TEST_F(CaptureFileTest, UnfinishedFileIsDiscardedWithItsObject) {
    std::ofstream(name_) << "an older picture";
    {
        lensport::CaptureFile file;
        ASSERT_TRUE(file.Begin(name_, 10));
        file.Write(0, "01234", 5);
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"P_000001.jpg"});
    EXPECT_EQ(Contents(name_), "an older picture");
}

TEST_F(CaptureFileTest, StartingAgainDropsTheFirstAttempt) {
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 3));
    file.Write(0, "xyz", 3);
    ASSERT_TRUE(file.Begin(name_, 3));
    file.Write(0, "abc", 3);
    ASSERT_TRUE(file.Finish(true));
    EXPECT_EQ(Contents(name_), "abc");
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(CaptureFileTest, MissingFolderIsReportedAtTheStart) {
    lensport::CaptureFile file;
    EXPECT_FALSE(file.Begin(folder_ + "/missing/P_000001.jpg", 3));
    EXPECT_EQ(file.Error(), ENOENT);
    EXPECT_FALSE(file.IsOpen());
    file.Write(0, "abc", 3); // dropped
    EXPECT_FALSE(file.Finish(true));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(CaptureFileTest, FailedWriteSpoilsTheFile) {
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 3));
    file.Write(0, nullptr, 3);
    EXPECT_TRUE(file.IsOpen()) << "the transfer runs to its end";
    EXPECT_FALSE(file.Finish(true));
    EXPECT_EQ(file.Error(), EFAULT);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(CaptureFileTest, NameTakenByAFolderIsKeptAndReported) {
    fs::create_directory(name_);
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 1));
    file.Write(0, "x", 1);
    EXPECT_FALSE(file.Finish(true));
    EXPECT_EQ(file.Error(), EISDIR);
    EXPECT_EQ(Entries(), std::set<std::string>{"P_000001.jpg"});
    EXPECT_TRUE(fs::is_directory(name_));
}

// The bytes reach the disk before the name does: after a crash the name never holds a
// picture with holes. Then the folder is flushed with the name in it, so a picture reported
// stored is still there after a power cut.
TEST_F(CaptureFileTest, PictureIsFlushedBeforeItTakesItsNameAndTheFolderAfter) {
    const std::string bytes(100000, 'p');
    g_flushes.clear();
    g_watchedName = name_;
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, bytes.size()));
    WriteBlocks(file, bytes, 4096);
    ASSERT_TRUE(file.Finish(true));
    g_watchedName.clear();
    ASSERT_EQ(g_flushes.size(), 2u);
    EXPECT_EQ(g_flushes[0].size, static_cast<off_t>(bytes.size()));
    EXPECT_FALSE(g_flushes[0].folder);
    EXPECT_FALSE(g_flushes[0].nameExisted);
    EXPECT_TRUE(g_flushes[1].folder);
    EXPECT_TRUE(g_flushes[1].nameExisted);
    EXPECT_EQ(Contents(name_), bytes);
}

// A file removed right after it is written (the thumbnail) takes its name the same way but
// is not flushed.
TEST_F(CaptureFileTest, ThrowawayFileTakesItsNameUnflushed) {
    const std::string bytes = "thumbnail";
    g_flushes.clear();
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, bytes.size(), lensport::Durability::Throwaway));
    WriteBlocks(file, bytes, 4);
    ASSERT_TRUE(file.Finish(true));
    EXPECT_TRUE(g_flushes.empty());
    EXPECT_EQ(Contents(name_), bytes);
    EXPECT_EQ(Entries(), std::set<std::string>{"P_000001.jpg"});
}

TEST_F(CaptureFileTest, OlderPictureIsReplacedWhole) {
    std::ofstream(name_) << "an older picture, longer than the new one";
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 3));
    file.Write(0, "new", 3);
    ASSERT_TRUE(file.Finish(true));
    EXPECT_EQ(Contents(name_), "new");
    EXPECT_EQ(Entries(), std::set<std::string>{"P_000001.jpg"});
}

// A process killed in the middle of a transfer leaves nothing in the picture folder.
TEST_F(CaptureFileTest, KilledWriterLeavesNothingBehind) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lensport::CaptureFile file;
        if (!file.Begin(name_, 10)) _exit(2);
        file.Write(0, "01234", 5);
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(Entries().empty());
}

// Where the file system gives no nameless files, temporary names of killed processes are
// removed when a capture next uses the folder; nobody else's files are touched.
TEST_F(CaptureFileTest, TemporaryFilesOfEndedProcessesAreRemoved) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const auto named = [](long pid, const char* tail) {
        return ".lensport-" + std::to_string(pid) + "-7" + tail;
    };
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {named(ended, ".part"), false},    {named(getpid(), ".part"), true}, // this process's own
        {named(getppid(), ".part"), true}, // a process that is alive
        {named(ended, ".part.jpg"), true}, // not one of ours
        {named(ended, ".partial"), true},  {"P_000002.jpg", true},
    };
    for (const auto& c : cases)
        std::ofstream(folder_ + "/" + c.name) << "x";
    lensport::CaptureFile file;
    ASSERT_TRUE(file.Begin(name_, 1));
    file.Write(0, "x", 1);
    ASSERT_TRUE(file.Finish(true));
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder_ + "/" + c.name), c.kept) << c.name;
}

} // namespace
