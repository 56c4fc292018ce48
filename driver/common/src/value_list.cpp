/*
 * Writes list values into a profile file through a batch of pending writes that is committed as a
 * whole, and converts text for it. ValueListWriter reads each item's current value or its default
 * and stages it back while recording its name; WriteCommaText stages the recorded names joined by
 * commas, so it must follow the AddItem calls it should list, and the destructor commits whatever
 * is staged. WriteListFailure stages and commits a hex error code with "N/A" values in one batch
 * of its own.
 */
#include "lensport/value_list.h"

#include "platform/profile.h"

#include <cstdio>
#include <utility>

namespace lensport {

ValueListWriter::ValueListWriter(std::string file, std::string section)
    : file_(std::move(file)), section_(std::move(section)), batch_(file_) {}

ValueListWriter::~ValueListWriter() {
    Publish();
}

void ValueListWriter::AddItem(const std::string& listName, const std::string& defaultText) {
    char text[kItemTextBuffer] = {};
    // The value passes through a fixed buffer, so a stored value longer than the buffer allows is
    // cut short before being written back.
    GetPrivateProfileStringA(section_.c_str(), listName.c_str(), defaultText.c_str(), text,
                             sizeof text, file_.c_str());
    batch_.Set(section_, listName, text);
    names_.push_back(listName);
}

void ValueListWriter::WriteCommaText() {
    std::string joined;
    for (const std::string& name : names_) {
        if (!joined.empty()) joined += ',';
        joined += name;
    }
    batch_.Set(section_, "CommaText", joined);
}

void ValueListWriter::WriteValue(const std::string& text) {
    batch_.Set(section_, "Value", text);
}

bool ValueListWriter::Publish() {
    return batch_.Commit();
}

void WriteListFailure(const std::string& file, const std::string& section,
                      const std::string& parameter, std::uint32_t code) {
    char error[16];
    std::snprintf(error, sizeof error, "0x%08X", code);
    platform::ProfileWriteBatch batch(file);
    batch.Set(section, "Error", error);
    batch.Set(section, "Value", "N/A");
    batch.Set("SettingsValues", parameter, "N/A");
    batch.Commit();
}

std::string CameraListName(const std::string& model) {
    std::string name = model;
    for (char& c : name) {
        if (c == ' ' || c == ',') c = '_';
    }
    return name;
}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads unit i as two bytes, low byte first.
char16_t UnitAt(const std::uint8_t* text, std::size_t i) {
    return static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
}

} // namespace

std::string Utf16ToAnsi(const std::uint8_t* text, std::size_t maxUnits, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        char32_t c = UnitAt(text, i);
        if (c == 0) break;
        // A high surrogate followed by a low one is combined: D83D then DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, four output bytes; a high surrogate in the last allowed unit
        // falls to the next branch and becomes '?'.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < maxUnits) {
            const char16_t low = UnitAt(text, i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = '?';
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?'; // an unpaired surrogate has no ANSI form
        }
        std::string piece;
        AppendUtf8(piece, c);
        // Only whole characters are appended, so the result stays within maxBytes and never ends
        // in a partial sequence.
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
    }
    return out;
}

} // namespace lensport
