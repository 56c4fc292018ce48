/*
 * Maps the host's named camera settings onto library getters and setters through kParameters. For
 * a list setting, Enumerate writes the current code into the ini section's "Value" and parses its
 * "CommaText" into an index-to-code map in maps_. Set then turns a list index into a code through
 * that map, while SetDirect takes the hex code itself. Exposure mode, Av and Tv travel as one
 * triple, so the shared settings keep the last read or stored triple and one member is replaced.
 * Library calls run inside PausedLiveView.
 */
#include "olympus_parameters.h"

#include "description_file.h"
#include "lensport/log.h"
#include "live_view_gate.h"
#include "platform/profile.h"
#include "ryedll/ryedll.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace olympus {
namespace {

// Zoom and AfDistance are positions, the Max and Min kinds only read limits from the ini file, and
// List goes through a code map. A Member other than None marks an exposure-triple entry, which
// uses the triple instead of get and set.
enum class Kind { Zoom, MaxZoom, MinZoom, MaxAfDistance, AfDistance, List };
enum class Member { None, Mode, Av, Tv };
using Getter = int (*)(int);
using Setter = int (*)(int, int);

struct Parameter {
    const char* name;
    Kind kind;
    Getter get;
    Setter set;
    Member member;
    int bytes; // of the "Value" code text
    bool wide; // list codes keep 32 bits
    int map;   // value map of a list setting
};

// Find matches names exactly, so order only matters for duplicates, and there are none.
const Parameter kParameters[] = {
    {"ZoomPos", Kind::Zoom, GetPropOpticalZoom, SetPropOpticalZoom, Member::None, 0, false, -1},
    {"MaxZoomPos", Kind::MaxZoom, nullptr, nullptr, Member::None, 0, false, -1},
    {"MinZoomPos", Kind::MinZoom, nullptr, nullptr, Member::None, 0, false, -1},
    {"DigitalZoom", Kind::List, GetPropElectricZoom, SetPropElectricZoom, Member::None, 2, true, 0},
    {"MeteringMode", Kind::List, GetPropMetering, SetPropMetering, Member::None, 2, false, 1},
    {"ShootingMode", Kind::List, nullptr, nullptr, Member::Mode, 2, true, 2},
    {"AvValue", Kind::List, nullptr, nullptr, Member::Av, 2, true, 3},
    {"TvValue", Kind::List, nullptr, nullptr, Member::Tv, 4, true, 4},
    {"ISO", Kind::List, GetPropIsoSpeed, SetPropIsoSpeed, Member::None, 2, false, 5},
    {"FocusPoint", Kind::List, GetPropFocusMode, SetPropFocusMode, Member::None, 2, false, 6},
    {"MaxAFDistance", Kind::MaxAfDistance, nullptr, nullptr, Member::None, 0, false, -1},
    {"AFDistance", Kind::AfDistance, GetPropFocusPosition, SetPropFocusPosition, Member::None, 0,
     false, -1},
    {"ImageFormatAttribute", Kind::List, GetPropResolution, SetPropResolution, Member::None, 4,
     false, 7},
    {"FlashMode", Kind::List, GetPropFlash, SetPropFlash, Member::None, 2, false, 8},
    {"ExposureComp", Kind::List, GetPropExpoBias, SetPropExpoBias, Member::None, 2, false, 9},
    {"WBSetting", Kind::List, GetPropWhiteBalance, SetPropWhiteBalance, Member::None, 2, false, 10},
};

// The focus mode in which the camera reports a focus distance.
constexpr std::int32_t kManualFocusMode = 3;
// Longer CommaText is cut to fit by GetPrivateProfileStringA.
constexpr std::size_t kCommaTextBuffer = 512;

// A null name counts as not found; the comparison is case-sensitive.
const Parameter* Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Parameter& p : kParameters)
        if (std::string_view(p.name) == name) return &p;
    return nullptr;
}

// Keeps the low 16 bits and sign-extends them: 0xFFFE gives -2, and 0x12345 gives 0x2345.
std::int32_t Signed16(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be hex digits. "0x1A", a sign, empty text and values over 32 bits
// all return false.
bool ParseHex(std::string_view text, std::uint32_t* value) {
    text = Trimmed(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A leading minus is accepted, a leading plus is not.
bool ParseDecimal(std::string_view text, std::int32_t* value) {
    text = Trimmed(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

void WriteKey(const char* iniPath, const char* section, const char* key, const std::string& text) {
    WritePrivateProfileStringA(section, key, text.c_str(), iniPath);
}

// A missing section or key reads as 0.
std::int32_t ReadLimit(const char* iniPath, const char* section) {
    return static_cast<std::int32_t>(GetPrivateProfileIntA(section, "Value", 0, iniPath));
}

// Reads the exposure triple, keeps it, and gives the member as the current mode shows
// it (0 where the mode does not use it).
std::int32_t ReadExposure(int camera, Member member) {
    // The triple is read fresh each time and stored, so SendExposure can fill in the members it
    // does not change.
    int mode = 0, av = 0, tv = 0;
    GetExposureProp3(camera, &mode, &av, &tv);
    SharedSettings& s = Shared();
    s.exposureMode = mode;
    s.av = av;
    s.tv = tv;
    // Mode 2 hides all three members, the mode itself included. Mode 3 hides Tv, and mode 4 hides
    // Av.
    if (mode == 2 || (mode == 3 && member == Member::Tv) || (mode == 4 && member == Member::Av))
        return 0;
    return member == Member::Mode ? mode : member == Member::Av ? av : tv;
}

// Sends the stored triple with one member replaced.
void SendExposure(int camera, Member member, std::int32_t code) {
    // Example: setting Av to 5 with a stored mode of 3 and tv of 7 sends (3, 5, 7). The stored
    // values are only as current as the last ReadExposure or StoreExposure.
    SharedSettings& s = Shared();
    const std::int32_t mode = member == Member::Mode ? code : s.exposureMode.load();
    const std::int32_t av = member == Member::Av ? code : s.av.load();
    const std::int32_t tv = member == Member::Tv ? code : s.tv.load();
    SetExposureProp3(camera, mode, av, tv);
}

// Only updates the stored triple; nothing is sent to the camera.
void StoreExposure(Member member, std::int32_t code) {
    SharedSettings& s = Shared();
    (member == Member::Mode ? s.exposureMode : member == Member::Av ? s.av : s.tv) = code;
}

std::int32_t ReadCode(int camera, const Parameter& p) {
    if (p.member != Member::None) return ReadExposure(camera, p.member);
    const std::int32_t code = p.get(camera);
    // Stores the zoom code sign-extended, for ShowFrame's digital zoom emulation.
    if (p.get == GetPropElectricZoom)
        Shared().digitalZoom = Signed16(static_cast<std::uint32_t>(code));
    // Enumerate uses this focus mode to decide whether an AF distance is shown.
    if (p.get == GetPropFocusMode) Shared().focusMode = code;
    return code;
}

void SetCode(int camera, const Parameter& p, std::int32_t code) {
    if (p.member != Member::None)
        SendExposure(camera, p.member, code);
    else
        p.set(camera, code);
}

} // namespace

// One set of settings per process, shared by every caller.
SharedSettings& Shared() {
    static SharedSettings settings;
    return settings;
}

// Position k maps to the k-th comma-separated code. A token that is not valid hex repeats the
// previous code (0 at the start). Example: "0001, x ,FFFF" without wide gives {0: 1, 1: 1, 2: -1}.
// A trailing comma adds one more repeat.
std::map<std::int32_t, std::int32_t> ParseCodeList(const std::string& commaText, bool wide) {
    std::map<std::int32_t, std::int32_t> codes;
    if (commaText.empty()) return codes;
    std::uint32_t number = 0;
    std::size_t start = 0;
    for (std::int32_t k = 0;; ++k) {
        const std::size_t comma = commaText.find(',', start);
        const std::string_view token = std::string_view(commaText).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        std::uint32_t parsed = 0;
        if (ParseHex(token, &parsed)) number = parsed;
        codes[k] = wide ? static_cast<std::int32_t>(number) : Signed16(number);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return codes;
}

// Four bytes give 8 hex digits; any other size gives the low 16 bits as 4 digits, so -2 becomes
// "FFFE".
std::string CodeText(std::int32_t code, int bytes) {
    char text[16];
    const auto value = static_cast<std::uint32_t>(code);
    if (bytes == 4)
        std::snprintf(text, sizeof text, "%08X", value);
    else
        std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// The exchange lets only the first caller import, whether or not the import succeeds. The live
// view is paused only while the model name is read, not during the file work.
void OlympusParameters::ImportDescriptionOnce(const std::string& iniPath) {
    if (Shared().descriptionImported.exchange(true)) return;
    std::string model;
    {
        PausedLiveView paused(session_.Gate());
        const char* name = GetPropConnectCamera(session_.CameraIndex());
        if (name != nullptr) model = name;
    }
    std::string error;
    if (!ImportCameraDescription(iniPath, DescriptionPathFor(iniPath), model, &error))
        lensport::LogError("Camera description not imported: " + error);
}

std::int32_t OlympusParameters::Enumerate(const char* name, const char* iniPath,
                                          const char* section) {
    // Returns -1 when offline. Missing paths and unknown names return 0 without writing anything.
    if (!session_.CheckOnline()) return -1;
    if (iniPath == nullptr || section == nullptr) return 0;
    ImportDescriptionOnce(iniPath);
    const Parameter* p = Find(name);
    if (p == nullptr) return 0;
    const int camera = session_.CameraIndex();
    SharedSettings& s = Shared();
    switch (p->kind) {
    case Kind::MaxZoom:
        s.maxZoom = ReadLimit(iniPath, section);
        // The count covers positions 0 to max inclusive: a maximum of 5 gives 6. Zoom's count uses
        // the stored maximum, so MaxZoomPos must be enumerated first.
        return s.maxZoom + 1;
    case Kind::MinZoom:
        return ReadLimit(iniPath, section);
    case Kind::MaxAfDistance:
        s.maxAfDistance = ReadLimit(iniPath, section);
        return 0;
    case Kind::Zoom:
    case Kind::AfDistance: {
        PausedLiveView paused(session_.Gate());
        const std::int32_t position = p->get(camera);
        // The AF distance shows only in manual focus, judged by the mode a FocusPoint read last
        // stored.
        const bool shown = p->kind == Kind::Zoom || s.focusMode == kManualFocusMode;
        WriteKey(iniPath, section, "Value", shown ? std::to_string(position) : "N/A");
        return (p->kind == Kind::Zoom ? s.maxZoom : s.maxAfDistance) + 1;
    }
    case Kind::List:
        break;
    }
    std::int32_t current = 0;
    {
        PausedLiveView paused(session_.Gate());
        current = ReadCode(camera, *p);
        WriteKey(iniPath, section, "Value", CodeText(current, p->bytes));
    }
    auto& map = maps_[static_cast<std::size_t>(p->map)];
    map.clear();
    char commaText[kCommaTextBuffer] = {};
    GetPrivateProfileStringA(section, "CommaText", "", commaText, sizeof commaText, iniPath);
    // A zero Av or Tv, which ReadExposure also returns when the mode hides that member, overwrites
    // the Value just written. The map is still filled.
    if ((p->member == Member::Av || p->member == Member::Tv) && current == 0) {
        WriteKey(iniPath, section, "Value", "N/A");
        WriteKey(iniPath, section, "ERROR", "00000001");
    }
    map = ParseCodeList(commaText, p->wide);
    return static_cast<std::int32_t>(map.size());
}

void OlympusParameters::Set(const char* name, std::intptr_t value) {
    if (!session_.CheckOnline()) return;
    const Parameter* p = Find(name);
    if (p == nullptr) return;
    const int camera = session_.CameraIndex();
    // For lists the value is an index, not a code. An index missing from the map, including before
    // any Enumerate, sends nothing.
    const auto n = static_cast<std::int32_t>(value);
    if (p->kind == Kind::Zoom || p->kind == Kind::AfDistance) {
        PausedLiveView paused(session_.Gate());
        p->set(camera, n);
        return;
    }
    if (p->kind != Kind::List) return;
    PausedLiveView paused(session_.Gate());
    const auto& map = maps_[static_cast<std::size_t>(p->map)];
    if (const auto found = map.find(n); found != map.end()) SetCode(camera, *p, found->second);
}

void OlympusParameters::SetDirect(const char* name, const char* text) {
    if (!session_.CheckOnline()) return;
    const Parameter* p = Find(name);
    if (p == nullptr || text == nullptr) return;
    const int camera = session_.CameraIndex();
    if (p->kind == Kind::Zoom || p->kind == Kind::AfDistance) {
        std::int32_t position = 0;
        if (!ParseDecimal(text, &position)) return;
        PausedLiveView paused(session_.Gate());
        p->set(camera, position);
        return;
    }
    std::uint32_t number = 0;
    if (p->kind != Kind::List || !ParseHex(text, &number)) return;
    // Tv keeps all 32 bits, matching its 8-digit code text; every other code is sign-extended from
    // 16 bits.
    const std::int32_t code =
        p->member == Member::Tv ? static_cast<std::int32_t>(number) : Signed16(number);
    // Exposure members are stored first, and then the whole stored triple is sent.
    if (p->member != Member::None) {
        StoreExposure(p->member, code);
        PausedLiveView paused(session_.Gate());
        SetExposureProp3(camera, Shared().exposureMode, Shared().av, Shared().tv);
        return;
    }
    PausedLiveView paused(session_.Gate());
    p->set(camera, code);
}

// After Clear, list Sets do nothing until each setting is enumerated again.
void OlympusParameters::Clear() {
    for (auto& map : maps_)
        map.clear();
}

} // namespace olympus
