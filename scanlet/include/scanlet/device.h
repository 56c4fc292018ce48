// The one device of the backend: the running program's camera, held by one scanning
// program at a time. Holding it creates the semaphore the program releases when it goes
// away and tells the program that capture for the data source is possible; a scan takes
// the next picture the button panel hands over: one taken with Capture to TWAIN (F4 or
// the panel's button) or, when none waits and the option is on, one the program is asked
// to take.
#pragma once

#include "scanlet/picture.h"

#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/types.h"

namespace scanlet {

enum Option : SANE_Int {
    kOptionCount = 0,
    kOptionResolution,
    kOptionPreview,
    kOptionPreviewSize,
    kOptionRequestCapture,
    kOptionsTotal
};

inline constexpr SANE_Int kPreviewSizeDefault = 640;
inline constexpr SANE_Int kPreviewSizeMin = 32;
inline constexpr SANE_Int kPreviewSizeMax = 4096;

// How long a scan waits for a picture and how often it looks at the program meanwhile.
struct WaitLimits {
    std::chrono::milliseconds picture{120000};
    std::chrono::milliseconds poll{100};
};

// True while the program runs (its single-instance mutex exists).
bool ProgramRunning();

class Device {
public:
    // SANE_STATUS_INVAL when the program does not run, SANE_STATUS_DEVICE_BUSY when
    // another scanning program holds the device.
    static SANE_Status Open(std::unique_ptr<Device>* device, WaitLimits limits = {});
    // Tells the program the device is free and releases what Open made.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const SANE_Option_Descriptor* Descriptor(SANE_Int option) const;
    SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
    // Exact from Start to the end of the frame; before, an estimate from the picture
    // waiting or the last one (lines -1 when nothing is known yet).
    SANE_Status Parameters(SANE_Parameters* parameters);
    SANE_Status Start();
    SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    // Safe from a signal handler: only marks the request; the scan in progress ends
    // with SANE_STATUS_CANCELLED at its next step.
    void Cancel() { cancelled_.store(true); }

private:
    Device(HANDLE closeSignal, HANDLE pictureReady, WaitLimits limits);
    SANE_Status WaitForPicture(std::vector<std::uint8_t>* jpeg);
    bool ProgramLeft();
    void EndScan();
    Size TargetSize(Size picture) const;
    SANE_Status SetResolution(SANE_Word value, SANE_Int* info);

    HANDLE closeSignal_;
    HANDLE pictureReady_;
    WaitLimits limits_;
    std::atomic<bool> cancelled_{false};
    bool programGone_ = false;
    bool scanning_ = false;
    std::vector<std::uint8_t> lines_;
    std::size_t readPos_ = 0;
    Size frame_;       // of the scan in progress or the last one
    Size lastPicture_; // full size of the last picture
    SANE_Word resolutions_[2] = {1, kDefaultDpi};
    SANE_Word resolution_ = kDefaultDpi;
    SANE_Bool preview_ = SANE_FALSE;
    SANE_Word previewSize_ = kPreviewSizeDefault;
    SANE_Bool requestCapture_ = SANE_TRUE;
    SANE_Range previewRange_ = {kPreviewSizeMin, kPreviewSizeMax, 1};
    SANE_Option_Descriptor options_[kOptionsTotal];
};

} // namespace scanlet
