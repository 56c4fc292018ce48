// The SANE entry points. SANE's loader looks them up under the backend's name
// (sane_scanlet_init ...). One device, listed while the camera program runs.
#include "scanlet/device.h"

#include <memory>
#include <string_view>

// Gives every entry point C linkage and default visibility, so SANE's loader finds the plain
// sane_scanlet_* names even when the library's other symbols are hidden.
#define SCANLET_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr SANE_Int kBuild = 1;
constexpr const char* kDeviceName = "capdeck";

// The fields are the name clients open, the vendor, the model and the type; kListed ends with
// nullptr because SANE device lists are null-terminated.
const SANE_Device kCamera = {kDeviceName, "Quorvel", "Lumetta Capture", "still camera"};
const SANE_Device* const kListed[] = {&kCamera, nullptr};
// Handed out while the camera program is not running: a list holding only the terminator, so
// clients see no devices.
const SANE_Device* const kNone[] = {nullptr};

// The one open device; its address is the handle a client holds. Released by close or
// exit only: nothing of it runs among the destructors at the process's end.
scanlet::Device* g_open = nullptr;

// Accepts only the handle of the device open right now. A handle kept after close, when g_open is
// null or a later device, yields nullptr, and each entry point then answers SANE_STATUS_INVAL
// instead of calling into a deleted device.
scanlet::Device* FromHandle(SANE_Handle handle) {
    return handle != nullptr && handle == g_open ? g_open : nullptr;
}

// Resetting g_open lets a later open succeed and makes a second close or exit do nothing, since
// deleting nullptr has no effect.
void CloseOpenDevice() {
    delete g_open;
    g_open = nullptr;
}

} // namespace

SCANLET_EXPORT SANE_Status sane_scanlet_init(SANE_Int* version, SANE_Auth_Callback) {
    // Major version SANE_CURRENT_MAJOR, minor 0, build kBuild.
    if (version != nullptr) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, kBuild);
    return SANE_STATUS_GOOD;
}

SCANLET_EXPORT void sane_scanlet_exit() {
    CloseOpenDevice();
}

SCANLET_EXPORT SANE_Status sane_scanlet_get_devices(const SANE_Device*** list, SANE_Bool) {
    // Checked on every call, so the list follows the program starting and stopping; the local-only
    // flag is ignored.
    if (list == nullptr) return SANE_STATUS_INVAL;
    *list = const_cast<const SANE_Device**>(scanlet::ProgramRunning() ? kListed : kNone);
    return SANE_STATUS_GOOD;
}

SCANLET_EXPORT SANE_Status sane_scanlet_open(SANE_String_Const name, SANE_Handle* handle) {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    *handle = nullptr;
    // A null or empty name picks the one device; any name other than "capdeck" is refused.
    if (name != nullptr && name[0] != '\0' && std::string_view(name) != kDeviceName)
        return SANE_STATUS_INVAL;
    // One open per process: a second open gets SANE_STATUS_DEVICE_BUSY without calling
    // Device::Open, which gives the same status when another scanning program holds the device.
    if (g_open != nullptr) return SANE_STATUS_DEVICE_BUSY;
    std::unique_ptr<scanlet::Device> device;
    const SANE_Status status = scanlet::Device::Open(&device);
    // Ownership moves from the unique_ptr to g_open only on success; on failure the unique_ptr
    // deletes whatever it holds.
    if (status == SANE_STATUS_GOOD) *handle = g_open = device.release();
    return status;
}

SCANLET_EXPORT void sane_scanlet_close(SANE_Handle handle) {
    if (FromHandle(handle) != nullptr) CloseOpenDevice();
}

SCANLET_EXPORT const SANE_Option_Descriptor* sane_scanlet_get_option_descriptor(SANE_Handle handle,
                                                                                SANE_Int option) {
    scanlet::Device* device = FromHandle(handle);
    return device != nullptr ? device->Descriptor(option) : nullptr;
}

SCANLET_EXPORT SANE_Status sane_scanlet_control_option(SANE_Handle handle, SANE_Int option,
                                                       SANE_Action action, void* value,
                                                       SANE_Int* info) {
    scanlet::Device* device = FromHandle(handle);
    return device != nullptr ? device->Control(option, action, value, info) : SANE_STATUS_INVAL;
}

SCANLET_EXPORT SANE_Status sane_scanlet_get_parameters(SANE_Handle handle,
                                                       SANE_Parameters* parameters) {
    scanlet::Device* device = FromHandle(handle);
    return device != nullptr ? device->Parameters(parameters) : SANE_STATUS_INVAL;
}

SCANLET_EXPORT SANE_Status sane_scanlet_start(SANE_Handle handle) {
    scanlet::Device* device = FromHandle(handle);
    return device != nullptr ? device->Start() : SANE_STATUS_INVAL;
}

SCANLET_EXPORT SANE_Status sane_scanlet_read(SANE_Handle handle, SANE_Byte* data,
                                             SANE_Int maxLength, SANE_Int* length) {
    scanlet::Device* device = FromHandle(handle);
    if (device == nullptr) {
        // Zeroed so a client that reads length even after an error sees no bytes.
        if (length != nullptr) *length = 0;
        return SANE_STATUS_INVAL;
    }
    return device->Read(data, maxLength, length);
}

// Called from signal handlers too: it only marks the request.
SCANLET_EXPORT void sane_scanlet_cancel(SANE_Handle handle) {
    if (scanlet::Device* device = FromHandle(handle)) device->Cancel();
}

SCANLET_EXPORT SANE_Status sane_scanlet_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
    if (FromHandle(handle) == nullptr) return SANE_STATUS_INVAL;
    // Only blocking reads exist: a request for blocking mode succeeds, non-blocking is refused.
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SCANLET_EXPORT SANE_Status sane_scanlet_get_select_fd(SANE_Handle, SANE_Int*) {
    // Without non-blocking mode there is no descriptor to offer.
    return SANE_STATUS_UNSUPPORTED;
}

SCANLET_EXPORT SANE_String_Const sane_scanlet_strstatus(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_GOOD:
        return "Success";
    case SANE_STATUS_CANCELLED:
        return "Operation was cancelled";
    case SANE_STATUS_DEVICE_BUSY:
        return "Device busy";
    case SANE_STATUS_EOF:
        return "End of file reached";
    case SANE_STATUS_IO_ERROR:
        return "Error during device I/O";
    default:
        return "Invalid argument";
    }
}
