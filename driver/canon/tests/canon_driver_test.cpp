// The built Canon driver, loaded and driven through its exports as the host does.
#include "driver_harness.h"

#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/usb.h"
#include "platform/window.h"
#include "prsdk/prsdk_control.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <regex>

namespace drivertest {
namespace {

// Scenarios for the simulated SDK: each [camera] section adds one device, listed in the order
// written, and kNoCamera has no camera section at all, so its device list is empty.
const char* const kOneCamera = "[camera]\nmodel = PowerShot A80\n";
// The first model name holds blanks and a comma, which the "Camera" list test expects to see
// replaced in the keys it writes while the display text keeps them.
const char* const kTwoCameras =
    "[camera]\nmodel = PowerShot S 70, Black\n[camera]\nmodel = PowerShot G5\n";
const char* const kNoCamera = "[sdk]\nframe_interval_ms = 30\n";

// Passing "<missing>" as the fallback lets a test tell a key that was never written from one
// written with an empty value.
std::string Profile(const std::string& file, const char* section, const char* key) {
    return platform::ProfileString(file, section, key, "<missing>");
}

PrsimCameraState CameraState(uint32_t camera) {
    // Zero-initialised first, so any field the simulator's call leaves alone reads as zero.
    PrsimCameraState state{};
    PRSIM_GetCameraState(camera, &state);
    return state;
}

// The names of the process's threads.
std::vector<std::string> Threads() {
    std::vector<std::string> names;
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds that
    // thread's name.
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries, which are not threads.
        if (entry->d_name[0] == '.') continue;
        std::string name = ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
        // The comm file ends its name with a newline, which is cut off so names compare and print
        // cleanly.
        names.push_back(name.substr(0, name.find('\n')));
    }
    closedir(dir);
    return names;
}

// Position of the first call named at or after from in the history; npos when none.
std::size_t FindCall(const std::vector<std::string>& history, const std::string& name,
                     std::size_t from = 0) {
    // A linear scan from the given start, so a caller can find the first call of one name that
    // comes after another call.
    for (std::size_t i = from; i < history.size(); ++i)
        if (history[i] == name) return i;
    return std::string::npos;
}

std::size_t CountCalls(const std::vector<std::string>& history, const std::string& name) {
    // Counts exact matches only: "PR_ConnectCamera" does not match a longer name that begins with
    // it.
    return static_cast<std::size_t>(std::count(history.begin(), history.end(), name));
}

std::string Joined(const std::vector<std::string>& names) {
    // Used only to print a call history or thread list in a failure message; every name is
    // followed by one blank.
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

// ---- Without a camera object -----------------------------------------------------------

TEST(CanonDriverExports, AnswersFixedValuesWithoutAnObject) {
    // Before any Create, the exports answer without touching the SDK: GetParameter hands back the
    // caller's default (1234), CameraRelease gives -1, and the void calls simply return.
    DriverHarness h(kOneCamera);
    ASSERT_TRUE(h.Loaded());
    const DriverExports& d = h.Driver();
    EXPECT_EQ(d.GetParameter("ZoomPos", 1234), 1234);
    EXPECT_EQ(d.EnumParameterValues("Camera", h.LmdhostIni().c_str(), "Camera_items"), 0);
    EXPECT_EQ(d.CameraRelease("/tmp/x_", h.HostWindow()), -1);
    EXPECT_EQ(d.SetApplicationParameter("FrameChecked", 1), 0);
    EXPECT_EQ(d.CameraIsOnline(), 0);
    d.SetParameter("AvValue", 1);
    d.SetParameterDirect("AvValue", "25");
    d.CameraUpdate();
    d.CameraStartPreview();
    d.CameraStopPreview();
    d.DestroyModuleWindow();
    // With no object, enumerating the "Camera" list writes nothing into the ini.
    EXPECT_EQ(Profile(h.LmdhostIni(), "Camera_items", "CommaText"), "<missing>");
}

TEST(CanonDriverExports, DriverInfoKeepsItsByteLayout) {
    DriverHarness h(kOneCamera);
    // The record is 164 bytes; 16 more bytes filled with 0xCC act as a guard to catch any write
    // past its end.
    unsigned char record[164 + 16];
    std::memset(record, 0xCC, sizeof record);
    const int32_t length = h.Driver().GetLMDInfo(reinterpret_cast<lensport::DriverInfo*>(record));
    // The returned length is that of the short name: " (Canon PR-SDK)" is 15 characters, counting
    // its leading blank.
    EXPECT_EQ(length, 15);
    EXPECT_STREQ(reinterpret_cast<char*>(record), "Driver for Canon Digital Cameras (PsReSDK)");
    // The description occupies bytes 0 to 99 and must be zero-filled after its text.
    for (int i = static_cast<int>(std::strlen(reinterpret_cast<char*>(record))); i < 100; ++i) {
        EXPECT_EQ(record[i], 0) << "description padding at " << i;
    }
    int32_t kind = 0;
    // A 4-byte kind field follows the description at offset 100.
    std::memcpy(&kind, record + 100, 4);
    EXPECT_EQ(kind, 100);
    // Bytes 104 to 113 are reserved and must be zero.
    for (int i = 104; i < 114; ++i)
        EXPECT_EQ(record[i], 0) << "reserved byte " << i;
    EXPECT_STREQ(reinterpret_cast<char*>(record + 114), " (Canon PR-SDK)");
    // The short name starts at 114 and its field runs to 163, zero-padded after the 15 characters.
    for (int i = 114 + 15; i < 164; ++i)
        EXPECT_EQ(record[i], 0) << "short name padding " << i;
    // The guard bytes must still hold 0xCC, proving the driver wrote no more than the 164-byte
    // record.
    for (int i = 164; i < 180; ++i)
        EXPECT_EQ(record[i], 0xCC) << "written past the record";
}

TEST(CanonDriverExports, CameraListNumbersCamerasFrom25500AndKeepsTheirNames) {
    DriverHarness h(kTwoCameras);
    // Ids are handed out in device-list order starting at 25500, so the second camera gets 25501.
    const lensport::CameraList* list = h.Driver().GenerateCameraList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->first, nullptr);
    ASSERT_EQ(list->last - list->first, 2);
    // end marks the list's capacity, which is never below its last entry.
    EXPECT_GE(list->end, list->last);
    EXPECT_STREQ(list->first[0].name, "PowerShot S 70, Black");
    EXPECT_EQ(list->first[0].id, 25500);
    EXPECT_STREQ(list->first[1].name, "PowerShot G5");
    EXPECT_EQ(list->first[1].id, 25501);
    // The name field is zero-padded to its end.
    for (std::size_t i = std::strlen(list->first[1].name); i < 100; ++i) {
        EXPECT_EQ(list->first[1].name[i], 0);
    }
    // A second call rebuilds the list in place of the first.
    const lensport::CameraList* again = h.Driver().GenerateCameraList();
    EXPECT_EQ(again->last - again->first, 2);
}

std::string Cameras(int count) {
    // Builds a scenario of count cameras named "PowerShot 0" up to "PowerShot count-1".
    std::string scenario;
    for (int i = 0; i < count; ++i)
        scenario += "[camera]\nmodel = PowerShot " + std::to_string(i) + "\n";
    return scenario;
}

TEST(CanonDriverExports, CameraListGrowsPastTenCameras) {
    // Twelve cameras need a list holding more than ten entries; every id stays consecutive, so the
    // twelfth is 25500 + 11 = 25511.
    DriverHarness h(Cameras(12));
    const lensport::CameraList* list = h.Driver().GenerateCameraList();
    ASSERT_EQ(list->last - list->first, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(list->first[i].id, 25500 + i);
        EXPECT_EQ(std::string(list->first[i].name), "PowerShot " + std::to_string(i));
    }
}

TEST(CanonDriverExports, RefusedStartOrListEmptiesTheEarlierList) {
    // Each refused SDK function gets a fresh harness, so the single injected failure hits that
    // function's next call during listing.
    for (const char* function : {"PR_StartSDK", "PR_GetDeviceList"}) {
        DriverHarness h(kTwoCameras);
        // One call: each call rebuilds the list and invalidates the previous one.
        const lensport::CameraList* before = h.Driver().GenerateCameraList();
        ASSERT_EQ(before->last - before->first, 2);
        PRSIM_FailNextCall(function, 0x01000071u);
        const lensport::CameraList* list = h.Driver().GenerateCameraList();
        // A refused start or device list yields an empty list (first equals last) instead of the
        // two earlier entries, and a listing failure is not logged.
        EXPECT_EQ(list->first, list->last) << function;
        EXPECT_EQ(h.ErrorsLog(), "") << function;
    }
}

// Opening asks once with room for 18 devices; more is a failure with the SDK's code.
TEST(CanonDriverBuild, OpeningDoesNotAskAgainForALargerDeviceList) {
    // Nineteen devices are one more than the room opening asks for; the single request fails, the
    // SDK's code is recorded as ErrorCode1 and the camera stays offline.
    DriverHarness h(Cameras(19));
    ASSERT_NE(h.Create(), nullptr);
    EXPECT_EQ(Profile(h.HostIni(), "LibError", "InitError"), "ErrorCode1:0x01000063");
    EXPECT_EQ(h.Driver().CameraIsOnline(), 0);
}

TEST(CanonDriverExports, CameraListIsEmptyWithoutACamera) {
    // Even with no device the list pointer is valid; it simply has no entries.
    DriverHarness h(kNoCamera);
    const lensport::CameraList* list = h.Driver().GenerateCameraList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->first, list->last);
}

// ---- Building the object ----------------------------------------------------------------

TEST(CanonDriverBuild, NoCameraIsLoggedAndRecordedForTheHost) {
    DriverHarness h(kNoCamera);
    // The module window is still created, as a child of the panel, even though no camera could be
    // opened.
    HWND window = h.Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), h.PanelWindow());
    // Exactly one log line: an "LMDE:" stamp with date and time, then ErrorCode1 with a zero code.
    const std::vector<std::string> lines = h.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(LMDE:\d\d/\d\d/\d\d \d\d:\d\d:\d\d:ErrorCode1:0x00000000)")))
        << lines[0];
    // The same code text is recorded for the host under [LibError] InitError.
    EXPECT_EQ(Profile(h.HostIni(), "LibError", "InitError"), "ErrorCode1:0x00000000");

    // An object without a camera: every call returns at once with the fixed answers.
    const DriverExports& d = h.Driver();
    // With an object but no camera, GetParameter answers 0 rather than the caller's default,
    // unlike the call made before any Create.
    EXPECT_EQ(d.GetParameter("ZoomPos", 77), 0);
    // Enumerating with an object but no camera answers -1, where the call without an object
    // answered 0.
    EXPECT_EQ(d.EnumParameterValues("Camera", h.LmdhostIni().c_str(), "Camera_items"), -1);
    EXPECT_EQ(d.SetApplicationParameter("FrameChecked", 1), 0);
    EXPECT_EQ(d.SetApplicationParameter("NoSuchName", 1), 0);
    EXPECT_EQ(d.CameraIsOnline(), 0);
    d.CameraUpdate();
    // None of these calls adds a log line beyond the missing-camera one.
    EXPECT_EQ(h.LogLines().size(), 1u);
}

TEST(CanonDriverBuild, AFailingSdkCallIsLoggedWithItsCode) {
    DriverHarness h(kOneCamera);
    // Only the next connect is refused, so the failure falls inside Create's opening sequence.
    PRSIM_FailNextCall("PR_ConnectCamera", 0x80000003u);
    ASSERT_NE(h.Create(), nullptr);
    EXPECT_EQ(Profile(h.HostIni(), "LibError", "InitError"), "ErrorCode1:0x80000003");
    ASSERT_EQ(h.LogLines().size(), 1u);
    EXPECT_NE(h.LogLines()[0].find(":ErrorCode1:0x80000003"), std::string::npos);
}

// Formats a code as the driver logs it, step number in decimal and code as eight uppercase hex
// digits: CodeText(1, 0x80000003) gives "ErrorCode1:0x80000003".
std::string CodeText(int n, PrError code) {
    char text[32];
    std::snprintf(text, sizeof text, "ErrorCode%d:0x%08X", n, static_cast<unsigned>(code));
    return text;
}

// Whether the SDK is started, asked the way the driver asks it.
bool SdkStarted() {
    // Room for 10 devices; the SDK answers PR_OK to a device list only while it is started, which
    // makes this a probe of that state.
    std::vector<unsigned char> buffer(PR_DEVICE_LIST_SIZE(10));
    uint32_t size = static_cast<uint32_t>(buffer.size());
    return PR_GetDeviceList(&size, buffer.data()) == PR_OK;
}

TEST(CanonDriverBuild, EachOpeningStepLogsItsOwnCodeAndStopsTheRest) {
    struct Case {
        const char* function;
        PrError code;
        int connected; // camera objects connected after the failure
    };
    // connected is 1 for the last two steps because the camera object is already connected before
    // those steps run, and the failure leaves that connection in place.
    const Case cases[] = {
        {"PR_GetDeviceList", 0x01000051u, 0},    {"PR_CreateCameraObject", 0x01000052u, 0},
        {"PR_ConnectCamera", 0x01000053u, 0},    {"PR_InitiateReleaseControl", 0x01000054u, 1},
        {"PR_SetEventCallBack", 0x01000055u, 1},
    };
    // A fresh harness per case, so the injected failure meets the first call of that name in
    // Create.
    for (const Case& c : cases) {
        DriverHarness h(kOneCamera);
        PRSIM_FailNextCall(c.function, c.code);
        ASSERT_NE(h.Create(), nullptr) << c.function;
        EXPECT_EQ(Profile(h.HostIni(), "LibError", "InitError"), CodeText(1, c.code)) << c.function;
        const std::vector<std::string> lines = h.LogLines();
        ASSERT_EQ(lines.size(), 1u) << c.function;
        EXPECT_NE(lines[0].find(":" + CodeText(1, c.code)), std::string::npos) << lines[0];
        // Camera 0 is the only device in kOneCamera.
        EXPECT_EQ(CameraState(0).connectedObjects, c.connected) << c.function;
    }
}

TEST(CanonDriverBuild, RefusedSdkStartIsRetriedOnceAfterFinishing) {
    struct Case {
        const char* name;
        bool startedBefore; // a camera list was asked for first
        bool startAlwaysFails;
        PrError finishFault;
        std::string logged; // "" when the camera is opened
    };
    const PrError start = 0x01000061u;
    const PrError finish = 0x01000062u;
    // In every case the first PR_StartSDK is refused; the driver then finishes the SDK and starts
    // it once more, and what is logged depends on which of those steps is refused.
    const Case cases[] = {
        // The SDK was never started, so finishing it is refused.
        {"not started", false, false, 0, CodeText(1, PR_ERR_NOT_INITIALIZED)},
        {"finish refused", true, false, finish, CodeText(1, finish)},
        {"restart refused", true, true, 0, CodeText(1, start)},
        // A restart that works goes on to open the camera.
        {"restart works", true, false, 0, ""},
    };
    for (const Case& c : cases) {
        DriverHarness h(kOneCamera);
        // Asking for a camera list starts the SDK first, so the later finish has something to
        // finish.
        if (c.startedBefore) {
            ASSERT_NE(h.Driver().GenerateCameraList(), nullptr);
        }
        if (c.startAlwaysFails) {
            // FailAlways refuses the retried start too, so the start code is what gets logged.
            PRSIM_FailAlways("PR_StartSDK", start);
        } else {
            PRSIM_FailNextCall("PR_StartSDK", start);
        }
        if (c.finishFault != 0) PRSIM_FailNextCall("PR_FinishSDK", c.finishFault);
        ASSERT_NE(h.Create(), nullptr) << c.name;
        // Clears the injected failures so a FailAlways does not reach later calls such as
        // CameraIsOnline or the harness teardown.
        PRSIM_ClearFailures();
        if (c.logged.empty()) {
            EXPECT_EQ(h.ErrorsLog(), "") << c.name;
            EXPECT_EQ(h.Driver().CameraIsOnline(), 1) << c.name;
        } else {
            EXPECT_EQ(Profile(h.HostIni(), "LibError", "InitError"), c.logged) << c.name;
            ASSERT_EQ(h.LogLines().size(), 1u) << c.name;
            EXPECT_EQ(h.Driver().CameraIsOnline(), 0) << c.name;
        }
        // Only the successful restart leaves a connected camera object.
        EXPECT_EQ(CameraState(0).connectedObjects, c.logged.empty() ? 1 : 0) << c.name;
    }
}

TEST(CanonDriverBuild, LoadCameraChoosesTheDeviceAndFallsBackToTheFirst) {
    struct Case {
        const char* loadCamera;
        uint32_t opened;
    };
    // "1" opens the second device; "2" names no device and "0" and "-5" fall on the first, so
    // device 0 is opened in those three cases.
    for (const Case& c : {Case{"1", 1}, Case{"2", 0}, Case{"0", 0}, Case{"-5", 0}}) {
        DriverHarness h(kTwoCameras);
        platform::WriteProfileString(h.LmdhostIni(), "ActiveCamera", "LoadCamera", c.loadCamera);
        ASSERT_NE(h.Create(), nullptr);
        EXPECT_EQ(CameraState(c.opened).connectedObjects, 1) << "LoadCamera " << c.loadCamera;
        // 1 - opened names the other of the two devices, which must stay unconnected.
        EXPECT_EQ(CameraState(1 - c.opened).connectedObjects, 0) << "LoadCamera " << c.loadCamera;
        EXPECT_EQ(h.Driver().CameraIsOnline(), 1);
        EXPECT_EQ(h.ErrorsLog(), "");
    }
}

TEST(CanonDriverBuild, SecondCreateEndsTheFirstObjectButKeepsItsWindow) {
    DriverHarness h(kOneCamera);
    HWND first = h.Create();
    ASSERT_NE(first, nullptr);
    h.Driver().CameraStartPreview();
    EXPECT_EQ(CameraState(0).viewFinderRunning, 1);
    // Clearing the history first leaves only the calls made by the second Create.
    PRSIM_ClearCallHistory();
    HWND second = h.Create();
    ASSERT_NE(second, nullptr);
    // The first object's session is closed before the second one opens the camera.
    const std::vector<std::string> calls = CallHistory();
    const std::size_t destroyed = FindCall(calls, "PR_DestroyCameraObject");
    // Searching from the destroy finds the PR_FinishSDK that follows it, not any earlier one.
    const std::size_t finished = FindCall(calls, "PR_FinishSDK", destroyed);
    const std::size_t connected = FindCall(calls, "PR_ConnectCamera");
    ASSERT_NE(connected, std::string::npos) << Joined(calls);
    // The running viewfinder of the first object is ended before its camera object is destroyed.
    EXPECT_LT(FindCall(calls, "PR_RC_TermViewFinder"), destroyed) << Joined(calls);
    EXPECT_LT(destroyed, finished) << Joined(calls);
    EXPECT_LT(finished, connected) << Joined(calls);
    // The camera is connected once, by the second object, with no retry.
    EXPECT_EQ(CountCalls(calls, "PR_ConnectCamera"), 1u) << Joined(calls);
    EXPECT_NE(first, second);
    // The first object's window survives; only its session is ended.
    EXPECT_TRUE(IsWindow(first));
    EXPECT_EQ(CameraState(0).viewFinderRunning, 0);
    EXPECT_EQ(CameraState(0).connectedObjects, 1);
    EXPECT_EQ(h.Driver().CameraIsOnline(), 1);
    // The old window going away later leaves the new object alone.
    DestroyWindow(first);
    EXPECT_EQ(h.Driver().CameraIsOnline(), 1);
    EXPECT_EQ(CameraState(0).connectedObjects, 1);
    h.Driver().DestroyModuleWindow();
    EXPECT_EQ(CameraState(0).connectedObjects, 0);
    // DestroyModuleWindow ends the object but leaves the window to be destroyed by its parent.
    EXPECT_TRUE(IsWindow(second)) << "the module window belongs to its parent";
}

TEST(CanonDriverBuild, WindowDestroyedByItsParentEndsTheObject) {
    DriverHarness h(kOneCamera);
    HWND window = h.Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CameraState(0).connectedObjects, 1);
    // Destroying the panel destroys its child module window, which ends the object and disconnects
    // the camera.
    h.DestroyPanel();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(CameraState(0).connectedObjects, 0);
    EXPECT_EQ(h.Driver().CameraIsOnline(), 0);
    h.Driver().DestroyModuleWindow(); // finds no object
    // With the object gone, GetParameter again answers with the caller's default, as it does
    // before any Create.
    EXPECT_EQ(h.Driver().GetParameter("ZoomPos", 5), 5);
}

TEST(CanonDriverBuild, DestroyEndsEveryThreadItStarted) {
    DriverHarness h(kOneCamera);
    // Pumping first lets threads started while loading settle, so they count in the baseline.
    h.Pump(50);
    const std::vector<std::string> before = Threads();
    ASSERT_NE(h.Create(), nullptr);
    h.Driver().CameraStartPreview();
    // Three delivered frames prove the viewfinder's threads are up before teardown.
    ASSERT_TRUE(h.WaitFor([] { return CameraState(0).framesDelivered >= 3; }));
    h.Driver().DestroyModuleWindow();
    // The simulator reports no thread of its own still running after the destroy.
    EXPECT_EQ(PRSIM_ThreadCount(), 0u);
    // A thread that has finished its work may take a moment to leave the process; one
    // that still runs never does.
    EXPECT_TRUE(h.WaitFor([&] { return Threads().size() <= before.size(); }))
        << "before: " << Joined(before) << "after: " << Joined(Threads());
}

TEST(CanonDriverBuild, UnloadingKeepsTheModuleForItsWindow) {
    DriverHarness h(kOneCamera);
    HWND window = h.Create();
    ASSERT_NE(window, nullptr);
    // The host unloads the driver while the window still exists.
    ASSERT_TRUE(h.Unload());
    // The window still runs the driver's procedure; its destruction ends the object.
    EXPECT_EQ(CameraState(0).connectedObjects, 1);
    h.DestroyPanel();
    EXPECT_EQ(CameraState(0).connectedObjects, 0);
}

TEST(CanonDriverBuild, WithoutTheDataFolderNothingIsLoggedAndBuildingGoesOn) {
    DriverHarness h(kNoCamera);
    // Removing the data folder takes away where the log would go.
    std::filesystem::remove_all(h.DataFolder());
    ASSERT_NE(h.Create(), nullptr);
    // The driver does not recreate the folder to log the missing camera.
    EXPECT_FALSE(std::filesystem::exists(h.DataFolder()));
    EXPECT_EQ(h.Driver().CameraIsOnline(), 0);
}

TEST(CanonDriverBuild, TeardownStopsAtTheFirstRefusalAndLogsIt) {
    struct Case {
        const char* function; // nullptr: nothing refused
        int connected;        // camera objects still connected afterwards
        bool sdkStarted;      // the SDK still runs afterwards
    };
    // Teardown steps in order: end release control, disconnect, destroy the object, finish the
    // SDK. The first refused step stops the rest, so a refused disconnect leaves the camera
    // connected and the SDK running.
    const Case cases[] = {
        {"PR_TerminateReleaseControl", 1, true},
        {"PR_DisconnectCamera", 1, true},
        {"PR_DestroyCameraObject", 0, true},
        {"PR_FinishSDK", 0, true},
        {nullptr, 0, false},
    };
    const PrError code = 0x01000042u;
    for (const Case& c : cases) {
        const char* name = c.function != nullptr ? c.function : "none";
        DriverHarness h(kOneCamera);
        ASSERT_NE(h.Create(), nullptr);
        if (c.function != nullptr) PRSIM_FailNextCall(c.function, code);
        h.Driver().DestroyModuleWindow();
        const std::vector<std::string> lines = h.LogLines();
        // A refused step gives one log line; a clean teardown gives none.
        ASSERT_EQ(lines.size(), c.function != nullptr ? 1u : 0u) << name;
        if (c.function != nullptr) {
            // Teardown failures are logged as step 3.
            EXPECT_NE(lines[0].find(":" + CodeText(3, code)), std::string::npos) << lines[0];
        }
        // Teardown never writes InitError; that entry belongs to opening.
        EXPECT_EQ(Profile(h.HostIni(), "LibError", "InitError"), "<missing>") << name;
        EXPECT_EQ(CameraState(0).connectedObjects, c.connected) << name;
        // Only the teardown with nothing refused reaches PR_FinishSDK.
        EXPECT_EQ(SdkStarted(), c.sdkStarted) << name;
    }
}

TEST(CanonDriverBuild, WithoutACameraTheSdkIsNotFinished) {
    DriverHarness h(kNoCamera);
    ASSERT_NE(h.Create(), nullptr);
    h.Driver().DestroyModuleWindow();
    // An object that never opened a camera leaves the SDK started when destroyed.
    EXPECT_TRUE(SdkStarted());
    ASSERT_EQ(h.LogLines().size(), 1u) << "only the missing camera";
}

// ---- Application parameters and the "Camera" list ---------------------------------------

TEST(CanonDriverSettings, ApplicationParameterNamesAreExact) {
    DriverHarness h(kOneCamera);
    ASSERT_NE(h.Create(), nullptr);
    const DriverExports& d = h.Driver();
    struct Case {
        const char* name;
        intptr_t value;
        uint8_t result;
    };
    // Static, so the pointer handed over as the OptionsFile value stays valid for the rest of the
    // process.
    static const std::string options = h.DataFolder() + "/options.ini";
    // Names match exactly, case included: the table expects 1 for "PreviewOrientation",
    // "framechecked" and the empty name, and 0 for the other listed names.
    const Case cases[] = {
        {"PreviewOrienataion", 1, 0},
        {"PreviewOrientation", 1, 1},
        {"FrameChecked", 1, 0},
        {"FaceX", 10, 0},
        {"FaceY", 10, 0},
        {"FaceW", 10, 0},
        {"FaceH", 10, 0},
        {"Zoom", 35, 0},
        {"VO", 5, 0},
        {"HO", 5, 0},
        {"ARX", 0, 0},
        {"ARY", 0, 0},
        {"AutoFaceDetect", 1, 0},
        {"FaceDetect", 0, 0},
        {"idPhoto", 1, 0},
        {"Frames", 0, 0},
        {"ButtonsHandle", 0, 0},
        {"ConfigHandle", 0, 0},
        {"OptionsFile", reinterpret_cast<intptr_t>(options.c_str()), 0},
        {"AutoFaceFile", reinterpret_cast<intptr_t>(CAPDECK_BIN_DIR), 0},
        {"framechecked", 1, 1},
        {"", 1, 1},
    };
    for (const Case& c : cases) {
        // The table's values are applied one after another to the same object.
        EXPECT_EQ(d.SetApplicationParameter(c.name, c.value), c.result) << c.name;
    }
    EXPECT_EQ(d.SetApplicationParameter("PreviewType", 1), 1);
    // PreviewType 1 stores 1 in the camera property and PreviewType 0 stores 3; the call answers 1
    // when the property is written.
    EXPECT_EQ(PRSIM_GetPropertyValue(0, 0xD036), 1);
    EXPECT_EQ(d.SetApplicationParameter("PreviewType", 0), 1);
    EXPECT_EQ(PRSIM_GetPropertyValue(0, 0xD036), 3);
    // A refused property write makes PreviewType answer 0 and is logged as ErrorCode6 with the
    // SDK's code.
    PRSIM_FailNextCall("PR_SetDevicePropValue", 0x01000077u);
    EXPECT_EQ(d.SetApplicationParameter("PreviewType", 2), 0);
    EXPECT_NE(h.ErrorsLog().find(":ErrorCode6:0x01000077"), std::string::npos);
}

TEST(CanonDriverSettings, CameraListReplacesBlanksAndCommasAndKeepsDisplayTexts) {
    DriverHarness h(kTwoCameras);
    // LoadCamera 0 opens the first camera, so LoadCameraName below names it.
    platform::WriteProfileString(h.LmdhostIni(), "ActiveCamera", "LoadCamera", "0");
    ASSERT_NE(h.Create(), nullptr);
    const DriverExports& d = h.Driver();
    const std::string list = h.LmdhostIni();
    ASSERT_EQ(d.EnumParameterValues("Camera", list.c_str(), "Camera_items"), 2);
    // Keys are the model names with blanks and commas replaced by underscores: "PowerShot S 70,
    // Black" becomes "PowerShot_S_70__Black", the comma and the blank after it giving two
    // underscores.
    EXPECT_EQ(Profile(list, "Camera_items", "CommaText"), "PowerShot_S_70__Black,PowerShot_G5");
    EXPECT_EQ(Profile(list, "Camera_items", "PowerShot_S_70__Black"), "PowerShot S 70, Black");
    EXPECT_EQ(Profile(list, "Camera_items", "PowerShot_G5"), "PowerShot G5");
    // A successful listing writes no Value key; that key appears only on failure.
    EXPECT_EQ(Profile(list, "Camera_items", "Value"), "<missing>");
    EXPECT_EQ(Profile(list, "ActiveCamera", "LoadCameraName"), "PowerShot_S_70__Black");

    // A display text already in the ini is kept when the list is written again; only missing keys
    // get the model name.
    platform::WriteProfileString(list, "Camera_items", "PowerShot_G5", "Studio camera");
    ASSERT_EQ(d.EnumParameterValues("Camera", list.c_str(), "Camera_items"), 2);
    EXPECT_EQ(Profile(list, "Camera_items", "PowerShot_G5"), "Studio camera");
    EXPECT_EQ(Profile(list, "Camera_items", "PowerShot_S_70__Black"), "PowerShot S 70, Black");

    // A name the driver does not know writes nothing.
    const std::string before = ReadFile(list);
    // An unknown parameter answers 0 and leaves the ini byte-for-byte unchanged.
    EXPECT_EQ(d.EnumParameterValues("NoSuchParameter", list.c_str(), "X"), 0);
    EXPECT_EQ(ReadFile(list), before);
}

TEST(CanonDriverSettings, CameraListFailureWritesTheErrorEntries) {
    DriverHarness h(kOneCamera);
    ASSERT_NE(h.Create(), nullptr);
    const std::string list = h.LmdhostIni();
    // A refused device list makes enumeration answer 0 and write the failure into the ini instead
    // of names.
    PRSIM_FailNextCall("PR_GetDeviceList", 0x01000055u);
    EXPECT_EQ(h.Driver().EnumParameterValues("Camera", list.c_str(), "Camera_items"), 0);
    // The SDK's code is written as 0x and eight hex digits, and the value and the settings entry
    // both read "N/A".
    EXPECT_EQ(Profile(list, "Camera_items", "Error"), "0x01000055");
    EXPECT_EQ(Profile(list, "Camera_items", "Value"), "N/A");
    EXPECT_EQ(Profile(list, "SettingsValues", "Camera"), "N/A");
}

// ---- Camera events, USB monitor, viewfinder, Update --------------------------------------

TEST(CanonDriverSession, CameraEventsReachTheirPanels) {
    DriverHarness h(kOneCamera);
    ASSERT_NE(h.Create(), nullptr);
    const DriverExports& d = h.Driver();
    // Events go to the windows set here: release and angle messages to ButtonsHandle, settings
    // changes to ConfigHandle.
    d.SetApplicationParameter("ButtonsHandle", reinterpret_cast<intptr_t>(h.ButtonsWindow()));
    d.SetApplicationParameter("ConfigHandle", reinterpret_cast<intptr_t>(h.HostWindow()));
    // Events the driver has no use for, and a settings event with a parameter that must
    // not leak into the message.
    PRSIM_SendEvent(0, 0xC00A, 7);
    PRSIM_SendEvent(0, 0x4008, 7);
    // The shutter button yields "Camera release button pressed" for the buttons window.
    PRSIM_PressShutterButton(0);
    PRSIM_SendEvent(0, 0xC00C, 9);
    PRSIM_SendEvent(0, 0x4006, 0xD01D);
    // Turning camera 0 to angle 2 yields "AndleChanged" carrying 2 in wParam.
    PRSIM_TurnCamera(0, 2);
    ASSERT_TRUE(h.WaitFor([&] {
        return h.Received("Camera release button pressed").size() == 1 &&
               h.Received("Camera changed by UI").size() == 2 &&
               h.Received("AndleChanged").size() == 1;
    }));
    // Pumping after the wait lets any late, unexpected message arrive so the counts below would
    // catch it.
    h.Pump(50);
    struct Expected {
        const char* message;
        std::size_t count;
        HWND window;
        WPARAM wParam;
    };
    const Expected expected[] = {
        {"Camera release button pressed", 1, h.ButtonsWindow(), 0},
        {"Camera changed by UI", 2, h.HostWindow(), 0},
        {"AndleChanged", 1, h.ButtonsWindow(), 2},
        {"Camera going to shutdown", 0, nullptr, 0},
    };
    for (const Expected& e : expected) {
        const std::vector<ReceivedMessage> got = h.Received(e.message);
        ASSERT_EQ(got.size(), e.count) << e.message;
        for (const ReceivedMessage& m : got) {
            EXPECT_EQ(m.window, e.window) << e.message;
            EXPECT_EQ(m.wParam, e.wParam) << e.message;
            // lParam stays 0 for every message, including the one caused by the event that carried
            // a parameter.
            EXPECT_EQ(m.lParam, 0) << e.message;
        }
    }
}

TEST(CanonDriverSession, AngleEventWithAutomaticOrientationTurnsThePreview) {
    DriverHarness h(kOneCamera);
    HWND window = h.Create();
    ASSERT_NE(window, nullptr);
    const DriverExports& d = h.Driver();
    // The 330x250 window holds a 320x240 frame; the landscape reference is cut from its top-left
    // corner.
    MoveWindow(window, 0, 0, 330, 250, TRUE);
    d.SetApplicationParameter("ButtonsHandle", reinterpret_cast<intptr_t>(h.ButtonsWindow()));
    d.CameraStartPreview();
    ASSERT_TRUE(h.WaitFor([&] { return platform::PicturesDrawn(window) >= 1; }));
    QImage landscape;
    ASSERT_TRUE(platform::CopyBackingImage(window, &landscape));
    landscape = landscape.copy(0, 0, 320, 240);

    // The option name is taken as it stands; 0 means it was accepted.
    EXPECT_EQ(d.SetApplicationParameter("PreviewOrienataion", 1), 0);
    // Angle 3 with automatic orientation turns the preview and is reported with wParam 3.
    PRSIM_TurnCamera(0, 3);
    ASSERT_TRUE(h.WaitFor([&] { return !h.Received("AndleChanged").empty(); }));
    EXPECT_EQ(h.Received("AndleChanged")[0].wParam, 3u);
    EXPECT_EQ(h.Received("AndleChanged")[0].window, h.ButtonsWindow());
    // Portrait frames have white bars beside them.
    ASSERT_TRUE(h.WaitFor([&] {
        // A 240-high portrait frame is 180 wide, centred in 320: 70 columns of white on each side,
        // so both sampled points fall in the bars.
        return platform::BackingPixel(window, 10, 10) == RGB(255, 255, 255) &&
               platform::BackingPixel(window, 300, 200) == RGB(255, 255, 255);
    }));
    // The bars come before the picture: wait for a whole portrait frame after them.
    const std::uint64_t withBars = platform::PicturesDrawn(window);
    // A frame drawn after the bars shows the turned picture itself.
    ASSERT_TRUE(h.WaitFor([&] { return platform::PicturesDrawn(window) > withBars; }));
    QImage portrait;
    ASSERT_TRUE(platform::CopyBackingImage(window, &portrait));
    // The camera held upright-left sends the scene turned; the preview turns it back, so
    // the portrait shows the scene upright (like the middle of the landscape frames), not
    // upside down as the opposite quarter turn would.
    auto difference = [&](auto source) {
        double sum = 0;
        // Every fourth pixel of the 180x240 portrait area, starting at column 70, is compared in
        // grey level with the matching landscape pixel.
        for (int y = 0; y < 240; y += 4) {
            for (int x = 0; x < 180; x += 4) {
                sum += std::abs(qGray(portrait.pixel(70 + x, y)) -
                                qGray(landscape.pixel(source(x, y))));
            }
        }
        return sum;
    };
    // Upright maps portrait pixel (70+x, y) to the same point of the landscape frame; upside down
    // maps it through a half turn to (249-x, 239-y).
    const double upright = difference([](int x, int y) { return QPoint(70 + x, y); });
    const double upsideDown = difference([](int x, int y) { return QPoint(249 - x, 239 - y); });
    // The upright mapping must differ by less than half as much as the upside-down one.
    EXPECT_LT(upright * 2, upsideDown) << "upright: " << upright << " upside down: " << upsideDown;
    d.CameraStopPreview();
    EXPECT_EQ(CameraState(0).viewFinderRunning, 0);
}

TEST(CanonDriverSession, UnrelatedDeviceIsProbedAndUnplugIsReported) {
    DriverHarness h(kOneCamera);
    // A 20 ms monitoring interval in the host ini makes the USB monitor check often.
    platform::WriteProfileString(h.HostIni(), "Camera", "MonitoringInterval", "20");
    ASSERT_NE(h.Create(), nullptr);
    PRSIM_ClearCallHistory();
    // One more USB device changes the count the monitor watches, without the camera going away.
    platform::UsbSimulatedAttach(+1); // a scanner: the camera still answers
    // The monitor notices the new count and asks the camera (its zoom position).
    ASSERT_TRUE(h.WaitFor(
        [] { return FindCall(CallHistory(), "PR_GetDevicePropDesc") != std::string::npos; }));
    // The extra pumping would expose a second probe if the new count were not remembered.
    h.Pump(100);
    EXPECT_TRUE(h.Received("Camera going to shutdown").empty());
    EXPECT_EQ(CountCalls(CallHistory(), "PR_GetDevicePropDesc"), 1u)
        << "the count is remembered after a probe that the camera answered";
    // Unplugging makes the next probe fail, which the monitor reports as a shutdown to the panel's
    // top-level window with wParam 1.
    PRSIM_Unplug(0);
    ASSERT_TRUE(h.WaitFor([&] { return !h.Received("Camera going to shutdown").empty(); }));
    const ReceivedMessage m = h.Received("Camera going to shutdown")[0];
    EXPECT_EQ(m.window, h.HostWindow()) << "the top-level ancestor of the panel";
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_EQ(h.Driver().CameraIsOnline(), 0);
    // Changing the count again after the unplug must not bring a second shutdown message.
    platform::UsbSimulatedAttach(-1);
    h.Pump(100);
    EXPECT_EQ(h.Received("Camera going to shutdown").size(), 1u) << "the monitor has ended";
}

TEST(CanonDriverSession, UpdateRunsAutomaticsAndLogsARefusal) {
    DriverHarness h(kOneCamera);
    ASSERT_NE(h.Create(), nullptr);
    h.Driver().CameraUpdate();
    // Update runs the camera's automatic exposure, focus and white balance once.
    EXPECT_EQ(CameraState(0).aeAfAwbCalls, 1u);
    PRSIM_FailNextCall("PR_RC_DoAeAfAwb", 0x01000021u);
    h.Driver().CameraUpdate();
    // The refused call is not counted by the simulator and is logged as ErrorCode9.
    EXPECT_EQ(CameraState(0).aeAfAwbCalls, 1u);
    EXPECT_NE(h.ErrorsLog().find(":ErrorCode9:0x01000021"), std::string::npos);
}

TEST(CanonDriverSession, BrokenFramesAreDroppedAndGoodOnesStillArrive) {
    DriverHarness h(kOneCamera);
    HWND window = h.Create();
    ASSERT_NE(window, nullptr);
    MoveWindow(window, 0, 0, 330, 250, TRUE);
    // Pumping first lets the window finish painting before its untouched image is taken.
    h.Pump(50);
    QImage untouched;
    ASSERT_TRUE(platform::CopyBackingImage(window, &untouched));
    // Each broken kind of frame is delivered at least five times and must leave the window
    // unchanged.
    for (PrsimFrameFault fault :
         {PRSIM_FRAMES_GARBAGE, PRSIM_FRAMES_OVERSIZED, PRSIM_FRAMES_EMPTY}) {
        PRSIM_BreakFrames(fault);
        h.Driver().CameraStartPreview();
        const uint32_t start = CameraState(0).framesDelivered;
        ASSERT_TRUE(h.WaitFor([&] { return CameraState(0).framesDelivered >= start + 5; }));
        h.Driver().CameraStopPreview();
        h.Pump(50);
        QImage now;
        ASSERT_TRUE(platform::CopyBackingImage(window, &now));
        EXPECT_EQ(now, untouched) << "fault " << fault << " painted something";
    }
    // Good frames then reach the window, which shows the preview still works after the broken
    // ones.
    PRSIM_BreakFrames(PRSIM_FRAMES_GOOD);
    h.Driver().CameraStartPreview();
    ASSERT_TRUE(h.WaitFor([&] {
        QImage now;
        return platform::CopyBackingImage(window, &now) && now != untouched;
    }));
}

// ---- Capture -----------------------------------------------------------------------------

TEST(CanonDriverCapture, DestroyDuringASlowTransferServesItsProgressMessages) {
    DriverHarness h(kOneCamera);
    ASSERT_NE(h.Create(), nullptr);
    // A slowed transfer keeps the capture running when the destroy comes.
    PRSIM_SetTransferDelay(20);
    const std::string prefix = h.DataFolder() + "/A_";
    ASSERT_EQ(h.Driver().CameraRelease(prefix.c_str(), h.ButtonsWindow()), 1);
    ASSERT_TRUE(h.WaitFor([&] { return !h.Received("Camera Event Progress Status").empty(); }));
    // The destroy must let the transfer finish, so the end message still arrives afterwards.
    h.Driver().DestroyModuleWindow(); // waits for the transfer, serving its sends
    h.Pump(50);
    ASSERT_EQ(h.Received("Camera Event File Received").size(), 1u);
    EXPECT_EQ(h.Received("Camera Event File Received")[0].wParam, 32u);
    const LPARAM n = h.Received("Camera Event File Received")[0].lParam;
    char name[64];
    // The picture name is the prefix plus the capture number in six digits, as in "A_000001".
    std::snprintf(name, sizeof name, "A_%06ld", static_cast<long>(n));
    const std::string picture = h.DataFolder() + "/" + name + ".jpg";
    std::vector<char> expected(PRSIM_GetLastCapture(nullptr, 0));
    PRSIM_GetLastCapture(expected.data(), expected.size());
    EXPECT_EQ(ReadFile(picture), std::string(expected.begin(), expected.end()));
    // The thumbnail was written and then deleted, so nothing is left under its name.
    EXPECT_EQ(ReadFile(h.DataFolder() + "/" + name + "_TUMB.jpg"), "");
    EXPECT_FALSE(std::filesystem::exists(h.DataFolder() + "/" + name + "_TUMB.jpg"));
    // The session was closed after the transfer, and every step of that succeeded.
    const std::vector<std::string> calls = CallHistory();
    // The reverse search gives the distance from the end; with 10 calls and the last transfer at
    // index 7 the distance is 2 and 10 - 1 - 2 = 7.
    const std::size_t lastTransfer =
        calls.size() - 1 -
        static_cast<std::size_t>(std::find(calls.rbegin(), calls.rend(), "PR_RC_GetReleasedData") -
                                 calls.rbegin());
    // The release control is ended only after the last transfer.
    EXPECT_LT(lastTransfer, FindCall(calls, "PR_TerminateReleaseControl")) << Joined(calls);
    EXPECT_EQ(h.ErrorsLog(), "");
}

// A capture still running is not waited for on the GUI thread: the second one is
// refused at once and the first goes on to its end.
TEST(CanonDriverCapture, ReleaseWhileOneRunsIsRefusedWithoutWaiting) {
    DriverHarness h(kOneCamera);
    ASSERT_NE(h.Create(), nullptr);
    PRSIM_SetTransferDelay(20);
    const std::string prefix = h.DataFolder() + "/W_";
    ASSERT_EQ(h.Driver().CameraRelease(prefix.c_str(), h.ButtonsWindow()), 1);
    ASSERT_TRUE(h.WaitFor([&] { return !h.Received("Camera Event Progress Status").empty(); }));
    // The second release answers 0 at once while the first transfer is still running.
    EXPECT_EQ(h.Driver().CameraRelease(prefix.c_str(), h.ButtonsWindow()), 0);
    // No end message yet, so the refused call returned without waiting for the running capture.
    EXPECT_TRUE(h.Received("Camera Event File Received").empty()) << "the first was waited for";
    ASSERT_TRUE(h.WaitFor([&] { return !h.Received("Camera Event File Received").empty(); }));
    // Only one shutter release happened.
    EXPECT_EQ(CameraState(0).releases, 1u);
    // Once the end message is there, the next capture starts.
    PRSIM_SetTransferDelay(0);
    // After the end message the next release is accepted and releases the shutter again.
    ASSERT_EQ(h.Driver().CameraRelease(prefix.c_str(), h.ButtonsWindow()), 1);
    ASSERT_TRUE(h.WaitFor([&] { return h.Received("Camera Event File Received").size() == 2; }));
    EXPECT_EQ(CameraState(0).releases, 2u);
}

// At exit the SDK's static state ends in the reverse order of its making, which for a
// host that loaded the driver before its first SDK call is before the driver's. An
// object the host left open must still be closed against a working SDK: any refused
// step would be logged.
TEST(CanonDriverExit, ObjectLeftOpenIsClosedWhileTheSdkIsStillThere) {
    // The threadsafe style runs the child as a fresh process of the test binary, which suits a
    // harness that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code gives the verdict: 3 when the error log has content, 4 when Create
    // fails, 5 when frames never arrive, 0 otherwise.
    EXPECT_EXIT(
        {
            // Kept in static storage that exit does not end; checked by the handler made
            // first, which runs last.
            static char log[512];
            std::atexit([] {
                // Handlers registered with atexit run in reverse order of registration, so this
                // one, registered before the harness exists, runs after the driver and SDK have
                // ended and sees everything they logged.
                std::FILE* file = std::fopen(log, "rb");
                const bool logged = file != nullptr && std::fgetc(file) != EOF;
                if (file != nullptr) std::fclose(file);
                // _Exit ends the process at once with the verdict as its exit code.
                std::_Exit(logged ? 3 : 0);
            });
            auto* h = new DriverHarness(DriverHarness::kSimulatorUntouched);
            std::snprintf(log, sizeof log, "%s/errors.log", h->DataFolder().c_str());
            if (h->Create() == nullptr) std::_Exit(4);
            h->Driver().CameraStartPreview();
            if (!h->WaitFor([] { return CameraState(0).framesDelivered >= 2; })) std::_Exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace drivertest
