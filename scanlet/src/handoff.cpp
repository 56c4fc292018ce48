/*
 * Moves JPEG pictures from the camera program to a scanning backend through a private folder under
 * the runtime folder. Links and renames ensure a reader never sees a half-written picture.
 * HandOffPicture copies the source into a dot-named temporary, links it under the next free
 * numbered name and releases the kPictureReady semaphore. The backend's TakePicture claims the
 * lowest-numbered picture by renaming it to a per-process name, reads it and unlinks it, while
 * PeekPicture only reads a head and ClearPictures empties the queue and old temporaries. The named
 * kPictureReady semaphore, held open by the backend, serves as the sign that a consumer is
 * present.
 */
#include "scanlet/handoff.h"

#include "platform/shell.h"
#include "platform/sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scanlet {
namespace {

constexpr const char* kFolderName = "scanlet";
constexpr const char* kPrefix = "picture-";
constexpr const char* kSuffix = ".jpg";
// Twenty digits hold any 64-bit unsigned number, so every name LinkUnderFinalName makes has the
// same length.
constexpr std::size_t kDigits = 20;
constexpr const char* kIncomingPrefix = ".incoming-";
constexpr const char* kClaimedPrefix = ".claimed-";
// ClearPictures takes older temporaries as abandoned; younger ones may belong to a writer or
// reader still at work.
constexpr std::time_t kStaleSeconds = 60;
constexpr std::size_t kCopyBlock = 1 << 16;

// Closes its descriptor once on destruction; copying is deleted so no two objects close the same
// descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat makes a symbolic link in the folder's place fail S_ISDIR; mode 0755 is refused (0755 &
    // 077 is 055) while 0700 passes.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        // EINTR retries; a write of 0 bytes counts as failure so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to limit bytes; nothing on a read error.
std::optional<std::vector<std::uint8_t>> ReadUpTo(int fd, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    // 64 KiB on the stack per call; the result is shorter than limit when the file ends first.
    std::uint8_t block[kCopyBlock];
    while (bytes.size() < limit) {
        const ssize_t n = read(fd, block, std::min(sizeof block, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.insert(bytes.end(), block, block + n);
    }
    return bytes;
}

// A regular file of ours, opened without following links, of at most the picture bound.
std::optional<std::vector<std::uint8_t>> ReadPictureFile(const std::string& path, std::size_t limit,
                                                         std::string* why) {
    // O_NOFOLLOW refuses a symbolic link as the last component and O_NONBLOCK keeps a FIFO from
    // blocking the open; the fstat checks then apply to the very file opened.
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0) {
        if (why != nullptr) *why = Reason("cannot open the handed picture");
        return std::nullopt;
    }
    // The size bound applies whatever limit is, so an oversized file is refused even when only its
    // head is wanted.
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid() ||
        static_cast<std::uintmax_t>(st.st_size) > kMaxPictureBytes) {
        if (why != nullptr) *why = "the handed picture is not a picture file of ours";
        return std::nullopt;
    }
    auto bytes = ReadUpTo(fd.Get(), limit);
    if (!bytes && why != nullptr) *why = Reason("cannot read the handed picture");
    return bytes;
}

std::vector<std::string> PicturesWaiting(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        if (IsPictureName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // Equal lengths: the order of the names is the order of the numbers.
    std::sort(names.begin(), names.end());
    return names;
}

// The next free final name, linked to the written temporary file (never replacing one);
// "" on failure.
std::string LinkUnderFinalName(const std::string& folder, const std::string& temporary) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds since the epoch seed the number: 1 s and 5 ns give
    // picture-00000000001000000005.jpg.
    unsigned long long number = static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                                static_cast<unsigned long long>(now.tv_nsec);
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%020llu%s", kPrefix, number, kSuffix);
        const std::string path = folder + "/" + name;
        // Unlike rename, link fails with EEXIST on a taken name, so no picture is replaced; the
        // next number is tried, at most 1000 in all.
        if (link(temporary.c_str(), path.c_str()) == 0) return path;
        if (errno != EEXIST) return {};
    }
    // Set so the caller's Reason reports the exhausted names rather than whatever errno held.
    errno = EEXIST;
    return {};
}

// True while a backend holds the device. The backend lets go of its notification before
// it clears the folder, so a picture published while this is true is cleared by it.
bool BackendHolds() {
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, kPictureReady);
    if (ready == nullptr) return false;
    CloseHandle(ready);
    return true;
}

// Writes the picture under a temporary name, synced; "" (and why) on failure.
std::string WriteTemporary(const std::string& folder, const std::vector<std::uint8_t>& bytes,
                           std::string* why) {
    // mkostemp fills the X's and creates the file for the owner only; the dot-name never matches
    // IsPictureName, so consumers ignore it while it is written. why must not be null here.
    std::string temporary = folder + "/" + kIncomingPrefix + "XXXXXX";
    const Fd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        *why = Reason("cannot write into the hand-off folder");
        return {};
    }
    // The fsync comes before the link, so the data is flushed before the picture can be claimed.
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size()) || fsync(fd.Get()) != 0) {
        *why = Reason("cannot write the handed picture");
        unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

bool IsStaleTemporary(const std::string& folder, const char* name) {
    // Only the two temporary kinds count; a file last modified at second 100 becomes stale from
    // second 161 on.
    const bool ours = std::strncmp(name, kIncomingPrefix, std::strlen(kIncomingPrefix)) == 0 ||
                      std::strncmp(name, kClaimedPrefix, std::strlen(kClaimedPrefix)) == 0;
    struct stat st {};
    return ours && lstat((folder + "/" + name).c_str(), &st) == 0 &&
           st.st_mtime + kStaleSeconds < std::time(nullptr);
}

} // namespace

std::string HandOffFolder() {
    const std::string runtime = platform::RuntimeFolder();
    if (runtime.empty()) return {};
    const std::string folder = runtime + "/" + kFolderName;
    // EEXIST is accepted because the folder persists between calls; IsPrivateFolder then refuses a
    // link or a folder not private to us.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!IsPrivateFolder(folder)) {
        std::fprintf(stderr, "scanlet: refusing hand-off folder %s (not private)\n",
                     folder.c_str());
        return {};
    }
    return folder;
}

bool IsPictureName(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrefix);
    const std::size_t suffix = std::strlen(kSuffix);
    // Prefix, 20 digits and suffix make exactly 32 characters; temporaries and claimed files never
    // pass.
    if (name.size() != prefix + kDigits + suffix) return false;
    if (name.compare(0, prefix, kPrefix) != 0 || name.compare(prefix + kDigits, suffix, kSuffix))
        return false;
    return std::all_of(name.begin() + static_cast<long>(prefix),
                       name.begin() + static_cast<long>(prefix + kDigits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool HandOffPicture(const std::string& path, std::string* why) {
    // Only a backend holding the device has the notification; without one, nothing is
    // handed (and nothing is left for a later client to pick up by mistake).
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, kPictureReady);
    if (ready == nullptr) {
        *why = "no scanning program holds the device";
        return false;
    }
    const std::string folder = HandOffFolder();
    // Each step runs only if the previous one succeeded, so why holds the message of the first
    // step that failed.
    auto bytes = folder.empty() ? std::nullopt : ReadPictureFile(path, kMaxPictureBytes, why);
    if (folder.empty()) *why = "no private runtime folder for the hand-off";
    std::string temporary = bytes ? WriteTemporary(folder, *bytes, why) : std::string();
    std::string handed;
    if (!temporary.empty()) {
        handed = LinkUnderFinalName(folder, temporary);
        if (handed.empty()) *why = Reason("cannot publish the handed picture");
        // The temporary is unlinked in every case; after a successful link the final name keeps
        // the data.
        unlink(temporary.c_str());
    }
    // A full count still leaves the picture to be found in the folder.
    if (!handed.empty()) ReleaseSemaphore(ready, 1, nullptr);
    CloseHandle(ready);
    // The backend may have let go meanwhile, after clearing the folder: nobody takes the
    // picture then, so it goes.
    if (!handed.empty() && !BackendHolds()) {
        unlink(handed.c_str());
        *why = "the scanning program let go of the device";
        return false;
    }
    return !handed.empty();
}

std::optional<std::vector<std::uint8_t>> TakePicture(std::string* why) {
    const std::string folder = HandOffFolder();
    if (folder.empty()) return std::nullopt;
    // The process id in the claimed name keeps claimants in different processes from renaming onto
    // one another.
    const std::string claimed = folder + "/" + kClaimedPrefix + std::to_string(getpid());
    for (const std::string& name : PicturesWaiting(folder)) {
        // Renaming claims it; another claimant (or a clear) that came first wins.
        if (rename((folder + "/" + name).c_str(), claimed.c_str()) != 0) continue;
        // Unlinked whether or not the read worked; a read failure returns nothing with why set,
        // which Device tells apart from an untouched why meaning nothing was waiting.
        auto bytes = ReadPictureFile(claimed, kMaxPictureBytes, why);
        unlink(claimed.c_str());
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PeekPicture(std::size_t bytes) {
    const std::string folder = HandOffFolder();
    if (folder.empty()) return std::nullopt;
    for (const std::string& name : PicturesWaiting(folder)) {
        // A picture taken or cleared between listing and opening fails to open, and the next is
        // tried.
        if (auto head = ReadPictureFile(folder + "/" + name, bytes, nullptr)) return head;
    }
    return std::nullopt;
}

void ClearPictures() {
    const std::string folder = HandOffFolder();
    if (folder.empty()) return;
    // Waiting pictures go regardless of age, temporaries only once stale.
    for (const std::string& name : PicturesWaiting(folder))
        unlink((folder + "/" + name).c_str());
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    // Names are gathered first and removed after closedir, so the directory is not changed while
    // it is read.
    while (const dirent* entry = readdir(dir)) {
        if (IsStaleTemporary(folder, entry->d_name)) stale.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : stale)
        unlink((folder + "/" + name).c_str());
}

} // namespace scanlet
