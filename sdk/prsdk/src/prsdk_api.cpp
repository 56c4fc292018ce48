// Vendor entry points of the library.
#include "prsdk/prsdk.h"
#include "simulator.h"

// The same export macro as the control entry points: unmangled C names visible outside the shared
// library.
#define PRSDK_EXPORT extern "C" __attribute__((visibility("default")))

using prsim::Simulator;

namespace {

// No exception may reach the C caller; running out of memory or threads is an error code.
template <typename Call> PrError Guarded(Call call) noexcept {
    // Exceptions such as std::bad_alloc, or std::system_error from starting a thread, become
    // PR_ERR_INTERNAL here. Because the template is noexcept, any exception that escaped would
    // call std::terminate.
    try {
        return call();
    } catch (...) {
        return PR_ERR_INTERNAL;
    }
}

// Runs one simulator call for a C entry point; after the library's end at process exit
// every call is refused as if the SDK had never started.
template <typename... Params, typename... Args>
PrError Forward(PrError (Simulator::*method)(Params...), Args... args) noexcept {
    // The simulator's destructor sets this flag at exit. Checking it first keeps late calls away
    // from the destroyed function-local static.
    if (Simulator::Ended()) return PR_ERR_NOT_INITIALIZED;
    // Params are deduced from the member pointer and Args from the call, so arguments such as the
    // literal true below convert at the call. The lambda captures by reference, which holds
    // because it runs before Forward returns.
    return Guarded([&] { return (Simulator::Instance().*method)(args...); });
}

} // namespace

PRSDK_EXPORT PrError PR_StartSDK(void) {
    return Forward(&Simulator::StartSdk);
}

PRSDK_EXPORT PrError PR_FinishSDK(void) {
    return Forward(&Simulator::FinishSdk);
}

PRSDK_EXPORT PrError PR_GetDeviceList(uint32_t* bufferSize, void* buffer) {
    // If buffer is null or *bufferSize is too small, the simulator stores the needed size and
    // returns PR_ERR_BUFFER_TOO_SMALL. A second call with a buffer that large then fills the list.
    return Forward(&Simulator::GetDeviceList, bufferSize, buffer);
}

PRSDK_EXPORT PrError PR_CreateCameraObject(const void* deviceEntry, PrCameraHandle* camera) {
    // The entry is matched to a camera by its device path. The path includes the scenario
    // generation, so an entry read before a scenario load finds no camera.
    return Forward(&Simulator::CreateCameraObject, deviceEntry, camera);
}

PRSDK_EXPORT PrError PR_ConnectCamera(PrCameraHandle camera) {
    return Forward(&Simulator::ConnectCamera, camera);
}

PRSDK_EXPORT PrError PR_InitiateReleaseControl(PrCameraHandle camera) {
    return Forward(&Simulator::InitiateReleaseControl, camera);
}

PRSDK_EXPORT PrError PR_SetEventCallBack(PrCameraHandle camera, PrContext context,
                                         PrEventFunction function) {
    // A null function stops the event thread and drops queued events. A non-null one starts the
    // thread if none runs.
    return Forward(&Simulator::SetEventCallBack, camera, context, function);
}

PRSDK_EXPORT PrError PR_TerminateReleaseControl(PrCameraHandle camera) {
    return Forward(&Simulator::TerminateReleaseControl, camera);
}

PRSDK_EXPORT PrError PR_DisconnectCamera(PrCameraHandle camera) {
    return Forward(&Simulator::DisconnectCamera, camera);
}

PRSDK_EXPORT PrError PR_DestroyCameraObject(PrCameraHandle camera) {
    return Forward(&Simulator::DestroyCameraObject, camera);
}

PRSDK_EXPORT PrError PR_RC_StartViewFinder(PrCameraHandle camera, PrContext context,
                                           PrViewFinderFunction function) {
    // Frames arrive on a separate thread at the scenario's frame interval until
    // PR_RC_TermViewFinder or the end of release control.
    return Forward(&Simulator::StartViewFinder, camera, context, function);
}

PRSDK_EXPORT PrError PR_RC_TermViewFinder(PrCameraHandle camera) {
    return Forward(&Simulator::TermViewFinder, camera);
}

PRSDK_EXPORT PrError PR_RC_DoAeAfAwb(PrCameraHandle camera, uint32_t what) {
    return Forward(&Simulator::DoAeAfAwb, camera, what);
}

PRSDK_EXPORT PrError PR_RC_Release(PrCameraHandle camera) {
    // Returns after both ready events have been delivered, unless it is called from inside the
    // event callback itself.
    return Forward(&Simulator::Release, camera);
}

PRSDK_EXPORT PrError PR_RC_GetReleasedData(PrCameraHandle camera, PrObjectHandle object,
                                           uint16_t eventCode, uint32_t transferSize,
                                           PrContext context, PrReleasedDataFunction function) {
    // The start record, every data block and the end record all run on the calling thread before
    // this returns.
    return Forward(&Simulator::GetReleasedData, camera, object, eventCode, transferSize, context,
                   function);
}

PRSDK_EXPORT PrError PR_RC_FocusLock(PrCameraHandle camera) {
    // Lock and unlock share one simulator method. The bool picks the new state and the function
    // name used for faults and the call history.
    return Forward(&Simulator::SetFocusLock, camera, true);
}

PRSDK_EXPORT PrError PR_RC_FocusUnlock(PrCameraHandle camera) {
    return Forward(&Simulator::SetFocusLock, camera, false);
}

PRSDK_EXPORT PrError PR_GetDevicePropDesc(PrCameraHandle camera, uint16_t propertyCode,
                                          uint32_t* bufferSize, void* buffer) {
    // Same size protocol as PR_GetDeviceList: too small or null gives the needed size and
    // PR_ERR_BUFFER_TOO_SMALL.
    return Forward(&Simulator::GetDevicePropDesc, camera, propertyCode, bufferSize, buffer);
}

PRSDK_EXPORT PrError PR_SetDevicePropValue(PrCameraHandle camera, uint16_t propertyCode,
                                           uint32_t size, const void* value) {
    // The value must be 1 or 2 bytes, read little-endian, and is checked against the property's
    // description before it is stored.
    return Forward(&Simulator::SetDevicePropValue, camera, propertyCode, size, value);
}
