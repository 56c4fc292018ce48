// Taking a picture on the caller's thread: the live view pauses, the camera shoots and
// stores the picture, the newest picture comes over into the numbered file while the
// caller's window hears the progress, and the camera's copy is erased.
//
// The camera's copy is the only other one, so it is erased only after the file took its
// name complete: the transfer goes into a temporary file that is renamed when the camera
// delivered every byte and all of it was written. A capture that could not be stored
// leaves the picture in the camera and no file under its name, answers 0 and is logged
// as "ErrorCode10:0x%08X" with the library's status or the file system's error.
#include "lensport/capture_naming.h"
#include "lensport/log.h"
#include "lensport/messages.h"
#include "olympus_camera.h"
#include "ryedll/ryedll.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace olympus {
namespace {

constexpr WPARAM kFileReceivedWParam = 32;
constexpr int kTransferLogCode = 10;
constexpr std::size_t kWritePiece = 1u << 20;

} // namespace

std::int32_t OlympusCamera::Release(const char* prefix, HWND notify) {
    const std::int32_t n = lensport::NextCaptureNumber();
    const std::string path = lensport::CaptureFileName(prefix != nullptr ? prefix : "", n, false);
    notify_ = notify;
    const int index = index_.load();
    if (index == -1) return -1;
    // The file is made while the live view may still be in a frame call, not after the
    // pause waited for that call; the camera shoots either way.
    lensport::CaptureFile output;
    int failure = OpenPictureFile(path, &output);
    bool stored = false;
    {
        PausedLiveView paused(gate_);
        Capture(index, 0, 0, 0);
        if (failure == 0) stored = DownloadNewest(&output, &failure);
    }
    if (!stored) {
        lensport::LogErrorCode(kTransferLogCode, static_cast<unsigned>(failure));
        return 0;
    }
    lensport::PostDriverMessage(notify, lensport::DriverMessage::FileReceived, kFileReceivedWParam,
                                n);
    return 1;
}

// 0, or why the file for path can't be made.
int OlympusCamera::OpenPictureFile(const std::string& path, lensport::CaptureFile* output) {
    // The file path buffer holds 260 characters with the terminating zero.
    if (path.size() > lensport::kMaxPrefix) return ENAMETOOLONG;
    return output->Begin(path, 0) ? 0 : output->Error();
}

// The newest picture into the open output; erased from the camera only once the file
// holds it.
bool OlympusCamera::DownloadNewest(lensport::CaptureFile* output, int* failure) {
    const int index = index_.load();
    SetPropCurrentPicture(index, GetPropPicCount(index));
    const int size = GetPropPicSize(index);
    if (size <= 0) {
        *failure = size;
        return false;
    }
    // The buffer stays between captures: a new one of the picture's size would be faulted
    // in and cleared on every capture. What the library never reported as delivered is
    // zeros in the file, as in a freshly cleared buffer.
    if (downloadBuffer_.size() < static_cast<std::size_t>(size))
        downloadBuffer_.resize(static_cast<std::size_t>(size));
    downloadSize_ = static_cast<std::uint32_t>(size);
    download_ = Download{output, downloadBuffer_.data(), 0};
    const int status =
        GetPicture(index, size, downloadBuffer_.data(), &OlympusCamera::OnProgress, this);
    if (status == RYE_OK) download_.Complete(static_cast<std::size_t>(size));
    download_ = Download{};
    if (!output->Finish(status == RYE_OK)) {
        *failure = status != RYE_OK ? status : (output->Error() != 0 ? output->Error() : EIO);
        return false;
    }
    ErasePicture(index);
    return true;
}

// The library fills the buffer in order and reports how much of it is in place: that part
// goes to the file (on the file's writer thread) while the rest is still coming, in pieces
// of at least a megabyte. The buffer outlives the transfer; Finish waits for the writes.
int OlympusCamera::OnProgress(int, const std::uint32_t* counters, void* context) {
    if (counters == nullptr || context == nullptr) return 0;
    auto* camera = static_cast<OlympusCamera*>(context);
    Download& download = camera->download_;
    download.reported =
        std::max(download.reported, std::min<std::size_t>(counters[0], camera->downloadSize_));
    if (download.reported >= download.written + kWritePiece) download.WriteUpTo(download.reported);
    camera->ReportProgress(counters[0], counters[1]);
    return 0;
}

// The rest of the picture; what the library did not report is cleared first (the buffer
// holds an older picture there).
void OlympusCamera::Download::Complete(std::size_t size) {
    if (file == nullptr) return;
    if (reported < size) std::fill(buffer + reported, buffer + size, std::uint8_t{0});
    WriteUpTo(size);
}

void OlympusCamera::Download::WriteUpTo(std::size_t end) {
    if (file == nullptr || end <= written) return;
    file->WriteBehind(written, buffer + written, end - written);
    written = end;
}

// The library reports every 64 KiB block; the window hears only of a new percentage (a
// 20 MB picture would otherwise cost over 300 round trips to its thread for 100 steps).
void OlympusCamera::ReportProgress(std::uint32_t done, std::uint32_t total) {
    const std::uint32_t size = downloadSize_.load();
    if (done == total || size == 0) return;
    const auto percent = static_cast<int>(static_cast<double>(done) * 100.0 / size);
    if (percent == download_.percentSent) return;
    download_.percentSent = percent;
    lensport::SendDriverMessage(notify_.load(), lensport::DriverMessage::ProgressStatus,
                                static_cast<WPARAM>(percent), 0);
}

} // namespace olympus
