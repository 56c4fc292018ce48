/*
 * Turns scenario text into a list of camera specs. ParseScenario reads it line by line and skips
 * blank lines and lines starting with '#' or ';'. Each [camera] header appends a spec seeded with
 * DefaultProperties. Each following key = value line is trimmed, unquoted and handed to ApplyKey,
 * which checks the value with the Parse helpers and writes it into the newest spec. The first bad
 * line stops the parse and is reported with its number, so a caller never gets a half-read list.
 */
#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace ryesim {
namespace {

constexpr std::size_t kMaxCameras = 16;
// Matches the "1 to 99 characters" message in ApplyKey.
constexpr std::size_t kMaxModelChars = 99;
constexpr int kMinPictureSide = 16;
constexpr int kMaxPictureSide = 8192;
// 64 MiB, the 67108864 quoted in the picture_bytes message.
constexpr std::uint32_t kMaxPictureBytes = 64u << 20;
constexpr int kMaxStoredPictures = 999;

std::string Trim(const std::string& text) {
    // Carriage returns count as blanks, so files with CRLF line ends parse like LF files; an
    // all-blank line trims to "".
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Unquote(const std::string& value) {
    // Strips only a matching pair, so a lone '"' or a value quoted on one side stays as written.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// A decimal, or hexadecimal with 0x, optionally negative; the whole text must be used.
bool ParseInteger(const std::string& text, std::int64_t* out) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
    *out = negative ? -value : value;
    return true;
}

bool ParseCode(const std::string& text, std::int32_t* out) {
    std::int64_t value = 0;
    // The range runs from INT32_MIN up to UINT32_MAX so codes can be written as unsigned hex;
    // "0xFFFFFFFF" passes through uint32_t and is stored as -1.
    if (!ParseInteger(text, &value) || value < INT32_MIN || value > UINT32_MAX) return false;
    *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return true;
}

bool ParseBounded(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t* out) {
    // Both bounds are inclusive.
    return ParseInteger(text, out) && *out >= low && *out <= high;
}

bool ParseSize(const std::string& text, int* width, int* height) {
    // The separator is found in lowercased text, whose length equals the original's, so "1600 X
    // 1200" splits at the same index; width and height are written only when both sides are in
    // 16..8192.
    const auto x = Lower(text).find('x');
    std::int64_t w = 0, h = 0;
    if (x == std::string::npos ||
        !ParseBounded(Trim(text.substr(0, x)), kMinPictureSide, kMaxPictureSide, &w) ||
        !ParseBounded(Trim(text.substr(x + 1)), kMinPictureSide, kMaxPictureSide, &h))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

bool ParseFlag(const std::string& text, bool* out) {
    // Case-insensitive, so "Yes" and "TRUE" also count.
    const std::string v = Lower(text);
    if (v == "yes" || v == "1" || v == "true")
        *out = true;
    else if (v == "no" || v == "0" || v == "false")
        *out = false;
    else
        return false;
    return true;
}

// Exposure = mode, Av, Tv
bool ParseExposure(const std::string& text, CameraSpec* camera) {
    // Reads exactly three comma-separated codes into ExposureMode, Av and Tv, for example "1,
    // 0x28, 0x3C"; the last getline fails only when nothing follows, so a fourth field makes the
    // line invalid.
    std::istringstream in(text);
    std::string part;
    static const char* const kNames[] = {"ExposureMode", "Av", "Tv"};
    for (const char* name : kNames) {
        if (!std::getline(in, part, ',') || !ParseCode(Trim(part), &camera->properties[name]))
            return false;
    }
    return !std::getline(in, part, ',');
}

std::string Resolve(const std::string& base, const std::string& file) {
    // Absolute names and empty names come back unchanged; "a.jpg" with base "scenes" becomes
    // "scenes/a.jpg".
    if (file.empty() || file.front() == '/' || base.empty()) return file;
    return base + "/" + file;
}

// Applies one key of a camera section; false with the reason when it can't be used.
bool ApplyKey(const std::string& key, const std::string& value, const std::string& base,
              CameraSpec* camera, std::string* why) {
    // Keys are matched without regard to case. Failure is signalled only through why, so the
    // caller must pass an empty string.
    const std::string k = Lower(key);
    std::int64_t number = 0;
    if (k == "model") {
        if (value.empty() || value.size() > kMaxModelChars)
            *why = "model needs 1 to 99 characters";
        else
            camera->model = value;
    } else if (k == "picture") {
        if (!ParseSize(value, &camera->pictureWidth, &camera->pictureHeight))
            *why = "picture is WIDTHxHEIGHT, 16..8192 each";
    } else if (k == "picture_bytes") {
        if (ParseBounded(value, 0, kMaxPictureBytes, &number))
            camera->pictureBytes = static_cast<std::uint32_t>(number);
        else
            *why = "picture_bytes is 0..67108864";
    } else if (k == "pictures") {
        if (ParseBounded(value, 0, kMaxStoredPictures, &number))
            camera->storedPictures = static_cast<int>(number);
        else
            *why = "pictures is 0..999";
    } else if (k == "frame_interval_ms") {
        if (ParseBounded(value, 0, 1000, &number))
            camera->frameIntervalMs = static_cast<int>(number);
        else
            *why = "frame_interval_ms is 0..1000";
    } else if (k == "online") {
        if (!ParseFlag(value, &camera->online)) *why = "online is yes or no";
    } else if (k == "scene") {
        // Scene and source files are only joined to the base here; BuildCameras in the simulator
        // opens them and reports unreadable ones.
        camera->scene = Resolve(base, value);
    } else if (k == "source") {
        camera->source = Resolve(base, value);
    } else if (k == "exposure") {
        if (!ParseExposure(value, camera)) *why = "exposure is MODE, AV, TV";
    } else {
        // Any other key must name a default property, for example "metering = 2", and is stored
        // under its own spelling ("Metering"). The key set of properties therefore never grows
        // beyond the defaults.
        const auto& defaults = DefaultProperties();
        const auto known = std::find_if(defaults.begin(), defaults.end(),
                                        [&](const auto& entry) { return Lower(entry.first) == k; });
        if (known == defaults.end())
            *why = "unknown key '" + key + "'";
        else if (!ParseCode(value, &camera->properties[known->first]))
            *why = "not a number";
    }
    return why->empty();
}

} // namespace

const std::map<std::string, std::int32_t>& DefaultProperties() {
    // Built once on first use. Every camera's properties start as a copy of this map, and the
    // simulator's getters and setters rely on each of these 14 names being present.
    static const std::map<std::string, std::int32_t> defaults = {
        {"OpticalZoom", 0}, {"ElectricZoom", 0},  {"Metering", 1},     {"IsoSpeed", 0},
        {"FocusMode", 1},   {"FocusPosition", 0}, {"Resolution", 2},   {"Flash", 0},
        {"ExpoBias", 0},    {"WhiteBalance", 0},  {"ExposureMode", 1}, {"Av", 0x28},
        {"Tv", 0x3C},       {"LcdMode", 1}};
    return defaults;
}

std::optional<std::vector<CameraSpec>>
ParseScenario(const std::string& text, const std::string& baseFolder, std::string* error) {
    std::vector<CameraSpec> cameras;
    bool inCamera = false;
    std::istringstream in(text);
    std::string raw;
    // Line numbers start at 1 and count blank and comment lines too, so they match the file as
    // seen in an editor.
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = Trim(raw);
        const auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // A header needs its closing bracket; the name between is trimmed and lowercased, so
            // "[ Camera ]" is accepted.
            if (line.back() != ']') return fail("section without ']'");
            const std::string section = Lower(Trim(line.substr(1, line.size() - 2)));
            if (section != "camera") return fail("unknown section '" + section + "'");
            // A seventeenth [camera] header fails the whole parse.
            if (cameras.size() == kMaxCameras) return fail("more than 16 cameras");
            cameras.emplace_back();
            // Keys set later override these defaults; a repeated key keeps its last value.
            cameras.back().properties = DefaultProperties();
            inCamera = true;
            continue;
        }
        const auto equals = line.find('=');
        // Splits at the first '=', so a value may itself contain '='.
        if (equals == std::string::npos) return fail("expected key = value");
        if (!inCamera) return fail("key outside a [camera] section");
        std::string why;
        if (!ApplyKey(Trim(line.substr(0, equals)), Unquote(Trim(line.substr(equals + 1))),
                      baseFolder, &cameras.back(), &why))
            return fail(why);
    }
    // Text with no [camera] header parses to an empty list without error.
    return cameras;
}

} // namespace ryesim
