// The camera settings the panels offer, in the order a user reads them, by the names
// the driver lists them under.
#pragma once

#include <array>
#include <string>

namespace plugins {

struct CameraSetting {
    const char* name;
    const char* label;
};

inline constexpr std::array<CameraSetting, 14> kCameraSettings = {{
    {"ShootingMode", "Shooting mode"},
    {"AvValue", "Aperture"},
    {"TvValue", "Shutter speed"},
    {"ISO", "ISO speed"},
    {"ExposureComp", "Exposure compensation"},
    {"WBSetting", "White balance"},
    {"FlashMode", "Flash"},
    {"FlashComp", "Flash compensation"},
    {"MLMode", "Metering"},
    {"AFDistance", "Focus range"},
    {"FocusPoint", "Focus point"},
    {"ImageFormatAttribute", "Image size and quality"},
    {"PhotoEffect", "Photo effect"},
    {"ZoomPos", "Zoom"},
}};

// A setting with a number instead of a list of values.
inline bool IsNumericSetting(const char* name) {
    return std::string(name) == "ZoomPos";
}

} // namespace plugins
