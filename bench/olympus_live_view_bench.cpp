// The Olympus live view's cost per 160 x 120 frame (decode, digital zoom, rotation,
// enlargement, crop guide) and the frames per second the built Olympus driver sustains
// over RyeDLL, next to the Canon build's 320 x 240 figures in the same run. Prints
// figures; asserts nothing.
#include "bench_timing.h"
#include "driver_harness.h"

#include "lensport/crop_guide.h"
#include "lensport/face_detector.h"
#include "lensport/face_library.h"
#include "lensport/preview.h"
#include "live_view_picture.h"
#include "platform/gdi.h"
#include "platform/module.h"
#include "platform/window.h"
#include "prsdk/prsdk_control.h"
#include "ryedll/ryedll_control.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector, and the decoder is then given size 0.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using benchtiming::MicrosecondsPerCall;

struct Figures {
    double decode = 0, zoom = 0, rotate = 0, enlarge = 0, guide = 0, fps = 0;
};

// The crop guide through a working image of the picture's size, within 320 x 240.
double GuideCost(lensport::PreviewImage& picture, IplImage* work) {
    lensport::CropSettings crop;
    crop.zoom = 35;
    crop.aspectWidth = 4.0f;
    crop.aspectHeight = 5.0f;
    const CvRect face{picture.width / 3, picture.height / 6, picture.width / 5, picture.width / 5};
    const lensport::BgrPicture bgr{picture.pixels.data(), picture.width, picture.height,
                                   static_cast<std::size_t>(picture.width) * 3};
    return MicrosecondsPerCall([&] {
        lensport::CopyIntoImage(bgr, work);
        lensport::DrawCropGuide(work, &face, crop, true, 320, 240);
        lensport::CopyFromImage(work, bgr);
    });
}

// Frames the built driver draws into its module window in two seconds of live view.
double DriverFramesPerSecond(const char* module, const std::function<void()>& scenario) {
    drivertest::DriverHarness h(drivertest::DriverHarness::kSimulatorUntouched, module);
    // The scenario is loaded after the harness is built and before Create, so the driver opens its
    // camera with that scenario.
    scenario();
    HWND window = h.Create();
    if (window == nullptr) return 0;
    MoveWindow(window, 0, 0, 330, 250, TRUE);
    h.Driver().CameraStartPreview();
    // Frames up to the third are left out, so starting the stream is not measured; a window that
    // was not created gives 0 frames per second.
    h.WaitFor([&] { return platform::PicturesDrawn(window) > 2; });
    const std::uint64_t before = platform::PicturesDrawn(window);
    const Clock::time_point start = Clock::now();
    h.Pump(2000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // For example, 60 pictures drawn over 2.0 s give 30 frames per second.
    return static_cast<double>(platform::PicturesDrawn(window) - before) / seconds;
}

Figures MeasureOlympus(const Bytes& frame) {
    Figures f;
    olympus::Picture decoded, turned, scratch, enlarged;
    f.decode = MicrosecondsPerCall(
        [&] { olympus::DecodeLiveViewFrame(frame.data(), frame.size(), &decoded); });
    f.zoom = MicrosecondsPerCall([&] {
        // Each call zooms a fresh copy, so every call starts from the same decoded frame; the
        // copy's cost is part of the figure.
        olympus::Picture copy = decoded;
        olympus::EmulateDigitalZoom(&copy, 0x008, &scratch);
    });
    f.rotate = MicrosecondsPerCall([&] { olympus::RotateLiveView(decoded, 90, &turned); });
    f.enlarge = MicrosecondsPerCall([&] { olympus::EnlargeLiveView(decoded, &enlarged); });
    // Sized from the Olympus frame, landscape and then portrait; the guide uses the landscape
    // image.
    lensport::DetectorImages images({olympus::kFrameWidth, olympus::kFrameHeight},
                                    {olympus::kFrameHeight, olympus::kFrameWidth});
    images.Create();
    f.guide = GuideCost(decoded, images.Landscape());
    f.fps = DriverFramesPerSecond("lmdhost-olympus.dll", [] {
        RYESIM_LoadScenarioText("[camera]\nframe_interval_ms = 0\n");
    });
    return f;
}

Figures MeasureCanon(const Bytes& frame) {
    Figures f;
    lensport::PreviewImage landscape, turned;
    f.decode = MicrosecondsPerCall(
        [&] { lensport::DecodePreviewFrame(frame.data(), frame.size(), &landscape); });
    f.rotate = MicrosecondsPerCall([&] { lensport::RotatePreview(landscape, 90, &turned); });
    // Default sizes here, which fit the Canon's 320 x 240 frames.
    lensport::DetectorImages images;
    images.Create();
    f.guide = GuideCost(landscape, images.Landscape());
    f.fps = DriverFramesPerSecond("lmdhost-canon.dll", [] {
        PRSIM_LoadScenarioText("[sdk]\nframe_interval_ms = 1\n[camera]\nmodel = Bench\n");
    });
    return f;
}

void Row(const char* what, double olympus, double canon, const char* unit) {
    std::printf("%-32s %10.1f %10.1f %s\n", what, olympus, canon, unit);
}

} // namespace

int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    drivertest::Application();
    platform::SetProgramFolderForTests(CAPDECK_BIN_DIR "/");
    // Without the face libraries the program stops before measuring anything.
    if (!lensport::LoadFaceDetectionLibraries("/nowhere/Capdeck.ini")) {
        std::fprintf(stderr, "cxcore100.so / cv100.so not found in %s\n", CAPDECK_BIN_DIR);
        return 1;
    }
    const Figures o =
        MeasureOlympus(ReadBytes(CAPDECK_SOURCE_DIR "/sdk/ryedll/data/face-160x120.jpg"));
    const Figures c =
        MeasureCanon(ReadBytes(CAPDECK_SOURCE_DIR "/tests/fixtures/face-320x240.jpg"));
    std::printf("Live view per frame: Olympus 160 x 120 frames, Canon 320 x 240 frames.\n");
    std::printf("%-32s %10s %10s\n", "", "Olympus", "Canon");
    Row("decode", o.decode, c.decode, "us");
    // 0 in the Canon column marks a step the Canon path doesn't have.
    Row("digital zoom 2x (Olympus only)", o.zoom, 0, "us");
    Row("rotate 90", o.rotate, c.rotate, "us");
    Row("enlarge to 320 x 240 (Olympus)", o.enlarge, 0, "us");
    Row("crop guide", o.guide, c.guide, "us");
    Row("frames/s through the driver", o.fps, c.fps, "fps");
    std::printf("Frames/s: the built driver over its simulated SDK at the fastest camera pace, "
                "no ID photo;\nthe Olympus thread polls at idle priority, the Canon worker is "
                "fed by the SDK's thread.\n");
    // The exit code is always 0; the figures are only printed.
    return 0;
}
