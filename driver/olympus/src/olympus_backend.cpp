// The Olympus build's part of the framework: its identity, the connected cameras and
// the factory of OlympusCamera.
#include "lensport/driver_backend.h"
#include "olympus_camera.h"
#include "ryedll/ryedll.h"

namespace olympus {
namespace {

// Listed cameras get consecutive ids from this base, in the library's order: the third camera gets
// 38252.
constexpr std::int32_t kFirstCameraId = 38250;

class OlympusBackend final : public lensport::DriverBackend {
public:
    lensport::DriverIdentity Identity() const override {
        return {"Driver for Olympus Digital Cameras", 150, " (Olympus)"};
    }

    // The live view of the existing object pauses while the cameras are counted.
    std::vector<lensport::ListedCamera> ListCameras() const override {
        std::vector<lensport::ListedCamera> cameras;
        OlympusCamera* camera = OlympusCamera::Current();
        if (camera != nullptr) camera->Gate().Pause();
        try {
            InitControl();
            const int count = GetPropCameraCount();
            for (int i = 0; i < count; ++i) {
                const char* model = GetPropConnectCamera(i);
                // A null model name is listed as empty rather than skipped, so each id still
                // matches its library index.
                cameras.push_back({model != nullptr ? model : "", kFirstCameraId + i});
            }
        } catch (...) {
            if (camera != nullptr) camera->Gate().Resume();
            throw;
        }
        if (camera != nullptr) camera->Gate().Resume();
        return cameras;
    }

    std::unique_ptr<lensport::CameraModuleBase> CreateCamera(int loadCamera,
                                                             const char* iniPath) const override {
        return std::make_unique<OlympusCamera>(loadCamera, iniPath);
    }

    bool UsesMonitoringInterval() const override { return false; }

    // The cast relies on every camera passed here having been created by CreateCamera above.
    bool IsOnline(lensport::CameraModuleBase& camera) const override {
        return static_cast<OlympusCamera&>(camera).CheckOnline();
    }
};

} // namespace
} // namespace olympus

// A function-local static: one backend per process, built on the first call.
const lensport::DriverBackend& lensport::Backend() {
    static const olympus::OlympusBackend backend;
    return backend;
}
