/*
 * Drives a camera through libgphoto2: it finds cameras (network entries from lmdhost.ini, then USB
 * autodetection), opens the chosen one, and runs every libgphoto2 call on a camera thread through
 * Call or Post with its Session. Between queued commands that thread polls live-view frames, fits
 * them and hands them to the preview pipeline. Release queues a capture that downloads the picture
 * block by block into a numbered file. It reports progress and the outcome by driver messages and
 * deletes the picture from the card unless KeepOnCard is set. A lost connection sets lost_, stops
 * live view and tells the host's top-level window once; later calls then refuse early.
 */
#include "gp_camera.h"

#include "gp_frame.h"
#include "lensport/capture_naming.h"
#include "lensport/log.h"
#include "lensport/value_list.h"
#include "platform/dialogs.h"
#include "platform/profile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace gphoto {
namespace {

using lensport::DriverMessage;

// Model name given to network entries; ListName and the busy check recognise network cameras by
// it.
constexpr const char* kNetworkModel = "PTP/IP Camera";
// Network cameras come from the keys Camera1 to Camera9 of the Network section.
constexpr int kMaxNetworkCameras = 9;
constexpr WPARAM kFileReceivedWParam = 32;
// One more than kMaxPrefix, so a strnlen result equal to it marks a prefix that is too long.
constexpr std::size_t kPathBuffer = lensport::kMaxPrefix + 1;
constexpr int kOpenLogCode = 1;
constexpr int kReleaseLogCode = 8;
constexpr int kTransferLogCode = 10;

struct FileFree {
    void operator()(CameraFile* f) const { gp_file_unref(f); }
};
using File = std::unique_ptr<CameraFile, FileFree>;

// Yields an empty File when gp_file_new fails, so callers test the result against nullptr.
File NewFile() {
    CameraFile* file = nullptr;
    return File(gp_file_new(&file) >= GP_OK ? file : nullptr);
}

// The desktop's file manager or another program holds a USB camera; a network camera
// serving another host refuses the connection, which libgphoto2 reports as a general
// error (one that can't be reached at all gives an I/O error).
bool IsHeldElsewhere(int result, bool network) {
    return result == GP_ERROR_IO_USB_CLAIM || result == GP_ERROR_IO_LOCK ||
           (network && result == GP_ERROR);
}

// Entries lacking a model or a port are skipped. A negative autodetect result runs no loop and
// gives an empty list.
std::vector<FoundCamera> DetectUsbCameras() {
    std::vector<FoundCamera> found;
    GPContext* context = gp_context_new();
    CameraList* list = nullptr;
    if (gp_list_new(&list) >= GP_OK) {
        const int count = gp_camera_autodetect(list, context);
        for (int i = 0; i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            gp_list_get_name(list, i, &model);
            gp_list_get_value(list, i, &port);
            if (model != nullptr && port != nullptr) found.push_back({model, port});
        }
        gp_list_free(list);
    }
    gp_context_unref(context);
    return found;
}

// libgphoto2 reports a broken connection in a transfer as a general error: whether the
// camera is gone shows when it is asked something small.
bool Answers(Session& session) {
    // A closed session counts as not answering.
    if (!session.IsOpen()) return false;
    CameraStorageInformation* storages = nullptr;
    int count = 0;
    const int result =
        gp_camera_get_storageinfo(session.Handle(), &storages, &count, session.Context());
    // The storage array is freed whatever the result.
    std::free(storages);
    return result >= GP_OK;
}

} // namespace

std::string FoundCamera::ListName() const {
    // A network entry shows the port after its first colon, so "ptpip:cam1" becomes "Network
    // camera cam1". USB entries show the model.
    return model == kNetworkModel ? "Network camera " + port.substr(port.find(':') + 1) : model;
}

// Keeps the folder of iniPath, with either slash, and names lmdhost.ini in it. For example,
// "a/b/Capdeck.ini" gives "a/b/lmdhost.ini", and a bare name gives "lmdhost.ini".
std::string LmdhostIniBeside(const std::string& iniPath) {
    const std::size_t slash = iniPath.find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : iniPath.substr(0, slash + 1)) +
           "lmdhost.ini";
}

// Network entries come first, then USB cameras; LoadCameraIndex and the backend's ids index this
// order. Missing keys read as empty and are skipped, as is any value not starting with "ptpip:".
std::vector<FoundCamera> FindCameras(const std::string& lmdhostIni) {
    std::vector<FoundCamera> found;
    for (int i = 1; i <= kMaxNetworkCameras; ++i) {
        char port[256] = {};
        const std::string key = "Camera" + std::to_string(i);
        GetPrivateProfileStringA("Network", key.c_str(), "", port, sizeof port, lmdhostIni.c_str());
        if (std::string_view(port).starts_with("ptpip:")) found.push_back({kNetworkModel, port});
    }
    for (auto& usb : DetectUsbCameras())
        found.push_back(std::move(usb));
    return found;
}

GphotoCamera::GphotoCamera(int loadCamera, const char* iniPath)
    : CameraModuleBase(loadCamera, iniPath) {
    Build();
}

// Each failing step returns early with opened_ still false, and every later call then refuses.
void GphotoCamera::Build() {
    if (!lensport::LoadFaceDetectionLibraries(IniPath())) return;
    if (!lensport::RegisterDriverMessages()) {
        MessageBoxA(nullptr, "API Error", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    const std::string lmdhostIni = LmdhostIniBeside(IniPath());
    keepOnCard_ = GetPrivateProfileIntA("Capture", "KeepOnCard", 0, lmdhostIni.c_str()) != 0;
    const std::vector<FoundCamera> cameras = FindCameras(lmdhostIni);
    if (cameras.empty()) {
        lensport::LogErrorCode(kOpenLogCode, static_cast<unsigned>(GP_ERROR_MODEL_NOT_FOUND), true);
        return;
    }
    const int wanted = LoadCameraIndex();
    // A negative or out-of-range index falls back to the first camera.
    chosen_ = cameras[wanted >= 0 && static_cast<std::size_t>(wanted) < cameras.size()
                          ? static_cast<std::size_t>(wanted)
                          : 0];
    // The thread starts with the frame poller before Open runs on it. GP_ERROR is passed to Call
    // as its fallback result.
    thread_.Start([this](Session& s) { PollFrame(s); });
    const int result =
        thread_.Call([this](Session& s) { return s.Open(chosen_.model, chosen_.port); }, GP_ERROR);
    if (result < GP_OK) {
        ReportOpenFailure(result);
        return;
    }
    opened_ = true;
}

void GphotoCamera::ReportOpenFailure(int result) {
    lensport::LogErrorCode(kOpenLogCode, static_cast<unsigned>(result), true);
    // Every failure is logged. The busy dialog appears only for a claimed or locked USB port, or
    // for a general error on a network camera.
    if (IsHeldElsewhere(result, chosen_.model == kNetworkModel)) {
        MessageBoxA(nullptr,
                    "The camera is in use by another program, often the desktop's file manager "
                    "or photo import (or, for a network camera, another computer). Close that "
                    "program or unmount the camera in the file manager, then open the camera "
                    "again.",
                    "Camera busy", MB_OK | MB_ICONWARNING);
    }
}

// The camera thread, which feeds preview_ from PollFrame, is stopped before preview_ is.
GphotoCamera::~GphotoCamera() {
    StopPreview();
    SetRunning(false);
    thread_.Stop(); // a capture in flight runs to its end first
    preview_.Stop();
    detectorImages_.Release();
}

// A second attach closes the camera and stops the pipeline first, then restarts it for the new
// window. The result is always true.
bool GphotoCamera::AttachWindow(HWND window) {
    if (windowAttached_) {
        Close();
        preview_.Stop();
    }
    SetModuleWindow(window);
    windowAttached_ = true;
    detectorImages_.Create();
    SetRunning(true);
    preview_.Start();
    return true;
}

bool GphotoCamera::Close() {
    StopPreview();
    SetRunning(false);
    return true;
}

// Only sets the live-view flag; frames then arrive through PollFrame.
bool GphotoCamera::StartPreview() {
    if (!opened_ || lost_) return false;
    thread_.SetLiveView(true);
    return true;
}

bool GphotoCamera::StopPreview() {
    if (!windowAttached_ || !opened_) return false;
    thread_.SetLiveView(false);
    return true;
}

// One live-view frame: polled on the camera thread between queued commands.
void GphotoCamera::PollFrame(Session& session) {
    // Without a file or an open session, the poll counts as GP_ERROR_IO_INIT and goes through the
    // lost check.
    File file = NewFile();
    const int result =
        file != nullptr && session.IsOpen()
            ? gp_camera_capture_preview(session.Handle(), file.get(), session.Context())
            : GP_ERROR_IO_INIT;
    if (result < GP_OK) {
        // A camera without live view, or one that refuses it now, just stops it.
        if (IsConnectionLost(result) || !Answers(session))
            CameraLost();
        else
            thread_.SetLiveView(false);
        return;
    }
    const char* data = nullptr;
    unsigned long size = 0;
    // A frame whose data can't be read is skipped.
    if (gp_file_get_data_and_size(file.get(), &data, &size) < GP_OK) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    const std::vector<std::uint8_t> fitted = FitPreviewFrame(bytes, size);
    if (!fitted.empty()) preview_.DeliverFrame(fitted.data(), fitted.size());
}

// Told once: the live view stops and the host's top-level window hears of it.
void GphotoCamera::CameraLost() {
    thread_.SetLiveView(false);
    // Live view stops on every call, but only the first call posts the message.
    if (lost_.exchange(true)) return;
    lensport::PostDriverMessage(lensport::TopLevelAncestor(HostParent()),
                                DriverMessage::GoingToShutdown, 1, 0);
}

// Reports state only, without asking the camera.
bool GphotoCamera::Update() {
    return opened_ && !lost_;
}

bool GphotoCamera::Probe() {
    if (!opened_ || lost_) return false;
    // Asks on the camera thread; false is passed as the fallback.
    return thread_.Call([](Session& s) { return Answers(s); }, false);
}

std::uint8_t GphotoCamera::SetApplicationParameter(const char* name, std::intptr_t value) {
    // PreviewType is answered with 1 without touching the settings. Other names go to the preview
    // settings, and their result is returned.
    if (!opened_ || name == nullptr) return 0;
    // The viewfinder output is the camera's own; there is nothing to choose here.
    if (std::string_view(name) == "PreviewType") return 1;
    return Settings().Apply(name, value);
}

std::int32_t GphotoCamera::GetParameter(const char*, std::int32_t defaultValue) {
    // The name is ignored: the default while opened, 0 otherwise.
    return opened_ ? defaultValue : 0;
}

bool GphotoCamera::SetParameter(const char* name, std::intptr_t value) {
    if (!opened_ || name == nullptr) return false;
    const std::string key = name;
    return thread_.Call([&](Session& s) { return parameters_.SetPosition(s, key, value); }, false);
}

bool GphotoCamera::SetParameterDirect(const char* name, const char* text) {
    if (!opened_ || name == nullptr) return false;
    const std::string key = name;
    return thread_.Call([&](Session& s) { return parameters_.SetText(s, key, text); }, false);
}

std::int32_t GphotoCamera::EnumParameterValues(const char* name, const char* listFile,
                                               const char* section) {
    // Not opened gives -1 and a null argument gives 0. The Camera list is built here without the
    // camera thread.
    if (!opened_) return -1;
    if (name == nullptr || listFile == nullptr || section == nullptr) return 0;
    if (std::string_view(name) == "Camera") return EnumerateCameras(listFile, section);
    const std::string key = name;
    return thread_.Call(
        [&](Session& s) { return parameters_.Enumerate(s, key, listFile, section); }, 0);
}

// No list is written when no camera is found. The camera at LoadCameraIndex is also written as
// ActiveCamera/LoadCameraName, separately from the list's own write.
std::int32_t GphotoCamera::EnumerateCameras(const char* listFile, const char* section) {
    const std::vector<FoundCamera> cameras = FindCameras(LmdhostIniBeside(IniPath()));
    if (cameras.empty()) return 0;
    lensport::ValueListWriter list(listFile, section);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const std::string shown = cameras[i].ListName();
        const std::string listName = lensport::CameraListName(shown);
        list.AddItem(listName, shown);
        if (static_cast<int>(i) == LoadCameraIndex())
            WritePrivateProfileStringA("ActiveCamera", "LoadCameraName", listName.c_str(),
                                       listFile);
    }
    list.WriteCommaText();
    return list.Count();
}

// ---- Taking pictures -----------------------------------------------------------------------

std::int32_t GphotoCamera::Release(const char* prefix, HWND notify) {
    // The exchange lets only one capture be queued at a time. capturing_ is cleared by EndCapture,
    // or below when Post fails.
    if (!opened_ || lost_) return 0;
    if (capturing_.exchange(true)) return 0;
    const std::size_t length = prefix != nullptr ? strnlen(prefix, kPathBuffer) : 0;
    const bool tooLong = length >= kPathBuffer;
    // A too-long prefix becomes empty, and its flag makes RunCapture skip the download with
    // ENAMETOOLONG.
    const std::string kept(prefix != nullptr && !tooLong ? prefix : "", tooLong ? 0 : length);
    // The return of 1 means only that the capture is queued; its outcome comes later as a message.
    if (thread_.Post(
            [this, kept, tooLong, notify](Session& s) { RunCapture(s, kept, tooLong, notify); }))
        return 1;
    capturing_ = false;
    return 0;
}

void GphotoCamera::EndCapture(HWND window, DriverMessage message, WPARAM wParam, LPARAM lParam) {
    // Cleared before posting, so a Release made in answer to the message is accepted.
    capturing_ = false;
    lensport::PostDriverMessage(window, message, wParam, lParam);
}

void GphotoCamera::RunCapture(Session& session, const std::string& prefix, bool prefixTooLong,
                              HWND notify) {
    CameraFilePath path{};
    const int result = session.IsOpen() ? gp_camera_capture(session.Handle(), GP_CAPTURE_IMAGE,
                                                            &path, session.Context())
                                        : GP_ERROR_IO_INIT;
    if (result < GP_OK) {
        lensport::LogErrorCode(kReleaseLogCode, static_cast<unsigned>(result));
        // The caller hears of the failed release as of a camera going away; the camera
        // takes further commands only if it still answers.
        if (IsConnectionLost(result) || !Answers(session)) {
            // Set directly, so a later CameraLost posts no second shutdown message.
            lost_ = true;
            thread_.SetLiveView(false);
        }
        EndCapture(lensport::TopLevelAncestor(HostParent()), DriverMessage::GoingToShutdown, 1, 0);
        return;
    }
    // The number is taken even when the download fails, and it is sent as the lParam of
    // FileReceived.
    const std::int32_t n = lensport::NextCaptureNumber();
    int failure = prefixTooLong ? ENAMETOOLONG : 0;
    const bool stored =
        !prefixTooLong &&
        Download(session, path, lensport::CaptureFileName(prefix, n, false), notify, &failure);
    if (stored && !keepOnCard_) {
        // Only a picture that is whole on the disk leaves the card.
        gp_camera_file_delete(session.Handle(), path.folder, path.name, session.Context());
    }
    if (!stored) lensport::LogErrorCode(kTransferLogCode, static_cast<unsigned>(failure));
    // Only a negative failure, a libgphoto2 result, can mean a lost camera; file-system errors are
    // positive.
    const bool gone = failure < 0 && (IsConnectionLost(failure) || !Answers(session));
    EndCapture(notify, DriverMessage::FileReceived, kFileReceivedWParam, n);
    // FileReceived is posted before any shutdown message.
    if (gone) CameraLost();
}

// The picture into its numbered file, complete or not at all, written block by block as
// libgphoto2 receives it; each block tells the caller how far the transfer is. failure:
// the libgphoto2 result or the file system's error.
bool GphotoCamera::Download(Session& session, const CameraFilePath& path, const std::string& name,
                            HWND notify, int* failure) {
    CameraFileInfo info{};
    int result =
        gp_camera_file_get_info(session.Handle(), path.folder, path.name, &info, session.Context());
    const std::uint64_t size =
        result >= GP_OK && (info.file.fields & GP_FILE_INFO_SIZE) != 0 ? info.file.size : 0;
    if (!output_.Begin(name, size)) {
        *failure = output_.Error();
        return false;
    }
    // Handed to libgphoto2 as handler data and given back to WriteBlock for each block.
    Transfer transfer{this, notify, size};
    CameraFileHandler handler{};
    handler.write = &GphotoCamera::WriteBlock;
    CameraFile* raw = nullptr;
    result = gp_file_new_from_handler(&raw, &handler, &transfer);
    const File file(result >= GP_OK ? raw : nullptr);
    if (file != nullptr)
        result = gp_camera_file_get(session.Handle(), path.folder, path.name, GP_FILE_TYPE_NORMAL,
                                    file.get(), session.Context());
    if (!output_.Finish(result >= GP_OK)) {
        *failure = result < GP_OK ? result : (output_.Error() != 0 ? output_.Error() : EIO);
        return false;
    }
    return true;
}

int GphotoCamera::WriteBlock(void* data, unsigned char* block, std::uint64_t* length) {
    auto* transfer = static_cast<Transfer*>(data);
    const std::uint64_t offset = transfer->written;
    transfer->written += *length;
    // Percent is clamped to 100; for example, 500 of 2000 bytes gives 25. A message goes out only
    // when the value changes.
    const int percent = transfer->size > 0 ? static_cast<int>(std::min<std::uint64_t>(
                                                 100, transfer->written * 100 / transfer->size))
                                           : 0;
    // libgphoto2 hands the picture over in packet-sized blocks: they are gathered and
    // written behind while the next ones come in and the caller's window hears of the
    // progress.
    transfer->owner->output_.WriteStaged(offset, block, static_cast<std::size_t>(*length));
    if (percent != transfer->percent) {
        transfer->percent = percent;
        lensport::SendDriverMessage(transfer->notify, DriverMessage::ProgressStatus,
                                    static_cast<WPARAM>(percent), 0);
    }
    // Every block reports success to libgphoto2.
    return GP_OK;
}

} // namespace gphoto
