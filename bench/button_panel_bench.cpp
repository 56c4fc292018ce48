// The button panel's share of a capture: a 20 MB picture taken by clicking the real
// knobs2 panel inside the host (offscreen, the real Canon driver on the simulated
// camera) until the picture is under its final name, next to the same driver's own
// capture (CameraRelease to "Camera Event File Received") in the same run. Prints
// figures; asserts nothing.
#include "host_test_support.h"

#include "shell/frame_set.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "prsdk/prsdk_control.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPictureBytes = 20u << 20;
constexpr int kRuns = 7;

const std::string kScenario = "[camera]\nmodel = PowerShot A80\npicture = 1600x1200\n"
                              "picture_bytes = " +
                              std::to_string(kPictureBytes) + "\n";
constexpr const char* kLayout = hosttest::kLiveViewAndButtonPanel;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// When the driver's end message reached the panel, seen from in front of its window.
struct FileReceivedClock {
    static inline WNDPROC previous = nullptr;
    static inline QElapsedTimer* timer = nullptr;
    static inline double at = 0;
    static LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == RegisterWindowMessageA("Camera Event File Received"))
            at = static_cast<double>(timer->nsecsElapsed()) / 1e6;
        return CallWindowProcA(previous, w, msg, wp, lp);
    }
};

// The driver alone: its capture into a folder of this run, waited for on this thread.
struct DriverAlone {
    bool done = false;
    QWidget widget;
    HWND handle = platform::RegisterHostWindow(
        &widget, [this](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == RegisterWindowMessageA("Camera Event File Received")) done = true;
            return DefWindowProcA(w, msg, wp, lp);
        });
};

} // namespace

int main() {
    if (PRSIM_LoadScenarioText(kScenario.c_str()) != 0) {
        std::fprintf(stderr, "scenario refused: %s\n", PRSIM_LastError());
        return 1;
    }
    hosttest::HostFixture host(kLayout, {});
    const std::string pictures = host.DataFolder() + "/pictures";
    platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileSaveFolder", pictures);
    TFormFrameSet& frameSet = host.Start();
    auto* capture = frameSet.findChild<QPushButton*>("CaptureButton");
    auto* status = frameSet.findChild<QLabel*>("StatusLabel");
    if (capture == nullptr || !host.WaitFor([&] { return status->text() == "Ready"; })) {
        std::fprintf(stderr, "the button panel or its camera is not available\n");
        return 1;
    }
    QElapsedTimer timer;
    FileReceivedClock::timer = &timer;
    FileReceivedClock::previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(frameSet.ButtonPanelWindow(), GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(&FileReceivedClock::Proc)));
    auto release = reinterpret_cast<std::int32_t (*)(const char*, HWND)>(
        GetProcAddress(LoadLibraryA("lmdhost.dll"), "CameraRelease"));

    std::vector<double> panel, driverPart, driverAlone;
    for (int run = 0; run < kRuns; ++run) {
        const int number = run + 1;
        const std::string final =
            pictures + "/" + std::to_string(number + 10000).substr(1) + ".jpg";
        platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileNumber",
                                     std::to_string(number));
        timer.start();
        capture->click();
        host.WaitFor([&] { return capture->isEnabled() && fs::exists(final); }, 120000);
        panel.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        driverPart.push_back(FileReceivedClock::at);
        if (!fs::exists(final)) {
            std::fprintf(stderr, "run %d stored nothing: %s\n", run,
                         status->text().toStdString().c_str());
            return 1;
        }

        DriverAlone alone;
        const std::string prefix = host.DataFolder() + "/alone-";
        timer.start();
        release(prefix.c_str(), alone.handle);
        host.WaitFor([&] { return alone.done; }, 120000);
        driverAlone.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        DestroyWindow(alone.handle);
    }
    std::printf("Capture of a %.1f MB picture, median of %d runs\n",
                static_cast<double>(kPictureBytes) / 1e6, kRuns);
    std::printf("%-58s %10s\n", "", "ms");
    std::printf("%-58s %10.1f\n", "Capture click to the final file (button panel)", Median(panel));
    std::printf("%-58s %10.1f\n", "  of which click to \"Camera Event File Received\"",
                Median(driverPart));
    std::printf("%-58s %10.1f\n", "CameraRelease to \"Camera Event File Received\" (driver alone)",
                Median(driverAlone));
    std::printf("%-58s %10.1f\n", "panel's own share (click to file minus driver alone)",
                Median(panel) - Median(driverAlone));
    return 0;
}
