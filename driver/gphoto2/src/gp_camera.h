// GphotoCamera: the camera object of the build over libgphoto2. The camera thread owns
// the camera; the exports queue their work to it and keep their shape (settings and the
// camera list answer when done, a capture and the live view run on and report through
// the driver's messages).
#pragma once

#include "gp_parameters.h"
#include "gp_session.h"
#include "lensport/camera_module.h"
#include "lensport/capture_file.h"
#include "lensport/face_library.h"
#include "lensport/messages.h"
#include "lensport/preview.h"

#include <atomic>
#include <string>
#include <vector>

namespace gphoto {

// A camera libgphoto2 can open: its model (as the abilities list names it) and port.
struct FoundCamera {
    std::string model;
    std::string port;
    std::string ListName() const;
};

// The network cameras named in lmdhost.ini ([Network] Camera1..Camera9 = a port such as
// "ptpip:192.168.1.10"), then the USB cameras libgphoto2 detects.
std::vector<FoundCamera> FindCameras(const std::string& lmdhostIni);
// lmdhost.ini beside the host's ini.
std::string LmdhostIniBeside(const std::string& iniPath);

class GphotoCamera final : public lensport::CameraModuleBase {
public:
    GphotoCamera(int loadCamera, const char* iniPath);
    ~GphotoCamera() override;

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

    bool Probe();
    bool Opened() const { return opened_.load(); }
    const lensport::PreviewPipeline& Preview() const { return preview_; }

private:
    void Build();
    void ReportOpenFailure(int result);
    void PollFrame(Session& session);
    void CameraLost();
    std::int32_t EnumerateCameras(const char* listFile, const char* section);

    void RunCapture(Session& session, const std::string& prefix, bool prefixTooLong, HWND notify);
    bool Download(Session& session, const CameraFilePath& path, const std::string& name,
                  HWND notify, int* failure);
    struct Transfer {
        GphotoCamera* owner;
        HWND notify;
        std::uint64_t size;
        std::uint64_t written = 0;
        int percent = -1;
    };
    static int WriteBlock(void* data, unsigned char* block, std::uint64_t* length);
    void EndCapture(HWND window, lensport::DriverMessage message, WPARAM wParam, LPARAM lParam);

    FoundCamera chosen_;
    bool keepOnCard_ = false;
    std::atomic<bool> opened_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> capturing_{false};
    bool windowAttached_ = false;
    lensport::DetectorImages detectorImages_;
    lensport::PreviewPipeline preview_{*this, detectorImages_};
    Parameters parameters_;        // camera thread only
    lensport::CaptureFile output_; // camera thread only
    CameraThread thread_;
};

} // namespace gphoto
