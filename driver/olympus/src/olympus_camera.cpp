#include "olympus_camera.h"

#include "lensport/log.h"
#include "lensport/messages.h"
#include "platform/gdi.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "ryedll/ryedll.h"

#include <new>
#include <string_view>

namespace olympus {
namespace {
std::atomic<OlympusCamera*> g_current{nullptr};

} // namespace

OlympusCamera* OlympusCamera::Current() {
    return g_current.load();
}

OlympusCamera::OlympusCamera(int loadCamera, const char* iniPath)
    : CameraModuleBase(loadCamera, iniPath) {
    Shared().descriptionImported = false;
    Build();
    g_current = this;
}

// Without the detector's libraries the object stays without a camera, as in every build.
void OlympusCamera::Build() {
    if (!lensport::LoadFaceDetectionLibraries(IniPath())) return;
    lensport::RegisterDriverMessages();
    const int count = GetPropCameraCount();
    if (count <= 0) {
        index_ = -1;
        lensport::LogErrorCode(1, 1, true);
        return;
    }
    const int wanted = LoadCameraIndex();
    index_ = wanted >= 0 && wanted < count ? wanted : 0;
    // A camera that does not answer now keeps its index: the online check finds it later.
    if (Connect(index_) != RYE_OK) lensport::LogErrorCode(1, 1, true);
}

OlympusCamera::~OlympusCamera() {
    OlympusCamera* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    Close();
    if (CheckOnline()) DisConnect(index_);
    parameters_.Clear();
    Shared().descriptionImported = false;
    smallImages_.Release();
    largeImages_.Release();
}

bool OlympusCamera::CheckOnline() {
    const int index = index_.load();
    if (index < 0) return false;
    PausedLiveView paused(gate_);
    return Connect(index) == RYE_OK;
}

bool OlympusCamera::AttachWindow(HWND window) {
    if (windowAttached_) Close();
    SetModuleWindow(window);
    windowAttached_ = true;
    if (!gate_.Open()) return false;
    wake_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    smallImages_.Create();
    largeImages_.Create();
    SetRunning(true);
    thread_ =
        CreateThread(nullptr, 0, &OlympusCamera::LiveViewMain, this, CREATE_SUSPENDED, nullptr);
    if (thread_ == nullptr) {
        SetRunning(false);
        return false;
    }
    SetThreadPriority(thread_, THREAD_PRIORITY_IDLE);
    gate_.SetLiveViewThread(thread_);
    ResumeThread(thread_);
    return true;
}

bool OlympusCamera::Close() {
    if (!windowAttached_) return true;
    SetRunning(false);
    gate_.Resume();
    if (wake_ != nullptr) SetEvent(wake_);
    if (thread_ != nullptr) {
        WaitForSingleObject(thread_, INFINITE);
        gate_.SetLiveViewThread(nullptr);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    gate_.Close();
    if (wake_ != nullptr) CloseHandle(wake_);
    wake_ = nullptr;
    HWND window = ModuleWindow();
    InvalidateRect(window, nullptr, TRUE);
    SetModuleWindow(nullptr);
    windowAttached_ = false;
    return true;
}

DWORD OlympusCamera::LiveViewMain(void* self) {
    static_cast<OlympusCamera*>(self)->RunLiveView();
    return 0;
}

// The thread's own online check takes a frame's turn: a pause and resume of its own
// would end a pause another thread holds.
bool OlympusCamera::FirstOnlineCheck() {
    while (Running()) {
        if (!gate_.BeginFrame()) continue;
        const bool online = index_.load() >= 0 && Connect(index_) == RYE_OK;
        gate_.EndFrame();
        return online;
    }
    return false;
}

void OlympusCamera::RunLiveView() {
    if (!FirstOnlineCheck()) return;
    int failures = 0;
    std::vector<std::uint8_t> frame;
    FramePace pace;
    while (Running()) {
        pace.WaitForCamera();
        if (!gate_.BeginFrame()) continue;
        if (!Running()) {
            gate_.EndFrame();
            break;
        }
        const auto called = FramePace::Clock::now();
        if (!AcquireFrame(&frame)) {
            HandleFrameFailure(&failures);
            continue;
        }
        pace.Delivered(called, FramePace::Clock::now());
        failures = 0;
        ShowFrame(frame);
        gate_.EndFrame();
    }
}

// One frame from the camera; any refusal (or no memory for it) is a failure.
bool OlympusCamera::AcquireFrame(std::vector<std::uint8_t>* frame) {
    const int index = index_.load();
    try {
        Connect(index);
        Preview(index, 0, 0, 0);
        SetPropCurrentPicture(index, 0);
        const int size = GetPropPicSize(index);
        if (size <= 0 || size > kMaxFrameBytes) return false;
        frame->assign(static_cast<std::size_t>(size), 0);
        const int got = GetPreview(index, size, frame->data(), 0, 0);
        if (got <= 0) return false;
        frame->resize(static_cast<std::size_t>(got));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The fifth failure in a row tells the host once that the camera is gone and parks the
// live view until the window is closed; fewer are retried after a pause.
void OlympusCamera::HandleFrameFailure(int* failures) {
    if (++*failures < kFramesFailedToShutdown) {
        gate_.EndFrame();
        Sleep(kFrameRetryDelay);
        return;
    }
    lensport::PostDriverMessage(lensport::TopLevelAncestor(HostParent()),
                                lensport::DriverMessage::GoingToShutdown, 1, 0);
    gate_.EndFrame();
    *failures = 0;
    ParkUntilClosed();
}

// A parked thread leaves the frame-done event set, so pauses still return at once.
void OlympusCamera::ParkUntilClosed() {
    if (wake_ == nullptr) return;
    while (Running())
        WaitForSingleObject(wake_, INFINITE);
}

void OlympusCamera::ShowFrame(const std::vector<std::uint8_t>& frame) {
    if (!DecodeLiveViewFrame(frame.data(), frame.size(), &decoded_)) return;
    lensport::PreviewSettings& settings = Settings();
    const int rotation = settings.rotation.load();
    RotateLiveView(decoded_, rotation, &turned_);
    EmulateDigitalZoom(&turned_, Shared().digitalZoom.load(), &scratch_);
    HWND window = ModuleWindow();
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    if (largeView_) {
        EnlargeLiveView(turned_, &enlarged_);
        const bool portrait = enlarged_.width < enlarged_.height;
        ApplyIdPhoto(&enlarged_, portrait ? largeImages_.Portrait() : largeImages_.Landscape(),
                     rotation);
        DrawLargeLiveView(dc, enlarged_);
    } else {
        const bool landscape = turned_.width == kFrameWidth;
        ApplyIdPhoto(&turned_, landscape ? smallImages_.Landscape() : smallImages_.Portrait(),
                     rotation);
        DrawSmallLiveView(dc, turned_);
    }
    ReleaseDC(window, dc);
    ++framesDrawn_;
}

// The crop guide keeps the bounds of the large view on every picture size. The smallest
// face is the large view's, scaled to the picture: on the half-size picture a face of
// 40 pixels would have to fill a third of the frame.
void OlympusCamera::ApplyIdPhoto(Picture* picture, IplImage* work, int rotation) {
    const bool portrait = rotation == 90 || rotation == -90;
    const lensport::BgrPicture bgr{picture->pixels.data(), picture->width, picture->height,
                                   static_cast<std::size_t>(picture->width) * 3};
    idPhoto_.ProcessFrame(bgr, work,
                          portrait ? lensport::kPortraitWidth : lensport::kLandscapeWidth,
                          lensport::kPreviewHeight, Settings(), SmallestFace(*picture));
}

std::uint8_t OlympusCamera::SetApplicationParameter(const char* name, std::intptr_t value) {
    if (name == nullptr) return 0;
    const std::string_view key(name);
    if (key == "PreviewType") return ApplyPreviewType(value);
    if (key == "PreviewSize") {
        largeView_ = value != 0;
        return lensport::kParameterHandled;
    }
    return Settings().Apply(name, value);
}

std::uint8_t OlympusCamera::ApplyPreviewType(std::intptr_t value) {
    if (!CheckOnline()) return 0;
    PausedLiveView paused(gate_);
    if (value == 0)
        SetLcdMode(index_, 1);
    else if (value == 1)
        SetLcdMode(index_, 2);
    return 1;
}

std::int32_t OlympusCamera::GetParameter(const char*, std::int32_t defaultValue) {
    return defaultValue;
}

bool OlympusCamera::SetParameter(const char* name, std::intptr_t value) {
    parameters_.Set(name, value);
    return true;
}

bool OlympusCamera::SetParameterDirect(const char* name, const char* text) {
    parameters_.SetDirect(name, text);
    return true;
}

std::int32_t OlympusCamera::EnumParameterValues(const char* name, const char* listFile,
                                                const char* section) {
    return parameters_.Enumerate(name, listFile, section);
}

bool OlympusCamera::Update() {
    return true;
}

bool OlympusCamera::StopPreview() {
    gate_.Pause();
    return true;
}

bool OlympusCamera::StartPreview() {
    gate_.Resume();
    return true;
}

} // namespace olympus
