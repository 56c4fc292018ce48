// The camera settings of the Olympus build: each is read from the camera and published
// in its ini section, with the list of values the camera description file gives; set by
// list position or by the camera's own code.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace olympus {

class LiveViewGate;

// What the settings need of the camera object: its index, the online check (which ends
// with a resume) and the gate that pauses the live view around each call.
class CameraSession {
public:
    virtual int CameraIndex() const = 0;
    virtual bool CheckOnline() = 0;
    virtual LiveViewGate& Gate() = 0;

protected:
    ~CameraSession() = default;
};

// Process-wide: the exposure triple, the digital zoom code the live view follows, the
// limits read from the description, the focus mode, and whether the description was
// imported for the current camera object.
struct SharedSettings {
    std::atomic<std::int32_t> exposureMode{0}, av{0}, tv{0};
    std::atomic<std::int32_t> digitalZoom{0};
    std::atomic<std::int32_t> maxZoom{0}, maxAfDistance{0}, focusMode{0};
    std::atomic<bool> descriptionImported{false};
};
SharedSettings& Shared();

// Number of settings with a value list.
inline constexpr std::size_t kListParameters = 11;

// "CommaText" tokens as codes; a token that is no hexadecimal number repeats the one
// before (0 at first). wide keeps 32 bits, otherwise the low 16 bits are signed.
std::map<std::int32_t, std::int32_t> ParseCodeList(const std::string& commaText, bool wide);
// The code as 4 (bytes 2) or 8 (bytes 4) upper-case hexadecimal digits.
std::string CodeText(std::int32_t code, int bytes);

class OlympusParameters {
public:
    explicit OlympusParameters(CameraSession& session) : session_(session) {}

    std::int32_t Enumerate(const char* name, const char* iniPath, const char* section);
    void Set(const char* name, std::intptr_t value);
    void SetDirect(const char* name, const char* text);
    void Clear();

private:
    void ImportDescriptionOnce(const std::string& iniPath);

    CameraSession& session_;
    std::array<std::map<std::int32_t, std::int32_t>, kListParameters> maps_;
};

} // namespace olympus
