// A long time-lapse series on the real multimedia timer: N pictures one second apart,
// taken by the real button panel inside the host (offscreen, the real Canon driver on
// the simulated camera). Prints how late each shot started against the ideal schedule
// (start + k seconds), the cumulative drift, the pictures stored and the process's
// memory at start and end. The number of shots is the first argument (default 1000).
// Asserts nothing.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/tlc_form.h"

#include "settings/catalogue.h"

#include "platform/profile.h"
#include "platform/window.h"
#include "prsdk/prsdk_control.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// When each picture's "shooting" and "picture done" events reached the dialog, seen in
// front of its window.
struct ShotClock {
    static inline WNDPROC previous = nullptr;
    static inline QElapsedTimer timer;
    static inline std::vector<double> shots, done;
    static LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        const double now = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (msg == RegisterWindowMessageA("Transform message") && wp == 0) shots.push_back(now);
        if (msg == RegisterWindowMessageA("Transform message") && wp == 3) done.push_back(now);
        return CallWindowProcA(previous, w, msg, wp, lp);
    }
};

// Where shot k belongs: D after the shot before, or, when that picture was still being
// taken then, the first whole second of the series' grid after it was done.
struct Schedule {
    std::vector<double> lateness; // against where each shot belongs
    std::vector<double> offGrid;  // against the nearest instant first + m seconds
    int held = 0;
};

Schedule Measure(const std::vector<double>& shots, const std::vector<double>& done) {
    Schedule s;
    if (shots.empty()) return s;
    const double first = shots.front();
    for (std::size_t k = 0; k < shots.size(); ++k) {
        const double sinceFirst = shots[k] - first;
        const double grid = first + 1000.0 * std::floor(sinceFirst / 1000.0 + 0.5);
        s.offGrid.push_back(shots[k] - grid);
        if (k == 0) continue;
        double belongs = shots[k - 1] + 1000.0;
        if (k - 1 < done.size() && done[k - 1] > belongs) {
            ++s.held;
            belongs = first + 1000.0 * std::ceil((done[k - 1] - first) / 1000.0);
        }
        s.lateness.push_back(shots[k] - belongs);
    }
    return s;
}

struct Figures {
    double median, p99, max;
    int over50;
};

Figures Summary(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0, 0};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[static_cast<std::size_t>(q * (values.size() - 1))];
    };
    const int over = static_cast<int>(
        std::count_if(values.begin(), values.end(), [](double v) { return std::abs(v) > 50.0; }));
    return {at(0.5), at(0.99), std::max(std::abs(values.front()), std::abs(values.back())), over};
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const int shots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    PRSIM_Reset();
    hosttest::HostFixture host(hosttest::kLiveViewAndButtonPanel, {});
    const std::string pictures = host.DataFolder() + "/pictures/";
    platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileSaveFolder", pictures);
    TFormFrameSet& frameSet = host.Start();
    QLabel* panelStatus = frameSet.findChild<QLabel*>("StatusLabel");
    if (!host.WaitFor([&] { return panelStatus->text() == "Ready"; })) {
        std::fprintf(stderr, "the button panel did not get ready\n");
        return 1;
    }
    auto* form = static_cast<TTLCForm*>(host.Hub().Dialog(hostmsg::kTimeLapseDialog));
    ShotClock::previous =
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(form->Handle(), GWLP_WNDPROC));
    SetWindowLongPtrA(form->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ShotClock::Proc));

    const long memoryAtStart = ResidentKilobytes();
    host.Hub().ShowDialogMessage(hostmsg::kTimeLapseDialog, hostmsg::kShowDisabling);
    form->findChild<QLineEdit*>("ShotsEdit")->setText(QString::number(shots));
    form->findChild<QLineEdit*>("DelayEdit")->setText("1");
    ShotClock::timer.start();
    form->findChild<QPushButton*>("Button1")->click();
    QLabel* status = form->findChild<QLabel*>("StatusLabel");
    const QString completed = QString::fromStdString(catalogue::TLCStatusStrings().at(6));
    host.WaitFor([&] { return status->text() == completed; }, (shots + 60) * 1000);
    const long memoryAtEnd = ResidentKilobytes();

    std::size_t stored = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(pictures, ec);
         !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) ++stored;
    const Schedule schedule = Measure(ShotClock::shots, ShotClock::done);
    double busy = 0;
    for (std::size_t k = 0; k < ShotClock::done.size() && k < ShotClock::shots.size(); ++k)
        busy += ShotClock::done[k] - ShotClock::shots[k];
    const std::size_t pictureCount = std::min(ShotClock::done.size(), ShotClock::shots.size());
    std::printf("time-lapse soak: %d shots asked, D = 1 s, status \"%s\"\n", shots,
                status->text().toStdString().c_str());
    std::printf("shots started %zu, pictures done %zu, stored %zu, done label %s; mean picture "
                "%.0f ms\n",
                ShotClock::shots.size(), ShotClock::done.size(), stored,
                form->findChild<QLabel*>("ShotsLabel")->text().toStdString().c_str(),
                pictureCount == 0 ? 0.0 : busy / static_cast<double>(pictureCount));
    const Figures grid = Summary(schedule.offGrid);
    std::printf("offset from the one-second grid of the first shot (ms): median %.1f, p99 %.1f, "
                "max %.1f; beyond 50 ms: %d\n",
                grid.median, grid.p99, grid.max, grid.over50);
    const Figures late = Summary(schedule.lateness);
    std::printf("lateness against where each shot belongs (ms): median %.1f, p99 %.1f, max %.1f; "
                "beyond 50 ms: %d; shots held for a busy camera: %d\n",
                late.median, late.p99, late.max, late.over50, schedule.held);
    std::printf("resident memory: %ld kB at start, %ld kB at end\n", memoryAtStart, memoryAtEnd);
    PRSIM_Reset();
    return 0;
}
