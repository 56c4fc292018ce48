// The shooting settings by the driver's names, over the camera's configuration widgets.
// Each choice widget becomes a value list whose display texts are the widget's choices;
// the list remembers which choice each position stands for. Used on the camera thread.
#pragma once

#include "gp_session.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gphoto {

struct NamedSetting {
    std::string_view name;
    const char* widget;
};

inline constexpr std::array<NamedSetting, 11> kNamedSettings{{
    {"ShootingMode", "expprogram"},
    {"AvValue", "f-number"},
    {"TvValue", "shutterspeed"},
    {"ISO", "iso"},
    {"ExposureComp", "exposurecompensation"},
    {"WBSetting", "whitebalance"},
    {"FlashMode", "flashmode"},
    {"AFDistance", "focusmode"},
    {"ImageFormatAttribute", "imagequality"},
    {"DriveMode", "capturemode"},
    {"ZoomPos", "zoom"},
}};

// The widget behind a driver name, null for a name without one.
const char* WidgetOf(std::string_view name);

// A choice text as a list name: characters an ini key can't hold become "_".
std::string ChoiceListName(const std::string& choice);

class Parameters {
public:
    // Writes the value list of a named setting; 0 with the failure entries when the
    // camera lacks it or it is no choice.
    std::int32_t Enumerate(Session& session, std::string_view name, const char* listFile,
                           const char* section);
    // A position of the last list of that name.
    bool SetPosition(Session& session, std::string_view name, std::intptr_t position);
    // A list name or a choice text.
    bool SetText(Session& session, std::string_view name, const char* text);
    // The current choice of a setting, "" when it can't be read.
    std::string Current(Session& session, std::string_view name);

private:
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
};

} // namespace gphoto
