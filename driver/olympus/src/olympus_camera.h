// OlympusCamera: the camera object of the Olympus build, over RyeDLL. The camera is
// addressed by its index; a live-view thread at idle priority polls it for frames, and
// every other call into the library pauses that thread first.
#pragma once

#include "lensport/camera_module.h"
#include "lensport/capture_file.h"
#include "lensport/face_detector.h"
#include "lensport/face_library.h"
#include "live_view_gate.h"
#include "live_view_picture.h"
#include "olympus_parameters.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace olympus {

// Consecutive frame failures after which the camera counts as gone.
inline constexpr int kFramesFailedToShutdown = 5;
inline constexpr DWORD kFrameRetryDelay = 500;
// Largest live-view frame accepted from the camera.
inline constexpr int kMaxFrameBytes = 1 << 20;

class OlympusCamera final : public lensport::CameraModuleBase, private CameraSession {
public:
    OlympusCamera(int loadCamera, const char* iniPath);
    ~OlympusCamera() override;

    bool AttachWindow(HWND window) override;
    bool Close() override;
    bool SetParameter(const char* name, std::intptr_t value) override;
    std::uint8_t SetApplicationParameter(const char* name, std::intptr_t value) override;
    bool SetParameterDirect(const char* name, const char* text) override;
    std::int32_t GetParameter(const char* name, std::int32_t defaultValue) override;
    std::int32_t EnumParameterValues(const char* name, const char* listFile,
                                     const char* section) override;
    std::int32_t Release(const char* prefix, HWND notify) override;
    bool Update() override;
    bool StopPreview() override;
    bool StartPreview() override;

    // Pause; Connect; resume: the camera answers.
    bool CheckOnline() override;
    int CameraIndex() const override { return index_.load(); }
    LiveViewGate& Gate() override { return gate_; }

    // The one object of the process while it exists (null otherwise).
    static OlympusCamera* Current();

    // Live-view statistics (tests and diagnostics).
    std::uint64_t FramesDrawn() const { return framesDrawn_.load(); }
    const lensport::IdPhotoProcessor& IdPhoto() const { return idPhoto_; }

private:
    void Build();
    static DWORD LiveViewMain(void* self);
    void RunLiveView();
    bool FirstOnlineCheck();
    bool AcquireFrame(std::vector<std::uint8_t>* frame);
    void HandleFrameFailure(int* failures);
    void ShowFrame(const std::vector<std::uint8_t>& frame);
    void ApplyIdPhoto(Picture* picture, IplImage* work, int rotation);
    void ParkUntilClosed();

    std::uint8_t ApplyPreviewType(std::intptr_t value);
    static int OpenPictureFile(const std::string& path, lensport::CaptureFile* output);
    bool DownloadNewest(lensport::CaptureFile* output, int* failure);
    void ReportProgress(std::uint32_t done, std::uint32_t total);
    static int OnProgress(int unused, const std::uint32_t* counters, void* context);

    std::atomic<int> index_{-1};
    std::atomic<bool> largeView_{false};
    std::atomic<HWND> notify_{nullptr};
    std::atomic<std::uint32_t> downloadSize_{0};
    // The picture being downloaded: the library's buffer and the file it goes into as the
    // blocks arrive (both only while DownloadNewest runs, on its thread).
    struct Download {
        lensport::CaptureFile* file = nullptr;
        std::uint8_t* buffer = nullptr;
        std::size_t written = 0;
        std::size_t reported = 0; // bytes the library reported as delivered
        int percentSent = -1;     // the progress the caller's window last heard of
        void WriteUpTo(std::size_t end);
        void Complete(std::size_t size);
    };
    Download download_;
    std::vector<std::uint8_t> downloadBuffer_;
    LiveViewGate gate_;
    HANDLE thread_ = nullptr;
    HANDLE wake_ = nullptr; // ends a live view parked after the camera was lost
    bool windowAttached_ = false;
    OlympusParameters parameters_{*this};
    // The detector's working images: the large live view's (320 x 240, 180 x 240) and the
    // small one's (160 x 120, 120 x 160).
    lensport::DetectorImages largeImages_;
    lensport::DetectorImages smallImages_{{kFrameWidth, kFrameHeight}, {kFrameHeight, kFrameWidth}};
    lensport::IdPhotoProcessor idPhoto_;
    // Per frame, reused: the decoded, turned, zoomed and enlarged pictures.
    Picture decoded_, turned_, scratch_, enlarged_;
    std::atomic<std::uint64_t> framesDrawn_{0};
};

} // namespace olympus
