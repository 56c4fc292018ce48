// The libgphoto2 build against the PTP/IP camera simulated on loopback, next to the Canon
// build against the simulated PRSDK in the same run: live-view frames painted per second
// with the face guide on, and capture throughput (CameraRelease to "Camera Event File
// Received", the picture written and complete on disk). The PRSDK viewfinder is paced
// by its scenario (1 ms here, so the driver side is what is measured); the network
// camera answers as fast as libgphoto2 asks. The captures stand next to a flushed plain
// write of the same bytes (capture_timing.h). Prints figures; asserts nothing.
#include "capture_timing.h"
#include "driver_harness.h"

#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "ptpip/ptpip_camera.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLiveViewMs = 3000;
constexpr int kCaptures = 11;
// Both cameras store pictures of this size (the portrait, filled up with JPEG comments).
constexpr std::size_t kPictureBytes = 20u << 20;
const char* const kCanon = "lmdhost-canon   (simulated PRSDK)";
const char* const kGphoto = "lmdhost-gphoto2 (libgphoto2, PTP/IP)";

struct Figures {
    double framesPerSecond = 0;
    benchcapture::CaptureFigures capture;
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
    f.capture = benchcapture::MeasureCaptures(h, kCaptures);
    return f;
}

void Print(const char* name, const Figures& f) {
    std::printf("%-38s %8.1f frames/s\n", name, f.framesPerSecond);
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
    std::printf("Live view with the face guide for %d ms.\n", kLiveViewMs);
    Print(kCanon, canon);
    Print(kGphoto, gphoto);
    std::printf("\nCapture next to a plain write of the same bytes, both flushed (file and "
                "folder); median of %d\nruns taken in turns; ratio = plain write time / capture "
                "time.\n",
                kCaptures);
    benchcapture::PrintCaptureHeading();
    benchcapture::PrintCaptureRow(kCanon, canon.capture);
    benchcapture::PrintCaptureRow(kGphoto, gphoto.capture);
    return canon.capture.ok && gphoto.capture.ok ? 0 : 1;
}
