// The application parameters as the settings object stores them: each name, value and
// options file against the field it sets, every other field left alone; and the preview
// rotation for each "PreviewOrienataion" value and camera angle code.
#include "lensport/preview_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace {

using lensport::PreviewSettings;

// The order of these names is the index into Fields() and Snapshot, and Count sizes both.
enum class Field {
    VerticalOffset,
    HorizontalOffset,
    FaceX,
    FaceY,
    FaceW,
    FaceH,
    FaceDetect,
    AspectWidth,
    AspectHeight,
    Count
};
constexpr int kFields = static_cast<int>(Field::Count);

// Reads and writes one field of the settings object as a number.
struct FieldAccess {
    std::function<double(const PreviewSettings&)> read;
    std::function<void(PreviewSettings&, double)> write;
};

// Works for any atomic member and goes through double, so ints, flags and floats compare alike; a
// flag reads as 0 or 1.
template <typename T> FieldAccess Access(std::atomic<T> PreviewSettings::*member) {
    return {[member](const PreviewSettings& s) { return static_cast<double>((s.*member).load()); },
            [member](PreviewSettings& s, double value) { (s.*member) = static_cast<T>(value); }};
}

// In the order of Field.
const std::array<FieldAccess, kFields>& Fields() {
    // Needs one accessor per Field in the same order, since Read and Write index it by the enum's
    // value.
    static const std::array<FieldAccess, kFields> fields = {
        Access(&PreviewSettings::verticalOffset), Access(&PreviewSettings::horizontalOffset),
        Access(&PreviewSettings::faceX),          Access(&PreviewSettings::faceY),
        Access(&PreviewSettings::faceW),          Access(&PreviewSettings::faceH),
        Access(&PreviewSettings::faceDetect),     Access(&PreviewSettings::aspectWidth),
        Access(&PreviewSettings::aspectHeight),
    };
    return fields;
}

double Read(const PreviewSettings& s, Field field) {
    return Fields()[static_cast<int>(field)].read(s);
}

void Write(PreviewSettings& s, Field field, double value) {
    Fields()[static_cast<int>(field)].write(s, value);
}

// Every field at once, so a test can check that a parameter changed its own field and nothing
// else.
std::array<double, kFields> Snapshot(const PreviewSettings& s) {
    std::array<double, kFields> values{};
    for (int i = 0; i < kFields; ++i)
        values[i] = Read(s, static_cast<Field>(i));
    return values;
}

// Options files in a folder of their own; a null content means no file at all.
class OptionsFiles {
public:
    // Each call makes a new numbered name in the temporary folder, so cases never share a file;
    // with null content the path names no file and every profile read returns its default.
    std::string Make(const char* content) {
        const std::string path =
            dir_.path().toStdString() + "/options" + std::to_string(++made_) + ".ini";
        if (content != nullptr) std::ofstream(path) << content;
        return path;
    }

private:
    QTemporaryDir dir_;
    int made_ = 0;
};

// One parameter applied to a fresh object whose field starts at before and must end at after.
struct ParameterCase {
    const char* name;
    std::intptr_t value;
    const char* options;
    Field field;
    double before;
    double after;
};

TEST(PreviewSettings, EachParameterSetsItsOwnField) {
    // kNoIdPhoto has no idPhoto section and kOtherKey lacks ARWidth, so the aspect falls back to
    // the handlers' defaults of 4 and 5.
    const char* const kAspect = "[idPhoto]\nARWidth=3\nARHeight=2\n";
    const char* const kNoIdPhoto = "[Main]\n180=1\n";
    const char* const kOtherKey = "[idPhoto]\nARHeight=7\n";
    // "AutoFaceDetect" 2 expects 1 because any nonzero value turns the flag on; nonzero before
    // values show that the field really gets overwritten.
    const ParameterCase cases[] = {
        {"VO", 17, nullptr, Field::VerticalOffset, 0, 17},
        {"VO", -25, nullptr, Field::VerticalOffset, 3, -25},
        {"HO", -12, nullptr, Field::HorizontalOffset, 0, -12},
        {"HO", 40, nullptr, Field::HorizontalOffset, -3, 40},
        {"FaceX", 101, nullptr, Field::FaceX, 0, 101},
        {"FaceY", 57, nullptr, Field::FaceY, 0, 57},
        {"FaceW", 62, nullptr, Field::FaceW, 0, 62},
        {"FaceH", 63, nullptr, Field::FaceH, 0, 63},
        {"AutoFaceDetect", 1, nullptr, Field::FaceDetect, 0, 1},
        {"AutoFaceDetect", 2, nullptr, Field::FaceDetect, 0, 1},
        {"AutoFaceDetect", 0, nullptr, Field::FaceDetect, 1, 0},
        {"FaceDetect", 0, nullptr, Field::FaceDetect, 1, 0},
        // The value is ignored: the aspect comes from the options file.
        {"ARX", 99, kAspect, Field::AspectWidth, 0, 3},
        {"ARY", 99, kAspect, Field::AspectHeight, 0, 2},
        {"ARX", 0, kNoIdPhoto, Field::AspectWidth, 1, 4},
        {"ARY", 0, kNoIdPhoto, Field::AspectHeight, 1, 5},
        {"ARX", 0, kOtherKey, Field::AspectWidth, 0, 4},
        {"ARY", 0, nullptr, Field::AspectHeight, 0, 5},
    };
    OptionsFiles files;
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        PreviewSettings s;
        s.SetOptionsFile(files.Make(c.options));
        Write(s, c.field, c.before);
        // Taken after before is written, so only the named field may differ once Apply has run.
        std::array<double, kFields> expected = Snapshot(s);
        expected[static_cast<int>(c.field)] = c.after;
        EXPECT_EQ(s.Apply(c.name, c.value), lensport::kParameterHandled);
        EXPECT_EQ(Snapshot(s), expected);
    }
}

TEST(PreviewSettings, NamesAreMatchedExactly) {
    PreviewSettings s;
    // Wrong case, a trailing space, the correctly spelled "PreviewOrientation" and the empty
    // string are all unknown, and the value 90 must not reach any field.
    for (const char* name : {"PreviewOrientation", "vo", "FaceX ", "ARx", ""}) {
        const std::array<double, kFields> before = Snapshot(s);
        EXPECT_EQ(s.Apply(name, 90), lensport::kParameterUnknown) << name;
        EXPECT_EQ(Snapshot(s), before) << name;
    }
    // A null name is rejected before the table is searched.
    EXPECT_EQ(s.Apply(nullptr, 0), lensport::kParameterUnknown);
}

struct RotationCase {
    std::intptr_t value;
    int angle;
    const char* options; // the [Main] section; null: no options file
    int from;            // the rotation before
    int rotation;        // and after
    bool automatic;      // automatic orientation after (it is on before)
};

TEST(PreviewSettings, OrientationValueAndAngleCodeGiveTheRotation) {
    // Value 1 with angle 4 keeps the from rotation because 4 is out of range; value 2 with ""
    // gives an empty [Main] section and so the p90 default of 90; values 3 and -1 change neither
    // rotation nor the automatic flag.
    const RotationCase cases[] = {
        {0, 1, nullptr, -90, 0, false},
        {0, 3, nullptr, 90, 0, false},
        {1, 0, nullptr, -90, 0, true},
        {1, 1, nullptr, -90, 90, true},
        {1, 2, nullptr, -90, 180, true},
        {1, 3, nullptr, 90, -90, true},
        {1, 4, nullptr, -90, -90, true},
        {1, -1, nullptr, 180, 180, true},
        {2, 1, nullptr, -90, 90, false},
        {2, 0, "", -90, 90, false},
        {2, 0, "180=1\nm90=1\np90=1\n", -90, 180, false},
        {2, 0, "m90=1\np90=1\n", 90, -90, false},
        {2, 0, "p90=1\n", -90, 90, false},
        // Everything off: the portrait view stays, it does not fall back to upright.
        {2, 1, "180=0\nm90=0\np90=0\n", -90, -90, false},
        {2, 1, "180=0\nm90=0\np90=0\n", 90, 90, false},
        {3, 1, "180=1\n", -90, -90, true},
        {-1, 2, "180=1\n", 90, 90, true},
    };
    OptionsFiles files;
    for (const RotationCase& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + ", angle " + std::to_string(c.angle) +
                     ", from " + std::to_string(c.from) + ", [Main] " +
                     (c.options ? c.options : "(no file)"));
        PreviewSettings s;
        // An empty options string still makes a file holding just the [Main] header, unlike null,
        // which makes none.
        const std::string main = c.options ? std::string("[Main]\n") + c.options : "";
        s.SetOptionsFile(files.Make(c.options ? main.c_str() : nullptr));
        s.rotation = c.from;
        // Automatic orientation starts on so that values 0 and 2 are seen to switch it off.
        s.autoOrientation = true;
        s.angleCode = c.angle;
        EXPECT_EQ(s.Apply("PreviewOrienataion", c.value), lensport::kParameterHandled);
        EXPECT_EQ(s.rotation.load(), c.rotation);
        EXPECT_EQ(s.autoOrientation.load(), c.automatic);
    }
}

// With automatic orientation on, every turn of the camera turns the preview; with it
// off, a turn is only remembered for the next "PreviewOrienataion" 1.
TEST(PreviewSettings, ACameraTurnFollowsOnlyAutomaticOrientation) {
    PreviewSettings s;
    ASSERT_EQ(s.Apply("PreviewOrienataion", 1), lensport::kParameterHandled);
    // Trace: 3 gives -90; 7 is out of range and keeps -90; 2 gives 180; after value 0 the turn to
    // 1 is only stored, and value 1 then applies it as 90.
    s.CameraTurned(3);
    EXPECT_EQ(s.rotation.load(), -90);
    s.CameraTurned(7);
    EXPECT_EQ(s.rotation.load(), -90);
    s.CameraTurned(2);
    EXPECT_EQ(s.rotation.load(), 180);
    ASSERT_EQ(s.Apply("PreviewOrienataion", 0), lensport::kParameterHandled);
    s.CameraTurned(1);
    EXPECT_EQ(s.rotation.load(), 0);
    ASSERT_EQ(s.Apply("PreviewOrienataion", 1), lensport::kParameterHandled);
    EXPECT_EQ(s.rotation.load(), 90);
}

} // namespace
