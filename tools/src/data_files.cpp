#include "data_files.h"

#include "exit_codes.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "shell/data_folder.h"
#include "shell/shipped_data.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace lensporttool {
namespace {

// The driver only needs the path of the host ini; a new one records the one key of
// it the driver reads, with its default.
void EnsureHostIni(const std::string& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return;
    if (!platform::WriteProfileString(path, "Camera", "MonitoringInterval", "3000")) {
        throw ToolError(kExitNotWritable, "can't create " + path);
    }
}

} // namespace

DataFiles PrepareDataFolder() {
    DataFiles files;
    files.folder = GetDataFolder();
    std::error_code ec;
    fs::create_directories(files.folder, ec);
    if (ec || !fs::is_directory(files.folder)) {
        throw ToolError(kExitNotWritable, "can't create the data folder " + files.folder +
                                              (ec ? ": " + ec.message() : ""));
    }
    // Without shipped data (a program folder of its own) the tool makes do with a new
    // Capdeck.ini.
    const std::string shipped = ShippedDataFolder(platform::ProgramFolder());
    if (!shipped.empty()) {
        const DataFolderSeeding seeding = SeedDataFolder(shipped, files.folder);
        if (!seeding.ok) throw ToolError(kExitNotWritable, seeding.error);
    }
    files.capdeckIni = files.folder + "/Capdeck.ini";
    files.lmdhostIni = files.folder + "/lmdhost.ini";
    files.optionsIni = files.folder + "/options.ini";
    EnsureHostIni(files.capdeckIni);
    return files;
}

} // namespace lensporttool
