/*
 * Connects a SANE device to a separately running camera program and turns the JPEG pictures that
 * program hands over into RGB scan data. Open checks that the program runs and claims the device
 * through a named semaphore that ProgramLeft later reads as the program's close signal. It then
 * creates the picture-ready semaphore, empties the hand-off folder and broadcasts that TWAIN
 * capture is on, and the destructor undoes these steps. Control and Parameters serve the options.
 * Start waits for a picture, asking the program to capture when requestCapture_ is set, and
 * decodes it into lines_. Read hands out those bytes until EndScan drops them, and cancelled_ is
 * checked between polls and reads.
 */
#include "scanlet/device.h"

#include "scanlet/handoff.h"

#include "shell/data_source.h"
#include "shell/host_messages.h"
#include "shell/startup.h"

#include "platform/broadcast.h"
#include "platform/sync.h"
#include "platform/window.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace scanlet {
namespace {

// Every option here holds a single SANE word, so each descriptor's size is one word.
constexpr SANE_Int kValueSize = sizeof(SANE_Word);

// Posts a registered message to the running program; the number of instances reached.
long TellProgram(const char* name) {
    DWORD recipients = BSM_APPLICATIONS;
    // Callers treat a result of zero or less as nobody having received the message.
    return BroadcastSystemMessageA(BSF_POSTMESSAGE, &recipients, RegisterWindowMessageA(name), 0,
                                   0);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "scanlet: %s\n", text.c_str());
}

// Builds a descriptor for a one-word option with no constraint; callers that need a word list or
// range set constraint_type and the pointer afterwards.
SANE_Option_Descriptor WordOption(const char* name, const char* title, const char* desc,
                                  SANE_Value_Type type, SANE_Unit unit, SANE_Int cap) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    d.size = kValueSize;
    d.cap = cap;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

// Flags are OR-ed in because Control zeroes info once and later steps may add to it; a null info
// is skipped.
void AddInfo(SANE_Int* info, SANE_Int flags) {
    if (info != nullptr) *info |= flags;
}

} // namespace

bool ProgramRunning() {
    // Only tests whether the camera program's single-instance mutex exists; the handle is closed
    // at once, so nothing is held.
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, kSingleInstanceName);
    if (running == nullptr) return false;
    CloseHandle(running);
    return true;
}

SANE_Status Device::Open(std::unique_ptr<Device>* device, WaitLimits limits) {
    if (!ProgramRunning()) return SANE_STATUS_INVAL;
    // Count 0, maximum 1: an existing semaphore means another Device, in this or another process,
    // already holds the program, so the extra handle is closed and the device reported busy.
    HANDLE closeSignal = CreateSemaphoreA(nullptr, 0, 1, kDataSourceSemaphore);
    if (closeSignal == nullptr) return SANE_STATUS_IO_ERROR;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(closeSignal);
        return SANE_STATUS_DEVICE_BUSY;
    }
    // Its existence is what HandOffPicture and BackendHolds take as a backend holding the device,
    // so it is created before the folder is cleared.
    HANDLE ready = CreateSemaphoreA(nullptr, 0, kMaxPendingNotifications, kPictureReady);
    if (ready == nullptr || HandOffFolder().empty()) {
        if (ready != nullptr) CloseHandle(ready);
        CloseHandle(closeSignal);
        return SANE_STATUS_IO_ERROR;
    }
    // Whatever waits there was handed to a client that is gone.
    ClearPictures();
    device->reset(new Device(closeSignal, ready, limits));
    // The Device owns both handles by now, so resetting it on failure closes them through the
    // destructor, which also disables TWAIN capture again.
    if (TellProgram(hostmsg::kEnableTwain) <= 0) {
        device->reset();
        return SANE_STATUS_IO_ERROR;
    }
    return SANE_STATUS_GOOD;
}

Device::Device(HANDLE closeSignal, HANDLE pictureReady, WaitLimits limits)
    : closeSignal_(closeSignal), pictureReady_(pictureReady), limits_(limits) {
    // The count option has an empty name and only SOFT_DETECT, so it can be read but never set;
    // Control refuses setting it too.
    options_[kOptionCount] = WordOption("", SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
                                        SANE_TYPE_INT, SANE_UNIT_NONE, SANE_CAP_SOFT_DETECT);
    options_[kOptionResolution] =
        WordOption(SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                   "The resolution of the camera's picture (72 dpi when the picture names none).",
                   SANE_TYPE_INT, SANE_UNIT_DPI, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
    // A SANE word list starts with its length, so resolutions_[1] is the one offered value; Start
    // overwrites it with each picture's dpi.
    options_[kOptionResolution].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    options_[kOptionResolution].constraint.word_list = resolutions_;
    options_[kOptionPreview] =
        WordOption(SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW, SANE_DESC_PREVIEW, SANE_TYPE_BOOL,
                   SANE_UNIT_NONE, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
    options_[kOptionPreviewSize] = WordOption(
        "preview-size", "Preview size", "The longest side of a preview picture, in pixels.",
        SANE_TYPE_INT, SANE_UNIT_PIXEL, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
    options_[kOptionPreviewSize].constraint_type = SANE_CONSTRAINT_RANGE;
    // The range points at a member, so it lives as long as this Device; Control clamps preview
    // sizes against the same bounds.
    options_[kOptionPreviewSize].constraint.range = &previewRange_;
    options_[kOptionRequestCapture] =
        WordOption("request-capture", "Request capture",
                   "Have the camera program take the picture when the scan starts; off: wait "
                   "for the picture taken with Capture to TWAIN (F4 or the panel's button).",
                   SANE_TYPE_BOOL, SANE_UNIT_NONE, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
}

Device::~Device() {
    EndScan();
    // Also after the semaphore was released: a program that only hid itself to the tray
    // keeps running and must not offer Capture to TWAIN to nobody.
    if (ProgramRunning()) TellProgram(hostmsg::kDisableTwain);
    // The ready semaphore goes before the folder is cleared: once it is closed, HandOffPicture
    // removes what it publishes itself, and anything published earlier is removed by ClearPictures
    // below.
    CloseHandle(pictureReady_);
    CloseHandle(closeSignal_);
    ClearPictures();
}

const SANE_Option_Descriptor* Device::Descriptor(SANE_Int option) const {
    // Any index outside the options, negative included, gives null, which Control uses as its
    // validity check.
    return option >= 0 && option < kOptionsTotal ? &options_[option] : nullptr;
}

// Example: with a 300 dpi picture, a request for 600 stores 300 and sets SANE_INFO_INEXACT, while
// a request for 300 adds no flag; RELOAD_PARAMS is never added here.
SANE_Status Device::SetResolution(SANE_Word value, SANE_Int* info) {
    // The picture has one resolution: any other request gets that one.
    if (value != resolutions_[1]) AddInfo(info, SANE_INFO_INEXACT);
    resolution_ = resolutions_[1];
    return SANE_STATUS_GOOD;
}

SANE_Status Device::Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
    // Cleared first so that only flags from this call reach the frontend.
    if (info != nullptr) *info = 0;
    if (Descriptor(option) == nullptr || value == nullptr) return SANE_STATUS_INVAL;
    SANE_Word* word = static_cast<SANE_Word*>(value);
    // Indexed by option number, so the order must follow the option indices; the count option has
    // no storage and is answered from kOptionsTotal.
    SANE_Word* const values[kOptionsTotal] = {nullptr, &resolution_, &preview_, &previewSize_,
                                              &requestCapture_};
    if (action == SANE_ACTION_GET_VALUE) {
        *word = option == kOptionCount ? kOptionsTotal : *values[option];
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == kOptionCount) return SANE_STATUS_INVAL;
    // Settings are frozen during a scan because Parameters and Read report the frame Start fixed.
    if (scanning_) return SANE_STATUS_DEVICE_BUSY;
    switch (option) {
    case kOptionResolution:
        return SetResolution(*word, info);
    case kOptionPreview:
    case kOptionRequestCapture:
        // Any word other than SANE_FALSE or SANE_TRUE is refused and the old value kept.
        if (*word != SANE_FALSE && *word != SANE_TRUE) return SANE_STATUS_INVAL;
        *values[option] = *word;
        break;
    case kOptionPreviewSize: {
        // Out-of-range sizes are clamped, not refused: with a range of, say, 64 to 4096, a request
        // of 5000 stores 4096 and reports INEXACT.
        const SANE_Word clamped = std::clamp(*word, previewRange_.min, previewRange_.max);
        if (clamped != *word) AddInfo(info, SANE_INFO_INEXACT);
        previewSize_ = clamped;
        break;
    }
    default:
        return SANE_STATUS_INVAL;
    }
    // Every accepted setting other than resolution asks the frontend to reload parameters, since
    // preview and its size change the frame size.
    AddInfo(info, SANE_INFO_RELOAD_PARAMS);
    return SANE_STATUS_GOOD;
}

Size Device::TargetSize(Size picture) const {
    return preview_ ? FitInto(picture, previewSize_) : picture;
}

SANE_Status Device::Parameters(SANE_Parameters* parameters) {
    if (parameters == nullptr) return SANE_STATUS_INVAL;
    // During a scan the size is the frame Start decoded, matching what Read delivers.
    Size size = frame_;
    if (!scanning_) {
        // The picture the next scan takes, else the last one.
        size = TargetSize(lastPicture_);
        // Reads the first waiting picture's header without claiming it; if none waits or the
        // header yields no size, the last picture's size stands.
        if (const auto head = PeekPicture(kHeaderBytes)) {
            if (const auto info = ReadJpegInfo(head->data(), head->size()))
                size = TargetSize({info->width, info->height});
        }
    }
    parameters->format = SANE_FRAME_RGB;
    parameters->last_frame = SANE_TRUE;
    parameters->depth = 8;
    parameters->pixels_per_line = size.width;
    // Three bytes per pixel with rows packed as BottomUpBgrToRgb produces them: a 1000-pixel-wide
    // frame gives 3000 bytes per line.
    parameters->bytes_per_line = size.width * 3;
    // -1 tells the frontend the line count is not known yet.
    parameters->lines = size.height > 0 ? size.height : -1;
    return SANE_STATUS_GOOD;
}

// Sticky: once the program is seen gone, every later call fails without checking again. The
// zero-timeout wait consumes the close signal's count, so only this flag remembers it.
bool Device::ProgramLeft() {
    if (programGone_) return true;
    if (WaitForSingleObject(closeSignal_, 0) == WAIT_OBJECT_0) {
        Complain("the camera program went away");
        programGone_ = true;
    } else if (!ProgramRunning()) {
        Complain("the camera program is no longer running");
        programGone_ = true;
    }
    return programGone_;
}

SANE_Status Device::WaitForPicture(std::vector<std::uint8_t>* jpeg) {
    std::string why;
    auto taken = TakePicture(&why);
    // None waits: the program takes one for us, as Capture to TWAIN does.
    if (!taken && why.empty() && requestCapture_ && TellProgram(hostmsg::kRequestTwain) <= 0 &&
        ProgramLeft())
        return SANE_STATUS_IO_ERROR;
    const auto deadline = std::chrono::steady_clock::now() + limits_.picture;
    // A non-empty why means a picture was claimed but could not be read, which ends the wait.
    while (!taken && why.empty()) {
        if (cancelled_.load()) return SANE_STATUS_CANCELLED;
        if (ProgramLeft()) return SANE_STATUS_IO_ERROR;
        if (std::chrono::steady_clock::now() > deadline) {
            Complain("no picture came from the camera program");
            return SANE_STATUS_IO_ERROR;
        }
        // The semaphore only shortens the sleep; the folder is rechecked after every wake or
        // timeout, so a missed or surplus count does no harm.
        WaitForSingleObject(pictureReady_, static_cast<DWORD>(limits_.poll.count()));
        taken = TakePicture(&why);
    }
    if (!taken) {
        Complain(why);
        return SANE_STATUS_IO_ERROR;
    }
    // A cancel that came while the picture was read: the picture is dropped.
    if (cancelled_.load()) return SANE_STATUS_CANCELLED;
    *jpeg = std::move(*taken);
    return SANE_STATUS_GOOD;
}

SANE_Status Device::Start() {
    if (scanning_) return SANE_STATUS_DEVICE_BUSY;
    cancelled_.store(false);
    if (ProgramLeft()) return SANE_STATUS_IO_ERROR;
    std::vector<std::uint8_t> jpeg;
    if (const SANE_Status status = WaitForPicture(&jpeg); status != SANE_STATUS_GOOD) return status;
    std::string why;
    // A bound of 0 makes ConvertPicture keep the full size.
    auto frame = ConvertPicture(jpeg, preview_ ? previewSize_ : 0, &why);
    if (!frame) {
        Complain(why);
        return SANE_STATUS_IO_ERROR;
    }
    // The full picture size is kept so Parameters can predict later frames; nothing here changes
    // if any step above fails.
    lastPicture_ = frame->picture;
    resolutions_[1] = frame->dpi;
    resolution_ = resolutions_[1];
    frame_ = frame->size;
    lines_ = std::move(frame->lines);
    readPos_ = 0;
    scanning_ = true;
    return SANE_STATUS_GOOD;
}

SANE_Status Device::Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    if (length == nullptr) return SANE_STATUS_INVAL;
    *length = 0;
    // Cancel is checked before the scanning state so a cancelled scan's data is dropped unread.
    if (cancelled_.load()) {
        EndScan();
        return SANE_STATUS_CANCELLED;
    }
    if (!scanning_) return SANE_STATUS_EOF;
    if (data == nullptr || maxLength < 0) return SANE_STATUS_INVAL;
    // EOF comes on the call after the last bytes went out, and that call also frees the frame.
    if (readPos_ == lines_.size()) {
        EndScan();
        return SANE_STATUS_EOF;
    }
    // Byte-based, not line-based: with 3000 bytes left and maxLength 2048, one call returns 2048,
    // the next 952, the third EOF; maxLength 0 returns GOOD with length 0.
    const std::size_t count =
        std::min(lines_.size() - readPos_, static_cast<std::size_t>(maxLength));
    std::memcpy(data, lines_.data() + readPos_, count);
    readPos_ += count;
    *length = static_cast<SANE_Int>(count);
    return SANE_STATUS_GOOD;
}

void Device::EndScan() {
    scanning_ = false;
    // Swapping with an empty vector releases the buffer's memory, which clear() would keep.
    std::vector<std::uint8_t>().swap(lines_);
    readPos_ = 0;
}

} // namespace scanlet
