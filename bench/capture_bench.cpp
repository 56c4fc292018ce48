// Capture throughput: a 20 MB picture taken with the simulated cameras through the built
// Canon and Olympus drivers' CameraRelease, every "Camera Event Progress Status" answered
// by a window on this (pumping) GUI thread, until "Camera Event File Received". Next to
// each, in turns in the same run, the same bytes written sequentially in 1 MiB blocks into
// the same folder with the same durability (file and folder flushed). The libgphoto2 build
// has the same figures in gphoto2_bench. Prints figures; asserts nothing.
#include "capture_timing.h"
#include "driver_harness.h"

#include "ryedll/ryedll_control.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kPictureBytes = 20u << 20;
constexpr int kRuns = 11;

benchcapture::CaptureFigures Canon() {
    drivertest::DriverHarness h("[camera]\nmodel = PowerShot A80\npicture = 1600x1200\n"
                                "picture_bytes = " +
                                std::to_string(kPictureBytes) + "\n");
    if (!h.Loaded() || h.Create() == nullptr) return {};
    const benchcapture::CaptureFigures f = benchcapture::MeasureCaptures(h, kRuns);
    h.Driver().DestroyModuleWindow();
    return f;
}

// The live view runs during the capture and pauses around it; frameIntervalMs paces the
// simulated camera's frames (a capture waits for the frame in progress).
benchcapture::CaptureFigures Olympus(int frameIntervalMs) {
    drivertest::DriverHarness h(drivertest::DriverHarness::kSimulatorUntouched,
                                "lmdhost-olympus.dll");
    const std::string scenario =
        "[camera]\npicture = 1600x1200\npicture_bytes = " + std::to_string(kPictureBytes) +
        "\nframe_interval_ms = " + std::to_string(frameIntervalMs) + "\n";
    if (RYESIM_LoadScenarioText(scenario.c_str()) != 0) {
        std::fprintf(stderr, "scenario refused: %s\n", RYESIM_LastError());
        return {};
    }
    if (!h.Loaded() || h.Create() == nullptr) return {};
    const benchcapture::CaptureFigures f = benchcapture::MeasureCaptures(h, kRuns);
    h.Driver().DestroyModuleWindow();
    RYESIM_Reset();
    return f;
}

} // namespace

int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const benchcapture::CaptureFigures canon = Canon();
    const benchcapture::CaptureFigures olympus = Olympus(33);
    const benchcapture::CaptureFigures unpaced = Olympus(0);
    std::printf("Capture of a %.1f MB picture next to a plain write of the same bytes, both "
                "flushed (file and folder);\nmedian of %d runs taken in turns; ratio = plain "
                "write time / capture time.\n",
                static_cast<double>(kPictureBytes) / 1e6, kRuns);
    benchcapture::PrintCaptureHeading();
    benchcapture::PrintCaptureRow("lmdhost-canon   (simulated PRSDK)", canon);
    benchcapture::PrintCaptureRow("lmdhost-olympus (RyeDLL, 33 ms frames)", olympus);
    benchcapture::PrintCaptureRow("lmdhost-olympus (RyeDLL, no frame pace)", unpaced);
    std::printf("The Olympus capture pauses the live view and waits for the frame call in "
                "progress:\nwith 33 ms frames up to about a quarter frame (the live view waits "
                "out the rest between frames).\n");
    return canon.ok && olympus.ok && unpaced.ok ? 0 : 1;
}
