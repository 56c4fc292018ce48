/*
 * Finds the folder of data shipped with the program and copies into the user's data folder each
 * regular file it lacks. The folder is searched for among two candidates relative to the program
 * folder: first the installed location from the build macro, then the build layout. The first
 * candidate holding the ini file wins. Existing files in the data folder are never replaced. Each
 * copy goes to a per-process temporary name and is hard-linked into place, with a rename as the
 * fallback, so a reader never meets a partly written file. Failures come back as message strings
 * in DataFolderSeeding, and ok is set only after the whole walk succeeds.
 */
#include "shell/shipped_data.h"

#include "platform/module.h"
#include "shell/data_folder.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

#ifndef CAPDECK_SHIPPED_DATA_FROM_PROGRAM
#error "CAPDECK_SHIPPED_DATA_FROM_PROGRAM names the installed share folder relative to the program"
#endif

namespace fs = std::filesystem;

namespace {

// A build keeps its program folder in bin/ and the shipped data in share/ beside it.
constexpr const char* kBuildShippedData = "../share/capdeck";

// The error_code overload makes a missing or unreadable folder count as false instead of throwing.
bool HoldsLayout(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "Capdeck.ini", ec);
}

// For example, what "can't write" with path /d/a.ini yields "can't write /d/a.ini: " followed by
// the system's text for ec.
std::string Failure(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return what + " " + path.string() + ": " + ec.message();
}

// A name unlikely to meet another file in the folder, for the copy in progress.
fs::path PartialName(const fs::path& target) {
    // Example: target /d/lang/en.txt in process 4242 gives /d/lang/.en.txt.part-4242, so two
    // processes seeding at once use different names.
    return target.parent_path() /
           ("." + target.filename().string() + ".part-" + std::to_string(getpid()));
}

// When hard links can't be made: a rename, still only when nothing is there.
std::string MoveIfAbsent(const fs::path& partial, const fs::path& target) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) return {};
    fs::rename(partial, target, ec);
    // An empty string means success; both the skipped case above and a done rename return it.
    return ec ? Failure("can't write", target, ec) : std::string();
}

// Copies one file under a temporary name and links it in place: the data folder never
// holds half a file, and a file that appeared meanwhile wins over the copy.
std::string CopyOneFile(const fs::path& from, const fs::path& target) {
    std::error_code ec;
    // Relative paths may be nested, so each target's parent folders are made as needed; an
    // existing folder is no error.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Failure("can't create the folder", target.parent_path(), ec);
    const fs::path partial = PartialName(target);
    // A leftover partial with the same name from an earlier run goes first.
    fs::remove(partial, ec);
    if (!fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec)) {
        // The message is built before the remove below, which reuses ec and would overwrite the
        // copy's error.
        const std::string error = Failure("can't copy " + from.string() + " to", target, ec);
        fs::remove(partial, ec);
        return error;
    }
    std::string error;
    // EEXIST means a file appeared at the target meanwhile; it wins and counts as success. Other
    // link failures fall back to MoveIfAbsent.
    if (link(partial.c_str(), target.c_str()) != 0 && errno != EEXIST)
        error = MoveIfAbsent(partial, target);
    // After a link, the partial name is a second name for the same file, so removing it leaves the
    // target. After a rename it is gone, and the remove just fails into ec.
    fs::remove(partial, ec);
    return error;
}

// Example: {"/a", "/b"} gives "/a or /b"; an empty list gives "".
std::string JoinedCandidates(const std::vector<std::string>& candidates) {
    std::string out;
    for (const std::string& folder : candidates)
        out += (out.empty() ? "" : " or ") + folder;
    return out;
}

} // namespace

// lexically_normal folds the "..": for program folder /opt/x/bin the build candidate becomes
// /opt/x/share/capdeck.
std::vector<std::string> ShippedDataCandidates(const std::string& programFolder) {
    std::vector<std::string> out;
    for (const char* relative : {CAPDECK_SHIPPED_DATA_FROM_PROGRAM, kBuildShippedData})
        out.push_back((fs::path(programFolder) / relative).lexically_normal().string());
    return out;
}

// An empty string means neither candidate holds the ini file; the caller turns that into its
// reinstall message.
std::string ShippedDataFolder(const std::string& programFolder) {
    for (const std::string& folder : ShippedDataCandidates(programFolder))
        if (HoldsLayout(folder)) return folder;
    return {};
}

DataFolderSeeding SeedDataFolder(const std::string& shipped, const std::string& dataFolder) {
    DataFolderSeeding result;
    std::error_code ec;
    // An existing folder is no error here; the is_directory check catches a path that exists as a
    // plain file.
    fs::create_directories(dataFolder, ec);
    if (ec || !fs::is_directory(dataFolder, ec)) {
        result.error = Failure("can't create the data folder", dataFolder, ec);
        return result;
    }
    std::error_code walk;
    // Errors from construction and from increment land in walk and end the loop; they are reported
    // once after it.
    for (auto it = fs::recursive_directory_iterator(shipped, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
        // Folders are skipped because CopyOneFile creates each target's parents itself.
        if (!it->is_regular_file(ec)) continue;
        const fs::path relative = it->path().lexically_relative(shipped);
        const fs::path target = fs::path(dataFolder) / relative;
        // Anything already at the target, even a dangling link, is kept, so files the user changed
        // survive each seeding.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        result.error = CopyOneFile(it->path(), target);
        // The first failed copy ends seeding; copied then lists only the files done before it.
        if (!result.error.empty()) return result;
        result.copied.push_back(relative.string());
    }
    if (walk) {
        result.error = Failure("can't read the program's data folder", shipped, walk);
        return result;
    }
    result.ok = true;
    return result;
}

DataFolderSeeding SeedDataFolderOfProgram() {
    const std::string programFolder = platform::ProgramFolder();
    const std::string shipped = ShippedDataFolder(programFolder);
    // No shipped folder at all: the message names every candidate searched.
    if (shipped.empty()) {
        DataFolderSeeding missing;
        missing.error = "The program's data (layout, language files, camera description) is "
                        "missing: no Capdeck.ini in " +
                        JoinedCandidates(ShippedDataCandidates(programFolder)) +
                        ". Reinstall the program.";
        return missing;
    }
    return SeedDataFolder(shipped, GetDataFolder());
}
