// The cameras a scenario describes: read from the scenario text, checked as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ryesim {

struct CameraSpec {
    std::string model = "RYE C-7 (Studio)";
    int pictureWidth = 1600;
    int pictureHeight = 1200;
    std::uint32_t pictureBytes = 0; // fill the picture up to this size (0: as encoded)
    int storedPictures = 0;         // pictures on the card at the start
    bool online = true;
    int frameIntervalMs = 33; // live-view pace: one frame per interval at most
    std::string scene;        // live-view scene file (empty: built in)
    std::string source;       // picture source file (empty: built in)
    // Property codes by function suffix ("Metering"), plus "ExposureMode", "Av", "Tv".
    std::map<std::string, std::int32_t> properties;
};

// The property names a scenario may set, with their starting codes.
const std::map<std::string, std::int32_t>& DefaultProperties();

// Parses a scenario; nullopt with the reason (line and what is wrong) on error. Relative
// file names are taken from baseFolder.
std::optional<std::vector<CameraSpec>>
ParseScenario(const std::string& text, const std::string& baseFolder, std::string* error);

} // namespace ryesim
