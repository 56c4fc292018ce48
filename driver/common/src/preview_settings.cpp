/*
 * Maps named application parameters, each carrying a pointer-sized value, onto PreviewSettings
 * fields through a fixed table of handlers that Apply searches by name. Handlers narrow the value
 * to an int or flag, copy bounded text from the address it holds, or read a number from the
 * options file, whose path sits behind its own lock. The preview rotation is derived under a
 * second lock from the orientation value, the stored camera angle code and the options file's
 * [Main] keys.
 */
#include "lensport/preview_settings.h"

#include "lensport/face_library.h"
#include "platform/profile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace lensport {
namespace {

int AsInt(std::intptr_t value) {
    // Keeps only the low 32 bits, so a handle-sized value carrying a small signed number such as
    // -25 reads back as -25.
    return static_cast<int>(static_cast<std::int32_t>(value));
}
// Any nonzero value counts as on, so 2 sets a flag just as 1 does.
bool AsFlag(std::intptr_t value) {
    return value != 0;
}
HWND AsWindow(std::intptr_t value) {
    return reinterpret_cast<HWND>(value);
}

using Handler = std::function<void(PreviewSettings&, std::intptr_t)>;

struct ParameterEntry {
    std::string_view name;
    Handler apply;
};

// The number comes from the idPhoto section of the current options file, so the parameter's own
// value plays no part; a missing file or key gives defaultValue.
float OptionsAspect(const PreviewSettings& s, const char* key, int defaultValue) {
    const std::string file = s.OptionsFile();
    return static_cast<float>(GetPrivateProfileIntA("idPhoto", key, defaultValue, file.c_str()));
}

void LoadFaceCascade(std::intptr_t value) {
    std::string folder;
    if (CopyBoundedText(value, kMaxFaceFolder, &folder)) LoadCascadeFromFolder(folder);
}

void SetOptionsPath(PreviewSettings& s, std::intptr_t value) {
    std::string path;
    if (CopyBoundedText(value, kMaxOptionsFile, &path)) s.SetOptionsFile(path);
}

// Built once on first use; Apply scans it in order and stops at the first matching name, and no
// name appears twice.
const std::vector<ParameterEntry>& ParameterTable() {
    static const std::vector<ParameterEntry> table = {
        {"FrameChecked", [](PreviewSettings& s, std::intptr_t v) { s.frameChecked = AsFlag(v); }},
        {"FaceX", [](PreviewSettings& s, std::intptr_t v) { s.faceX = AsInt(v); }},
        {"FaceY", [](PreviewSettings& s, std::intptr_t v) { s.faceY = AsInt(v); }},
        {"FaceW", [](PreviewSettings& s, std::intptr_t v) { s.faceW = AsInt(v); }},
        {"FaceH", [](PreviewSettings& s, std::intptr_t v) { s.faceH = AsInt(v); }},
        {"Zoom", [](PreviewSettings& s, std::intptr_t v) { s.zoom = AsInt(v); }},
        {"VO", [](PreviewSettings& s, std::intptr_t v) { s.verticalOffset = AsInt(v); }},
        {"HO", [](PreviewSettings& s, std::intptr_t v) { s.horizontalOffset = AsInt(v); }},
        {"ARX",
         [](PreviewSettings& s, std::intptr_t) { s.aspectWidth = OptionsAspect(s, "ARWidth", 4); }},
        {"ARY", [](PreviewSettings& s,
                   std::intptr_t) { s.aspectHeight = OptionsAspect(s, "ARHeight", 5); }},
        {"AutoFaceDetect", [](PreviewSettings& s, std::intptr_t v) { s.faceDetect = AsFlag(v); }},
        {"FaceDetect", [](PreviewSettings& s, std::intptr_t v) { s.faceDetect = AsFlag(v); }},
        {"AutoFaceFile", [](PreviewSettings&, std::intptr_t v) { LoadFaceCascade(v); }},
        {"OptionsFile", SetOptionsPath},
        {"idPhoto", [](PreviewSettings& s, std::intptr_t v) { s.idPhoto = AsFlag(v); }},
        // The detection interval divides the frame count: below 1 means every frame.
        {"Frames", [](PreviewSettings& s, std::intptr_t v) { s.frames = std::max(1, AsInt(v)); }},
        {"ButtonsHandle",
         [](PreviewSettings& s, std::intptr_t v) { s.buttonsHandle = AsWindow(v); }},
        {"ConfigHandle", [](PreviewSettings& s, std::intptr_t v) { s.configHandle = AsWindow(v); }},
        {"PreviewOrienataion", [](PreviewSettings& s, std::intptr_t v) { s.ApplyOrientation(v); }},
    };
    return table;
}

} // namespace

// Angle codes 0 to 3 map to 0, 90, 180 and -90 degrees; any other code returns false and leaves
// *rotation untouched.
bool RotationFromAngle(int angle, int* rotation) {
    static constexpr int kRotations[] = {0, 90, 180, -90};
    if (angle < 0 || angle > 3) return false;
    *rotation = kRotations[angle];
    return true;
}

bool CopyBoundedText(std::intptr_t address, std::size_t maxLength, std::string* out) {
    const char* text = reinterpret_cast<const char*>(address);
    if (text == nullptr) return false;
    // Scanning at most one byte past the limit tells a string of exactly maxLength bytes from a
    // longer one: with maxLength 3, "abc" gives 3 and is copied, "abcd" gives 4 and is rejected
    // with out unchanged.
    const std::size_t length = strnlen(text, maxLength + 1);
    if (length > maxLength) return false;
    out->assign(text, length);
    return true;
}

std::string PreviewSettings::OptionsFile() const {
    std::lock_guard lock(optionsLock_);
    return optionsFile_;
}

void PreviewSettings::SetOptionsFile(const std::string& path) {
    std::lock_guard lock(optionsLock_);
    optionsFile_ = path;
}

void PreviewSettings::ApplyOrientation(std::intptr_t v) {
    std::lock_guard lock(orientationLock_);
    ApplyOrientationLocked(v);
}

// The caller must already hold orientationLock_. Value 0 makes the view upright and manual, 1
// follows the stored angle code, 2 takes a fixed rotation from the options file, and any other
// value changes nothing.
void PreviewSettings::ApplyOrientationLocked(std::intptr_t v) {
    int turned = 0;
    switch (v) {
    case 0:
        autoOrientation = false;
        rotation = 0;
        break;
    case 1:
        autoOrientation = true;
        if (RotationFromAngle(angleCode.load(), &turned)) rotation = turned;
        break;
    case 2: {
        autoOrientation = false;
        // optionsLock_ is taken while orientationLock_ is held, so the two locks nest in that
        // order.
        const std::string file = OptionsFile();
        if (GetPrivateProfileIntA("Main", "180", 0, file.c_str()) != 0) {
            rotation = 180;
        } else if (GetPrivateProfileIntA("Main", "m90", 0, file.c_str()) != 0) {
            rotation = -90;
        } else if (GetPrivateProfileIntA("Main", "p90", 1, file.c_str()) != 0) {
            rotation = 90;
        }
        break;
    }
    default:
        break;
    }
}

void PreviewSettings::CameraTurned(int angle) {
    std::lock_guard lock(orientationLock_);
    angleCode = angle;
    // With automatic orientation off the code is only stored, to be used by the next orientation
    // value 1.
    if (autoOrientation) ApplyOrientationLocked(1);
}

std::uint8_t PreviewSettings::Apply(const char* name, std::intptr_t value) {
    if (name == nullptr) return kParameterUnknown;
    for (const ParameterEntry& entry : ParameterTable()) {
        if (entry.name == name) {
            entry.apply(*this, value);
            return kParameterHandled;
        }
    }
    return kParameterUnknown;
}

} // namespace lensport
