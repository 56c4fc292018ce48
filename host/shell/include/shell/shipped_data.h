// The default data the program ships (layout, language files, camera description, face
// cascade, help) and the filling of a user's data folder from it on start.
#pragma once

#include <string>
#include <vector>

// Where the shipped data lies, as seen from a program folder: the installed layout
// (share/capdeck beside the private library folder that holds the program) first, then
// a build's (share/capdeck beside its bin/). A folder counts only when it holds
// Capdeck.ini; "" when neither does.
std::string ShippedDataFolder(const std::string& programFolder);

// The folders ShippedDataFolder looks in, in that order (for messages).
std::vector<std::string> ShippedDataCandidates(const std::string& programFolder);

struct DataFolderSeeding {
    bool ok = false;
    std::string error;               // why not, for the user
    std::vector<std::string> copied; // paths relative to the data folder
};

// Copies every regular file of the shipped folder that the data folder lacks, keeping
// its subfolders. A file already in the data folder, changed or not, is never replaced;
// each copy appears under its name only once it is complete.
DataFolderSeeding SeedDataFolder(const std::string& shipped, const std::string& dataFolder);

// Seeds GetDataFolder() from the shipped data of the running program; fails naming the
// folders it looked in when the program's shipped data is missing.
DataFolderSeeding SeedDataFolderOfProgram();
