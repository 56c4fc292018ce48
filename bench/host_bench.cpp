// The host with the real Canon driver on the simulated camera and the real button panel,
// every figure of its responsiveness in one run: the time from the start of the program
// to the first live-view frame painted in its panel, how long the GUI thread is kept from
// its event loop while the live view runs for ten seconds (the longest gap between ticks
// of a 1 ms timer, and the 99th percentile), and the Capture click of the button panel to
// the picture under its final name (20 MB), next to the driver's own capture. Prints
// figures; asserts nothing.
#include "host_figures.h"

#include "shell/frame_set.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kLiveViewMs = 10000;
constexpr std::size_t kPictureBytes = 20u << 20;
constexpr int kCaptures = 7;

} // namespace

int main() {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!benchhost::UsePictureBytes(kPictureBytes)) return 1;
    hosttest::Application();
    hosttest::HostFixture host(hosttest::kLiveViewAndButtonPanel, {});
    TFormFrameSet& frameSet = host.Start();
    if (!host.WaitFor([&] { return hosttest::LiveViewPainted(frameSet); })) {
        std::fprintf(stderr, "host_bench: no live-view frame was painted\n");
        return 1;
    }
    const double firstFrameMs = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;
    const benchhost::GuiStalls stalls = benchhost::MeasureGuiStalls(host, kLiveViewMs);
    if (!benchhost::ButtonPanelReady(host, frameSet)) {
        std::fprintf(stderr, "host_bench: the button panel is not ready\n");
        return 1;
    }
    const benchhost::CaptureClicks clicks =
        benchhost::MeasureCaptureClicks(host, frameSet, kCaptures);

    std::printf("start to first live-view frame painted: %.1f ms (goal under 1000 ms)\n",
                firstFrameMs);
    benchhost::PrintGuiStalls(stalls, kLiveViewMs);
    benchhost::PrintCaptureClicks(clicks, kPictureBytes, kCaptures);
    return clicks.ok ? 0 : 1;
}
