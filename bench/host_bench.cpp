// The host's responsiveness with the real Canon driver on the simulated camera: the time
// from the start of the program to the first live-view frame painted in its panel, and
// how long the GUI thread is kept from its event loop while the live view runs for ten
// seconds (the longest gap between ticks of a 1 ms timer). Prints figures.
#include "host_test_support.h"

#include "shell/frame_set.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* kLayout = "[Frame]\nKind=S\nHSplit=2\nx1k=0\nx1=320\n"
                                "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n";
constexpr int kRunMs = 10000;

} // namespace

int main() {
    QElapsedTimer sinceStart;
    sinceStart.start();
    hosttest::Application();
    // A panel that starts the viewfinder as the button panel does.
    hosttest::HostFixture host(kLayout, {"knobs2"});
    hosttest::Controls()["knobs2/StartPreview"] = {"1"};
    TFormFrameSet& frameSet = host.Start();
    if (!host.WaitFor([&] { return hosttest::LiveViewPainted(frameSet); })) {
        std::fprintf(stderr, "host_bench: no live-view frame was painted\n");
        return 1;
    }
    const double firstFrameMs = sinceStart.nsecsElapsed() / 1e6;

    std::vector<double> gaps;
    QElapsedTimer tick;
    tick.start();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        gaps.push_back(tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    heartbeat.start(1);
    host.Pump(kRunMs);
    heartbeat.stop();
    std::sort(gaps.begin(), gaps.end());
    const double longest = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    std::printf("start to first live-view frame painted: %.1f ms (goal under 1000 ms)\n",
                firstFrameMs);
    std::printf(
        "GUI thread over %d s of live view: longest stall %.1f ms, 99th percentile %.2f ms, "
        "%zu ticks (goal: no stall over 50 ms)\n",
        kRunMs / 1000, longest, p99, gaps.size());
    return 0;
}
