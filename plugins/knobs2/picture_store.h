// Where the button panel stores a picture: the FileSave options of options.ini (folder,
// date folders nested or flattened, prefix, a counter of at least four digits) and the
// move of the driver's numbered file to its final name, which never replaces a file.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace knobs2 {

struct SaveOptions {
    std::string folder; // without a trailing separator
    std::string prefix;
    bool yearDir = false;
    bool monthDir = false;
    bool dayDir = false;
    bool flattenDate = false;
    long fileNumber = 1;
    bool askSaveFile = false;
};

// The options as the options dialog leaves them; defaultFolder when no folder is set.
SaveOptions ReadSaveOptions(const std::string& optionsFile, const std::string& defaultFolder);
// Advances the counter for the next picture.
void WriteFileNumber(const std::string& optionsFile, long next);

// "2007/03/05/" nested, "2007-03-05/" flattened, "" without date folders; only the
// chosen parts, in that order.
std::string DateFolders(const SaveOptions& options, const std::tm& date);
// The counter with zeros in front up to four digits (123456 stays as it is).
std::string CounterText(long number);
// folder/date folders/ (with its trailing separator).
std::string PictureFolder(const SaveOptions& options, const std::tm& date);
// The final name of picture number n in a picture folder.
std::string PictureName(const std::string& pictureFolder, const std::string& prefix, long number);

// A complete JPEG file (start and end markers in place): what a finished transfer
// leaves, unlike one broken off.
bool CompleteJpeg(const std::string& path);

struct StoredPicture {
    std::string path;
    long number = 0;
};

// Moves staged to the first free name from number on (taken numbers are skipped);
// the move is atomic and never replaces a file. Nothing (and why) on failure; the
// staged file then stays where it was.
std::optional<StoredPicture> StoreNumbered(const std::string& staged,
                                           const std::string& pictureFolder,
                                           const std::string& prefix, long number,
                                           std::string* why);
// The hidden prefix the driver numbers the files of this process's captures after.
std::string StagingPrefix(const std::string& pictureFolder);
// Removes the staged files no capture waits for any more: this process's (its panel was
// closed while a picture was on its way) and those of processes that are gone. Another
// running process's are kept.
void RemoveStagingLeftovers(const std::string& pictureFolder);

// Moves staged to exactly this name, unless a file has it already.
bool StoreAs(const std::string& staged, const std::string& name, std::string* why);

} // namespace knobs2
