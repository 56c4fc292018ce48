// The libgphoto2 build against the PTP/IP camera simulated on loopback, next to the Canon
// build against the simulated PRSDK in the same run: live-view frames painted per second
// with the face guide on, and capture throughput (CameraRelease to "Camera Event File
// Received", the picture written and complete on disk). The PRSDK viewfinder is paced
// by its scenario (1 ms here, so the driver side is what is measured); the network
// camera answers as fast as libgphoto2 asks. Prints figures; asserts nothing.
#include "driver_harness.h"

#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "ptpip/ptpip_camera.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLiveViewMs = 3000;
constexpr int kCaptures = 7;
// Both cameras store pictures of this size (the portrait, filled up with JPEG comments).
constexpr std::size_t kPictureBytes = 20u << 20;
const char* const kFileReceived = "Camera Event File Received";

struct Figures {
    double framesPerSecond = 0;
    double captureSeconds = 0; // median
    std::size_t pictureBytes = 0;
};

void GuideOn(const drivertest::DriverExports& d, const std::string& options) {
    d.SetApplicationParameter("OptionsFile", reinterpret_cast<std::intptr_t>(options.c_str()));
    d.SetApplicationParameter("AutoFaceFile",
                              reinterpret_cast<std::intptr_t>(CAPDECK_CASCADE_FOLDER));
    d.SetApplicationParameter("Zoom", 35);
    d.SetApplicationParameter("idPhoto", 1);
    d.SetApplicationParameter("FaceDetect", 1);
    d.SetApplicationParameter("FrameChecked", 1);
}

double LiveViewFramesPerSecond(drivertest::DriverHarness& h, HWND window) {
    GuideOn(h.Driver(), h.DataFolder() + "/options.ini");
    h.Driver().CameraStartPreview();
    // The first frame includes starting the stream: not measured.
    h.WaitFor([&] { return platform::PicturesDrawn(window) >= 1; });
    const std::uint64_t before = platform::PicturesDrawn(window);
    QElapsedTimer timer;
    timer.start();
    h.Pump(kLiveViewMs);
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    const std::uint64_t painted = platform::PicturesDrawn(window) - before;
    h.Driver().CameraStopPreview();
    h.Pump(100);
    return static_cast<double>(painted) / seconds;
}

// Median seconds of a capture; pictureBytes gets the size of the last picture.
double CaptureSeconds(drivertest::DriverHarness& h, std::size_t* pictureBytes) {
    const std::string prefix = h.DataFolder() + "/bench_";
    std::vector<double> times;
    for (int i = 0; i < kCaptures; ++i) {
        const std::size_t before = h.Received(kFileReceived).size();
        const Clock::time_point start = Clock::now();
        if (h.Driver().CameraRelease(prefix.c_str(), h.HostWindow()) != 1) return -1;
        if (!h.WaitFor([&] { return h.Received(kFileReceived).size() > before; })) return -1;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        char name[32];
        std::snprintf(name, sizeof name, "%06ld.jpg",
                      static_cast<long>(h.Received(kFileReceived).back().lParam));
        std::error_code ec;
        *pictureBytes = std::filesystem::file_size(prefix + name, ec);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The picture with comment segments after its start marker, up to size bytes.
ptpip::Bytes FilledUp(const ptpip::Bytes& picture, std::size_t size) {
    constexpr std::size_t kSegment = 65533;
    ptpip::Bytes out(picture.begin(), picture.begin() + 2);
    while (out.size() + picture.size() - 2 < size) {
        const std::size_t room = size - (out.size() + picture.size() - 2);
        if (room < 5) break;
        const std::size_t payload = std::min(kSegment, room - 4);
        out.insert(out.end(), {0xFF, 0xFE, static_cast<std::uint8_t>((payload + 2) >> 8),
                               static_cast<std::uint8_t>((payload + 2) & 0xFF)});
        out.insert(out.end(), payload, ' ');
    }
    out.insert(out.end(), picture.begin() + 2, picture.end());
    return out;
}

Figures Measure(drivertest::DriverHarness& h) {
    Figures f;
    HWND window = h.Create();
    if (window == nullptr) return f;
    MoveWindow(window, 0, 0, 330, 250, TRUE);
    f.framesPerSecond = LiveViewFramesPerSecond(h, window);
    f.captureSeconds = CaptureSeconds(h, &f.pictureBytes);
    return f;
}

void Print(const char* name, const Figures& f) {
    const double megabytes = static_cast<double>(f.pictureBytes) / 1e6;
    std::printf("%-34s %8.1f frames/s   capture %7.1f ms (median of %d)  %6.2f MB  %7.1f MB/s\n",
                name, f.framesPerSecond, f.captureSeconds * 1000.0, kCaptures, megabytes,
                f.captureSeconds > 0 ? megabytes / f.captureSeconds : 0.0);
}

} // namespace

int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Figures canon;
    {
        drivertest::DriverHarness h(
            "[sdk]\nframe_interval_ms = 1\n[camera]\nmodel = Studio Camera\npicture = "
            "1600x1200\npicture_bytes = " +
            std::to_string(kPictureBytes) + "\n");
        if (h.Loaded()) canon = Measure(h);
    }
    Figures gphoto;
    {
        ptpip::CameraScene scene = ptpip::PortraitScene();
        scene.pictures[0] = FilledUp(scene.pictures[0], kPictureBytes);
        ptpip::Camera camera(std::move(scene));
        if (!camera.Start()) {
            std::fprintf(stderr, "the simulated network camera can't listen on loopback\n");
            return 1;
        }
        drivertest::DriverHarness h(drivertest::DriverHarness::kSimulatorUntouched,
                                    "lmdhost-gphoto2.dll");
        ::setenv("HOME", h.DataFolder().c_str(), 1);
        platform::WriteProfileString(h.LmdhostIni(), "Network", "Camera1", camera.PortKey());
        if (h.Loaded()) gphoto = Measure(h);
        camera.Stop();
    }
    std::printf("live view with the face guide for %d ms; %d captures each\n", kLiveViewMs,
                kCaptures);
    Print("lmdhost-canon   (simulated PRSDK)", canon);
    Print("lmdhost-gphoto2 (libgphoto2, PTP/IP)", gphoto);
    return canon.captureSeconds > 0 && gphoto.captureSeconds > 0 ? 0 : 1;
}
