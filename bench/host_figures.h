// Figures of the host with the real Canon driver on the simulated camera and the real
// button panel, shared by the host benchmarks: GUI-thread stalls while the live view runs,
// and the Capture click to the picture under its final name next to the driver's own
// capture.
#pragma once

#include "host_test_support.h"

#include <cstddef>

class TFormFrameSet;

namespace benchhost {

// The simulated camera with pictures of this size; false when the scenario is refused.
bool UsePictureBytes(std::size_t bytes);

// The longest gap between ticks of a 1 ms timer on the GUI thread while the event loop
// runs for ms, and the 99th percentile of the gaps.
struct GuiStalls {
    double longestMs = 0;
    double p99Ms = 0;
    std::size_t ticks = 0;
};
GuiStalls MeasureGuiStalls(hosttest::HostFixture& host, int ms);

// Medians over the runs: Capture click (the button panel's Capture button) to the final
// file, click to the driver's "Camera Event File Received" at the panel, and the driver's
// own capture (CameraRelease to its end message) taken in turns with the clicks.
struct CaptureClicks {
    double clickToFileMs = 0;
    double clickToDriverEndMs = 0;
    double driverAloneMs = 0;
    bool ok = false;
};
// The frame set must be started with the button panel ready ("Ready").
CaptureClicks MeasureCaptureClicks(hosttest::HostFixture& host, TFormFrameSet& frameSet, int runs);
// Waits until the button panel says "Ready"; false when it has none or it never does.
bool ButtonPanelReady(hosttest::HostFixture& host, TFormFrameSet& frameSet);

void PrintGuiStalls(const GuiStalls& stalls, int ms);
void PrintCaptureClicks(const CaptureClicks& clicks, std::size_t pictureBytes, int runs);

} // namespace benchhost
