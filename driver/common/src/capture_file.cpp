#include "lensport/capture_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <unistd.h>

namespace lensport {
namespace {

// Temporary names are unique within the process; O_EXCL keeps them from meeting a file
// of another process. The process id in the name tells whose file a leftover is.
std::atomic<unsigned> g_temporarySequence{0};
constexpr int kNameAttempts = 100;
// Large enough that the writer thread is woken a few times per picture rather than per
// block, small enough to stay in the cache while it is copied and written.
constexpr std::size_t kStagingBytes = 1u << 20;
// Written bytes go to the disk in pieces this large while the transfer goes on (whole
// pages: a page still being filled would be written twice).
constexpr std::uint64_t kWritebackPiece = 1u << 20;
constexpr char kTemporaryPattern[] = ".lensport-%ld-%u.part";

std::string TemporaryLeaf(long pid, unsigned sequence) {
    char name[64];
    std::snprintf(name, sizeof name, kTemporaryPattern, pid, sequence);
    return name;
}

std::string TemporaryName(const std::string& folder) {
    return folder + "/" + TemporaryLeaf(getpid(), g_temporarySequence.fetch_add(1));
}

// The process a temporary name belongs to, when the name is one of ours.
bool TemporaryOwner(const char* leaf, long* pid) {
    unsigned sequence = 0;
    if (std::sscanf(leaf, ".lensport-%ld-%u.part", pid, &sequence) != 2) return false;
    return TemporaryLeaf(*pid, sequence) == leaf;
}

bool ProcessGone(long pid) {
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A process killed in the middle of a capture leaves its temporary file behind (only
// where the file system cannot keep it nameless). Each folder is cleared of those once.
void RemoveLeftovers(const std::string& folder) {
    static std::mutex lock;
    static std::set<std::string> cleared;
    {
        std::lock_guard guard(lock);
        if (!cleared.insert(folder).second) return;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        long pid = 0;
        if (TemporaryOwner(entry->d_name, &pid) && pid != getpid() && ProcessGone(pid))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Without O_TMPFILE support the file system answers one of these.
bool NoNamelessFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Writes all of a block, continuing after short writes and interruptions.
int WriteAt(int fd, const std::uint8_t* data, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t written = pwrite(fd, data, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        data += written;
        length -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return 0;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The picture is written into a file without a name where the file system allows it, so
// a killed process leaves nothing behind; otherwise into a temporary name beside it.
bool CaptureFile::Begin(const std::string& finalName, std::uint64_t expectedSize,
                        Durability durability) {
    Discard();
    durability_ = durability;
    finalName_ = finalName;
    expectedSize_ = expectedSize;
    end_ = 0;
    writebackEnd_ = 0;
    failed_ = false;
    error_ = 0;
    const std::string folder = FolderOf(finalName);
    RemoveLeftovers(folder);
    // Created with the usual permissions (0666 less the umask), as the picture will be.
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    if (!NoNamelessFiles(errno)) {
        error_ = errno;
        return false;
    }
    fd_ = OpenTemporaryName(folder == "/" ? "" : folder);
    if (fd_ >= 0) return true;
    error_ = errno;
    temporaryName_.clear();
    return false;
}

int CaptureFile::OpenTemporaryName(const std::string& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporaryName_ = TemporaryName(folder);
        const int fd = open(temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void CaptureFile::Fail(int error) {
    if (!failed_) error_ = error;
    failed_ = true;
}

CaptureFile::~CaptureFile() {
    Discard();
    {
        std::lock_guard lock(writerLock_);
        writerStopping_ = true;
    }
    writerChanged_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void CaptureFile::Write(std::uint64_t offset, const void* data, std::size_t length) {
    FlushStaged();
    WaitWritten();
    WriteNow(offset, data, length);
}

void CaptureFile::WriteBehind(std::uint64_t offset, const void* data, std::size_t length) {
    if (fd_ < 0) return;
    {
        std::lock_guard lock(writerLock_);
        pending_.push_back({offset, data, length});
        if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
    }
    writerChanged_.notify_all();
}

void CaptureFile::WriteWhile(std::uint64_t offset, const void* data, std::size_t length,
                             const std::function<void()>& meanwhile) {
    WriteBehind(offset, data, length);
    meanwhile();
    WaitWritten();
}

void CaptureFile::WriteStaged(std::uint64_t offset, const void* data, std::size_t length) {
    if (fd_ < 0) return;
    if (stagedLength_ > 0 &&
        (offset != stagedOffset_ + stagedLength_ || stagedLength_ + length > kStagingBytes))
        FlushStaged();
    if (length > kStagingBytes || data == nullptr) {
        Write(offset, data, length);
        return;
    }
    std::vector<std::uint8_t>& buffer = staging_[stagingIndex_];
    if (buffer.empty()) buffer.resize(kStagingBytes);
    if (stagedLength_ == 0) stagedOffset_ = offset;
    std::memcpy(buffer.data() + stagedLength_, data, length);
    stagedLength_ += length;
    if (stagedLength_ == kStagingBytes) FlushStaged();
}

void CaptureFile::FlushStaged() {
    if (stagedLength_ == 0) return;
    // The other buffer is free again once the writer thread is through with it.
    WaitWritten();
    WriteBehind(stagedOffset_, staging_[stagingIndex_].data(), stagedLength_);
    stagingIndex_ = 1 - stagingIndex_;
    stagedLength_ = 0;
}

void CaptureFile::WaitWritten() {
    std::unique_lock lock(writerLock_);
    writerChanged_.wait(lock, [this] { return pending_.empty() && !writerBusy_; });
}

// The descriptor and the failure state are touched here only while the caller waits in
// WaitWritten or goes on without touching them (it queues blocks and sends messages).
void CaptureFile::WriterLoop() {
    std::unique_lock lock(writerLock_);
    for (;;) {
        writerChanged_.wait(lock, [this] { return writerStopping_ || !pending_.empty(); });
        if (pending_.empty()) return;
        const Block block = pending_.front();
        pending_.pop_front();
        writerBusy_ = true;
        lock.unlock();
        WriteNow(block.offset, block.data, block.length);
        lock.lock();
        writerBusy_ = false;
        writerChanged_.notify_all();
    }
}

void CaptureFile::WriteNow(std::uint64_t offset, const void* data, std::size_t length) {
    if (fd_ < 0 || failed_) return;
    if (data == nullptr && length > 0) {
        Fail(EFAULT);
        return;
    }
    const int error = WriteAt(fd_, static_cast<const std::uint8_t*>(data), length, offset);
    if (error != 0) {
        Fail(error);
        return;
    }
    end_ = std::max(end_, offset + length);
    StartWriteback();
}

// A picture to keep is flushed before it takes its name. Left to the flush, all of it
// would go to the disk only after the transfer; started piece by piece as it is written,
// the disk works while the rest of the picture arrives and the flush waits only for the
// last piece. Only a start: durability and any write error still come from the flush, so
// a refusal here is ignored.
void CaptureFile::StartWriteback() {
    const std::uint64_t upTo = end_ / kWritebackPiece * kWritebackPiece;
    if (durability_ != Durability::Flushed || upTo <= writebackEnd_) return;
    sync_file_range(fd_, static_cast<off_t>(writebackEnd_),
                    static_cast<off_t>(upTo - writebackEnd_), SYNC_FILE_RANGE_WRITE);
    writebackEnd_ = upTo;
}

void CaptureFile::CloseDescriptor() {
    if (fd_ < 0) return;
    // close reports write errors some file systems defer until then.
    if (close(fd_) != 0) Fail(errno);
    fd_ = -1;
}

// Gives the written file the picture's name, replacing an older file of that name.
bool CaptureFile::Publish() {
    if (!temporaryName_.empty()) {
        if (std::rename(temporaryName_.c_str(), finalName_.c_str()) == 0) {
            temporaryName_.clear();
            return true;
        }
        Fail(errno);
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, finalName_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST) {
        Fail(errno);
        return false;
    }
    // The name is taken: the picture gets a temporary name of its own and replaces the
    // older file in one step.
    const std::string folder = FolderOf(finalName_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporaryName_ = TemporaryName(folder == "/" ? "" : folder);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporaryName_.c_str(), AT_SYMLINK_FOLLOW) ==
            0)
            return Publish();
        if (errno != EEXIST) break;
    }
    Fail(errno);
    temporaryName_.clear();
    return false;
}

// The folder holds the new name; flushed, the name is on the disk too.
bool CaptureFile::FlushFolder() {
    const int folder = open(FolderOf(finalName_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) {
        Fail(errno);
        if (folder >= 0) close(folder);
        return false;
    }
    close(folder);
    return true;
}

bool CaptureFile::Finish(bool transferOk) {
    FlushStaged();
    WaitWritten();
    if (fd_ < 0) return false;
    const bool flushed = durability_ == Durability::Flushed;
    bool complete = transferOk && !failed_ && (expectedSize_ == 0 || end_ == expectedSize_);
    // The bytes are on the disk before the name is: after a crash the name holds the
    // whole picture or none.
    if (complete && flushed && fsync(fd_) != 0) {
        Fail(errno);
        complete = false;
    }
    const bool stored = complete && Publish() && (!flushed || FlushFolder());
    CloseDescriptor();
    if (!temporaryName_.empty()) unlink(temporaryName_.c_str());
    temporaryName_.clear();
    if (stored) return true;
    // The transfer was to replace whatever carried this name; it must not pass for the
    // picture now.
    unlink(finalName_.c_str());
    return false;
}

void CaptureFile::Discard() {
    stagedLength_ = 0;
    WaitWritten();
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    if (!temporaryName_.empty()) unlink(temporaryName_.c_str());
    temporaryName_.clear();
}

} // namespace lensport
