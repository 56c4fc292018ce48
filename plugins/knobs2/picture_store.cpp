/*
 * Reads the FileSave options from a profile file, builds a picture's folder and file name from
 * them, and moves a staged capture to that name without overwriting anything already there. A name
 * is made of the base folder, optional date folders, the prefix and a counter padded to four
 * digits. StoreNumbered tries counters upward from the given one until a move succeeds, while
 * StoreAs insists on one exact name. Staged files carry the owning process id in their name, so
 * RemoveStagingLeftovers deletes only those that no running capture can still claim. CompleteJpeg
 * tells a finished JPEG from a cut-off one by its first and last two bytes.
 */
#include "picture_store.h"

#include "platform/profile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace knobs2 {
namespace {

// A folder full of taken numbers is given up on after this many tries.
constexpr long kMaxSkipped = 100000;

// Any nonzero integer counts as set; a missing key reads as 0, which means off.
bool Flag(const std::string& file, const char* section, const char* key) {
    return platform::ProfileInt(file, section, key, 0) != 0;
}

// Pads 0 to 9 with one zero: 3 gives "03" and 12 gives "12".
std::string TwoDigits(int value) {
    return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value);
}

// Backslashes become slashes first, then trailing slashes are dropped, but a lone "/" is kept:
// "C:\pics\" becomes "C:/pics".
std::string WithoutTrailingSeparator(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Atomic and never replacing: the kernel's no-replace rename, or a hard link where the
// file system has no such rename.
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS mean the kernel or file system lacks the no-replace flag, so the link
    // fallback is tried; any other error, EEXIST included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // link also fails with EEXIST when the name is taken, so the fallback keeps the no-replace
    // rule.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    // At this point the picture has both names; removing the staged one completes the move.
    unlink(from.c_str());
    return 0;
}

constexpr char kStagingHead[] = ".knobs2-capture-";

// The process a staged file's name belongs to, when the name is one of ours:
// head, process id, '-', the driver's number, ".jpg".
bool StagingOwner(const std::string& leaf, long* pid) {
    if (leaf.rfind(kStagingHead, 0) != 0) return false;
    const char* text = leaf.c_str() + std::strlen(kStagingHead);
    char* end = nullptr;
    errno = 0;
    *pid = std::strtol(text, &end, 10);
    // Example: ".knobs2-capture-1234-7.jpg" gives pid 1234. The id must be positive and must end
    // at a '-'.
    if (errno != 0 || end == text || *end != '-' || *pid <= 0) return false;
    const char* digits = end + 1;
    std::strtol(digits, &end, 10);
    // The driver's number needs at least one digit, followed by nothing but ".jpg".
    return end != digits && std::strcmp(end, ".jpg") == 0;
}

bool ProcessGone(long pid) {
    // Signal 0 only probes for the process. ESRCH means there is no such process, while EPERM (a
    // process of another user) counts as alive.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

SaveOptions ReadSaveOptions(const std::string& optionsFile, const std::string& defaultFolder) {
    SaveOptions o;
    o.folder = WithoutTrailingSeparator(
        platform::ProfileString(optionsFile, "FileSave", "FileSaveFolder", defaultFolder));
    // An empty FileSaveFolder entry falls back to the default folder.
    if (o.folder.empty()) o.folder = WithoutTrailingSeparator(defaultFolder);
    o.prefix = platform::ProfileString(optionsFile, "FileSave", "FileNamePrefix", "");
    o.yearDir = Flag(optionsFile, "FileSave", "YearDir");
    o.monthDir = Flag(optionsFile, "FileSave", "MonthDir");
    o.dayDir = Flag(optionsFile, "FileSave", "DayDir");
    o.flattenDate = Flag(optionsFile, "FileSave", "FlatternDate");
    const std::string number = platform::ProfileString(optionsFile, "FileSave", "FileNumber", "1");
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number.c_str(), &end, 10);
    // A counter that cannot be parsed or is below 1 becomes 1: "0" and "abc" give 1, and "42"
    // gives 42.
    o.fileNumber = (errno == 0 && end != number.c_str() && value >= 1) ? value : 1;
    o.askSaveFile = Flag(optionsFile, "Main", "ASKSaveFile");
    return o;
}

void WriteFileNumber(const std::string& optionsFile, long next) {
    platform::WriteProfileString(optionsFile, "FileSave", "FileNumber", std::to_string(next));
}

std::string DateFolders(const SaveOptions& o, const std::tm& date) {
    const char joint = o.flattenDate ? '-' : '/';
    std::string part;
    const auto add = [&](bool chosen, const std::string& text) {
        if (!chosen) return;
        if (!part.empty()) part += joint;
        part += text;
    };
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2007 gives 2007, "03" and "05". With
    // only year and day chosen and flattened, the result is "2007-05/".
    add(o.yearDir, std::to_string(date.tm_year + 1900));
    add(o.monthDir, TwoDigits(date.tm_mon + 1));
    add(o.dayDir, TwoDigits(date.tm_mday));
    // The trailing slash lets PictureName append the file name directly; with no date part the
    // string stays empty.
    if (!part.empty()) part += '/';
    return part;
}

std::string CounterText(long number) {
    std::string text = std::to_string(number);
    // 7 gives "0007"; 12345 already has more digits and stays as it is.
    if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
    return text;
}

std::string PictureFolder(const SaveOptions& o, const std::tm& date) {
    // The folder is kept without a trailing separator, so one is added here; without date folders
    // the result ends in that slash.
    return o.folder + "/" + DateFolders(o, date);
}

std::string PictureName(const std::string& pictureFolder, const std::string& prefix, long number) {
    return pictureFolder + prefix + CounterText(number) + ".jpg";
}

bool CompleteJpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {0, 0};
    unsigned char tail[2] = {0, 0};
    // A missing file, or one shorter than two bytes, fails a read and counts as incomplete.
    if (!in.read(reinterpret_cast<char*>(head), 2)) return false;
    in.seekg(-2, std::ios::end);
    if (!in.read(reinterpret_cast<char*>(tail), 2)) return false;
    return head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

std::optional<StoredPicture> StoreNumbered(const std::string& staged,
                                           const std::string& pictureFolder,
                                           const std::string& prefix, long number,
                                           std::string* why) {
    // At most kMaxSkipped numbers are tried, starting from number; each taken name (EEXIST) moves
    // on to the next number.
    for (long tried = 0; tried < kMaxSkipped; ++tried, ++number) {
        const std::string name = PictureName(pictureFolder, prefix, number);
        const int error = MoveWithoutReplacing(staged, name);
        // Returns the number actually used, which may be higher than the one asked for.
        if (error == 0) return StoredPicture{name, number};
        // Any error other than a taken name ends the search at once.
        if (error != EEXIST) {
            *why = "cannot store " + name + ": " + std::strerror(error);
            return std::nullopt;
        }
    }
    *why = "no free picture number in " + pictureFolder;
    return std::nullopt;
}

std::string StagingPrefix(const std::string& pictureFolder) {
    // The process id in the name lets RemoveStagingLeftovers tell whose capture a staged file
    // belongs to.
    return pictureFolder + kStagingHead + std::to_string(getpid()) + "-";
}

void RemoveStagingLeftovers(const std::string& pictureFolder) {
    std::error_code ec;
    // With the error_code form, a missing or unreadable folder yields no entries instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(pictureFolder, ec)) {
        long pid = 0;
        if (!StagingOwner(entry.path().filename().string(), &pid)) continue;
        // Removal errors land in ec and are ignored; a file that stays is tried again on the next
        // call.
        if (pid == getpid() || ProcessGone(pid)) fs::remove(entry.path(), ec);
    }
}

bool StoreAs(const std::string& staged, const std::string& name, std::string* why) {
    std::error_code ec;
    // Missing date folders are created first; if this fails, it shows up as the move's error.
    fs::create_directories(fs::path(name).parent_path(), ec);
    const int error = MoveWithoutReplacing(staged, name);
    if (error == 0) return true;
    *why = error == EEXIST ? name + " exists already; it is kept"
                           : "cannot store " + name + ": " + std::strerror(error);
    return false;
}

} // namespace knobs2
