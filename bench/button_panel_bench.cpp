// The button panel's share of a capture: a 20 MB picture taken by clicking the real
// knobs2 panel inside the host (offscreen, the real Canon driver on the simulated
// camera) until the picture is under its final name, next to the same driver's own
// capture (CameraRelease to "Camera Event File Received") in the same run. host_bench
// prints the same figures together with the start-up and GUI-stall figures. Prints
// figures; asserts nothing.
#include "host_figures.h"

#include <cstdio>

namespace {

constexpr std::size_t kPictureBytes = 20u << 20;
constexpr int kRuns = 7;

} // namespace

int main() {
    if (!benchhost::UsePictureBytes(kPictureBytes)) return 1;
    hosttest::HostFixture host(hosttest::kLiveViewAndButtonPanel, {});
    TFormFrameSet& frameSet = host.Start();
    if (!benchhost::ButtonPanelReady(host, frameSet)) {
        std::fprintf(stderr, "the button panel or its camera is not available\n");
        return 1;
    }
    const benchhost::CaptureClicks clicks = benchhost::MeasureCaptureClicks(host, frameSet, kRuns);
    benchhost::PrintCaptureClicks(clicks, kPictureBytes, kRuns);
    return clicks.ok ? 0 : 1;
}
