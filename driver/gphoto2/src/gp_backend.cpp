// The build's part of the framework: its identity, the cameras libgphoto2 can reach and
// the factory of GphotoCamera.
#include "gp_camera.h"
#include "lensport/driver_backend.h"
#include "lensport/log.h"

namespace gphoto {
namespace {

// Camera ids follow list order: the first camera FindCameras returns gets 27100, the second 27101,
// and so on.
constexpr std::int32_t kFirstCameraId = 27100;

class GphotoBackend final : public lensport::DriverBackend {
public:
    lensport::DriverIdentity Identity() const override {
        return {"Driver for PTP cameras on USB and network (libgphoto2)", 100, " (libgphoto2)"};
    }

    // Without a driver data folder nothing is listed. Otherwise the list is network cameras from
    // lmdhost.ini, then USB cameras, so an id stays valid only while that order holds.
    std::vector<lensport::ListedCamera> ListCameras() const override {
        std::vector<lensport::ListedCamera> cameras;
        const std::string folder = lensport::DriverDataFolder();
        if (folder.empty()) return cameras;
        const auto found = FindCameras(folder + "/lmdhost.ini");
        for (std::size_t i = 0; i < found.size(); ++i)
            cameras.push_back({found[i].ListName(), kFirstCameraId + static_cast<std::int32_t>(i)});
        return cameras;
    }

    std::unique_ptr<lensport::CameraModuleBase> CreateCamera(int loadCamera,
                                                             const char* iniPath) const override {
        return std::make_unique<GphotoCamera>(loadCamera, iniPath);
    }

    bool UsesMonitoringInterval() const override { return false; }

    // The cast relies on every camera handed here having been made by CreateCamera.
    bool IsOnline(lensport::CameraModuleBase& camera) const override {
        return static_cast<GphotoCamera&>(camera).Probe();
    }
};

} // namespace
} // namespace gphoto

// One static backend serves every caller, built on first use.
const lensport::DriverBackend& lensport::Backend() {
    static const gphoto::GphotoBackend backend;
    return backend;
}
