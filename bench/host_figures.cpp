/*
 * Measures the host's GUI responsiveness and the latency of its Capture click. MeasureGuiStalls
 * pumps the host while a 1 ms timer records each gap between its ticks. MeasureCaptureClicks swaps
 * the button panel's window procedure for FileReceivedClock::Proc, so the moment the driver's end
 * message passes can be stamped. Each run then clicks Capture and waits for the numbered final
 * file. After each click run, the driver's capture is timed alone through CameraRelease, resolved
 * from lmdhost.dll. FileReceivedClock's static members are shared state that is valid only between
 * that swap and its restore. UsePictureBytes sets the simulated camera's picture size before the
 * host starts.
 */
#include "host_figures.h"

#include "shell/frame_set.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "prsdk/prsdk_control.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace benchhost {
namespace {

constexpr int kCaptureBoundMs = 120000;

// An empty list gives 0, so a run that failed early still prints numbers.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// When the driver's end message reached the panel, seen from in front of its window.
struct FileReceivedClock {
    // These are static because a WNDPROC carries no context; previous holds the panel's own
    // procedure, and every message is passed on to it.
    static inline WNDPROC previous = nullptr;
    static inline QElapsedTimer* timer = nullptr;
    static inline double at = 0;
    static LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        // at keeps its last stamp, so a run in which no end message passes records the previous
        // run's value.
        if (msg == RegisterWindowMessageA("Camera Event File Received")) at = Milliseconds(*timer);
        return CallWindowProcA(previous, w, msg, wp, lp);
    }
};

// The driver alone: its capture into a folder of this run, waited for on this thread.
struct DriverAlone {
    bool done = false;
    QWidget widget;
    // Members are built in declaration order, so widget exists before it is registered; the lambda
    // sets done through this when the end message comes.
    HWND handle = platform::RegisterHostWindow(
        &widget, [this](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == RegisterWindowMessageA("Camera Event File Received")) done = true;
            return DefWindowProcA(w, msg, wp, lp);
        });
};

using ReleaseFn = std::int32_t (*)(const char*, HWND);

double TimeDriverAlone(hosttest::HostFixture& host, ReleaseFn release) {
    DriverAlone alone;
    const std::string prefix = host.DataFolder() + "/alone-";
    QElapsedTimer timer;
    timer.start();
    // The result of the release is not checked; if no end message comes, the wait ends at the 120
    // s bound and that time is returned.
    release(prefix.c_str(), alone.handle);
    host.WaitFor([&] { return alone.done; }, kCaptureBoundMs);
    const double ms = Milliseconds(timer);
    DestroyWindow(alone.handle);
    return ms;
}

} // namespace

bool UsePictureBytes(std::size_t bytes) {
    const std::string scenario = "[camera]\nmodel = PowerShot A80\npicture = 1600x1200\n"
                                 "picture_bytes = " +
                                 std::to_string(bytes) + "\n";
    if (PRSIM_LoadScenarioText(scenario.c_str()) == 0) return true;
    std::fprintf(stderr, "scenario refused: %s\n", PRSIM_LastError());
    return false;
}

GuiStalls MeasureGuiStalls(hosttest::HostFixture& host, int ms) {
    std::vector<double> gaps;
    QElapsedTimer tick;
    tick.start();
    QTimer heartbeat;
    // With a precise 1 ms timer, gaps near 1 ms mean the event loop was free, and longer gaps show
    // how long the GUI thread was held.
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // The first gap is counted from tick.start(), just before the timer starts.
        gaps.push_back(Milliseconds(tick));
        tick.restart();
    });
    heartbeat.start(1);
    host.Pump(ms);
    heartbeat.stop();
    std::sort(gaps.begin(), gaps.end());
    GuiStalls stalls;
    stalls.ticks = gaps.size();
    if (!gaps.empty()) {
        stalls.longestMs = gaps.back();
        // For example, 10000 gaps give index 9900, while 50 gaps give index 49, the longest.
        stalls.p99Ms = gaps[gaps.size() * 99 / 100];
    }
    return stalls;
}

bool ButtonPanelReady(hosttest::HostFixture& host, TFormFrameSet& frameSet) {
    auto* status = frameSet.findChild<QLabel*>("StatusLabel");
    return status != nullptr && host.WaitFor([&] { return status->text() == "Ready"; });
}

CaptureClicks MeasureCaptureClicks(hosttest::HostFixture& host, TFormFrameSet& frameSet, int runs) {
    CaptureClicks clicks;
    auto* capture = frameSet.findChild<QPushButton*>("CaptureButton");
    auto* status = frameSet.findChild<QLabel*>("StatusLabel");
    const auto release =
        reinterpret_cast<ReleaseFn>(GetProcAddress(LoadLibraryA("lmdhost.dll"), "CameraRelease"));
    if (capture == nullptr || status == nullptr || release == nullptr) return clicks;
    const std::string pictures = host.DataFolder() + "/pictures";
    // The panel saves into this run's folder, and FileNumber is written before each click so the
    // final name is known in advance.
    platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileSaveFolder", pictures);
    QElapsedTimer timer;
    FileReceivedClock::timer = &timer;
    FileReceivedClock::previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(frameSet.ButtonPanelWindow(), GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(&FileReceivedClock::Proc)));
    std::vector<double> panel, driverPart, driverAlone;
    for (int run = 0; run < runs; ++run) {
        const int number = run + 1;
        // For example, number 3 gives "10003", then "0003", so the file is pictures/0003.jpg; the
        // padding holds up to 9999.
        const std::string final =
            pictures + "/" + std::to_string(number + 10000).substr(1) + ".jpg";
        platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileNumber",
                                     std::to_string(number));
        timer.start();
        capture->click();
        // Both conditions are needed: the file must exist and the button must be enabled again, so
        // the next click is not lost.
        host.WaitFor([&] { return capture->isEnabled() && fs::exists(final); }, kCaptureBoundMs);
        panel.push_back(Milliseconds(timer));
        driverPart.push_back(FileReceivedClock::at);
        if (!fs::exists(final)) {
            std::fprintf(stderr, "capture %d stored nothing: %s\n", run,
                         status->text().toStdString().c_str());
            break;
        }
        // The driver-alone capture goes to its own prefix, in turns with the clicks.
        fs::remove(final);
        driverAlone.push_back(TimeDriverAlone(host, release));
    }
    SetWindowLongPtrA(frameSet.ButtonPanelWindow(), GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(FileReceivedClock::previous));
    // ok only when every run got as far as the driver-alone capture.
    clicks.ok = static_cast<int>(driverAlone.size()) == runs;
    clicks.clickToFileMs = Median(panel);
    clicks.clickToDriverEndMs = Median(driverPart);
    clicks.driverAloneMs = Median(driverAlone);
    return clicks;
}

void PrintGuiStalls(const GuiStalls& stalls, int ms) {
    std::printf("GUI thread over %d s of live view: longest stall %.1f ms, 99th percentile "
                "%.2f ms, %zu ticks (goal: no stall over 50 ms)\n",
                ms / 1000, stalls.longestMs, stalls.p99Ms, stalls.ticks);
}

void PrintCaptureClicks(const CaptureClicks& clicks, std::size_t pictureBytes, int runs) {
    if (!clicks.ok) {
        std::printf("Capture click to file: the captures failed\n");
        return;
    }
    std::printf("Capture of a %.1f MB picture, median of %d runs\n",
                static_cast<double>(pictureBytes) / 1e6, runs);
    std::printf("%-62s %8.1f ms\n", "Capture click to the final file (button panel)",
                clicks.clickToFileMs);
    std::printf("%-62s %8.1f ms\n", "  of which click to \"Camera Event File Received\"",
                clicks.clickToDriverEndMs);
    std::printf("%-62s %8.1f ms\n",
                "CameraRelease to \"Camera Event File Received\" (driver alone)",
                clicks.driverAloneMs);
    // This subtracts two medians that come from different captures, not a difference taken within
    // each run.
    std::printf("%-62s %8.1f ms\n", "panel's own share (click to file minus driver alone)",
                clicks.clickToFileMs - clicks.driverAloneMs);
}

} // namespace benchhost
