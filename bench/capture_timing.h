// Capture throughput of a loaded driver next to a plain write of the same bytes, measured
// in turns in the same run. Both sides store the picture durably: the capture path
// flushes the file before it takes its name and the folder before the end message; the
// plain write flushes the file and the folder too. Shared by the capture benchmarks.
#pragma once

#include "driver_harness.h"

#include <cstddef>
#include <string>

namespace benchcapture {

struct CaptureFigures {
    double captureSeconds = 0; // median, CameraRelease to "Camera Event File Received"
    double writeSeconds = 0;   // median, the plain write of the same bytes
    std::size_t pictureBytes = 0;
    int progressMessages = 0; // "Camera Event Progress Status" handled per capture
    bool ok = false;
};

// Takes one unmeasured picture (the camera makes it), then runs times a capture and a
// plain write of the picture's bytes in turns, the order swapped each turn. The pictures
// go to the harness's data folder and are removed again.
CaptureFigures MeasureCaptures(drivertest::DriverHarness& h, int runs);

// One line of figures under a heading printed by PrintCaptureHeading.
void PrintCaptureHeading();
void PrintCaptureRow(const char* name, const CaptureFigures& f);

} // namespace benchcapture
