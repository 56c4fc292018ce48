// Control entry points for tests and demos (prsdk_control.h).
#include "prsdk/prsdk_control.h"
#include "simulator.h"

// extern "C" keeps the names unmangled, and default visibility exports them even when the library
// hides its other symbols.
#define PRSDK_EXPORT extern "C" __attribute__((visibility("default")))

using prsim::Simulator;

PRSDK_EXPORT int PRSIM_Reset(void) {
    // Every control function here goes straight to Simulator::Instance(). The first use of
    // Instance() constructs the simulator, which loads the scenario named by the environment.
    return Simulator::Instance().Reset();
}

PRSDK_EXPORT int PRSIM_LoadScenario(const char* path) {
    // A null path is refused before the simulator is reached, so LastError keeps its previous
    // text.
    if (path == nullptr) return -1;
    // A file that cannot be read or parsed reaches LoadScenario as a failed result. The current
    // cameras then stay in place.
    return Simulator::Instance().LoadScenario(prsim::LoadScenarioFile(path));
}

PRSDK_EXPORT int PRSIM_LoadScenarioText(const char* text) {
    if (text == nullptr) return -1;
    // The scenario is parsed straight from the given text, with no file involved.
    return Simulator::Instance().LoadScenario(prsim::ParseScenario(text, {}));
}

PRSDK_EXPORT const char* PRSIM_LastError(void) {
    // The pointer refers to the simulator's own error string. A failed load or failed capture
    // overwrites it.
    return Simulator::Instance().LastError();
}

PRSDK_EXPORT uint32_t PRSIM_CameraCount(void) {
    return Simulator::Instance().CameraCount();
}

PRSDK_EXPORT int PRSIM_Unplug(uint32_t camera) {
    return Simulator::Instance().Unplug(camera);
}

PRSDK_EXPORT int PRSIM_Replug(uint32_t camera) {
    return Simulator::Instance().Replug(camera);
}

PRSDK_EXPORT int PRSIM_PressShutterButton(uint32_t camera) {
    // The shutter event carries parameter 0. Like any sent event, it reaches only connected
    // objects of a plugged camera.
    return Simulator::Instance().SendCameraEvent(camera, PR_EVENT_SHUTTER_BUTTON, 0);
}

PRSDK_EXPORT int PRSIM_TurnCamera(uint32_t camera, uint32_t angleCode) {
    // Angle codes above 3 are refused. Otherwise the angle property is set before the change event
    // is queued.
    return Simulator::Instance().TurnCamera(camera, angleCode);
}

PRSDK_EXPORT int PRSIM_ChangeSettingOnCamera(uint32_t camera, uint16_t property, uint32_t value) {
    return Simulator::Instance().ChangeSetting(camera, property, value);
}

PRSDK_EXPORT int PRSIM_SendEvent(uint32_t camera, uint16_t eventCode, uint32_t parameter) {
    return Simulator::Instance().SendCameraEvent(camera, eventCode, parameter);
}

PRSDK_EXPORT int PRSIM_FailNextCall(const char* functionName, PrError code) {
    // The false flag makes the fault one-shot: the next call of that function returns the code and
    // removes the fault.
    return Simulator::Instance().SetFault(functionName, code, false);
}

PRSDK_EXPORT int PRSIM_FailAlways(const char* functionName, PrError code) {
    // The true flag keeps the fault until it is cleared with code 0, PRSIM_ClearFailures or a
    // scenario load.
    return Simulator::Instance().SetFault(functionName, code, true);
}

PRSDK_EXPORT void PRSIM_ClearFailures(void) {
    Simulator::Instance().ClearFaults();
}

PRSDK_EXPORT void PRSIM_SetTransferDelay(uint32_t millisecondsPerBlock) {
    Simulator::Instance().SetTransferDelay(millisecondsPerBlock);
}

PRSDK_EXPORT void PRSIM_SetFrameInterval(uint32_t milliseconds) {
    Simulator::Instance().SetFrameInterval(milliseconds);
}

PRSDK_EXPORT void PRSIM_BreakFrames(PrsimFrameFault fault) {
    Simulator::Instance().SetFrameFault(fault);
}

PRSDK_EXPORT size_t PRSIM_GetLastCapture(void* buffer, size_t bufferSize) {
    return Simulator::Instance().GetLastCapture(buffer, bufferSize);
}

PRSDK_EXPORT int PRSIM_GetCameraState(uint32_t camera, PrsimCameraState* state) {
    return Simulator::Instance().GetCameraState(camera, state);
}

PRSDK_EXPORT int64_t PRSIM_GetPropertyValue(uint32_t camera, uint16_t property) {
    return Simulator::Instance().GetPropertyValue(camera, property);
}

PRSDK_EXPORT uint32_t PRSIM_ThreadCount(void) {
    return Simulator::Instance().ThreadCount();
}

PRSDK_EXPORT size_t PRSIM_GetCallHistory(char* buffer, size_t size) {
    return Simulator::Instance().GetCallHistory(buffer, size);
}

PRSDK_EXPORT void PRSIM_ClearCallHistory(void) {
    Simulator::Instance().ClearCallHistory();
}
