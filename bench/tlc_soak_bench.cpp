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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// When each picture's "shooting" event reached the dialog, seen in front of its window.
struct ShotClock {
    static inline WNDPROC previous = nullptr;
    static inline QElapsedTimer timer;
    static inline std::vector<double> shots;
    static LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == RegisterWindowMessageA("Transform message") && wp == 0)
            shots.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        return CallWindowProcA(previous, w, msg, wp, lp);
    }
};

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

    std::vector<double> lateness;
    int over50 = 0;
    for (std::size_t k = 0; k < ShotClock::shots.size(); ++k) {
        lateness.push_back(ShotClock::shots[k] - 1000.0 * static_cast<double>(k));
        if (lateness.back() > 50.0) ++over50;
    }
    std::size_t stored = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(pictures, ec);
         !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) ++stored;
    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
        return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(q * (sorted.size() - 1))];
    };
    std::printf("time-lapse soak: %d shots, D = 1 s, status \"%s\"\n", shots,
                status->text().toStdString().c_str());
    std::printf("shots started: %zu, pictures stored: %zu, done label %s\n",
                ShotClock::shots.size(), stored,
                form->findChild<QLabel*>("ShotsLabel")->text().toStdString().c_str());
    std::printf("lateness against start + k s (ms): first %.1f, median %.1f, p99 %.1f, max %.1f, "
                "last %.1f\n",
                lateness.empty() ? 0.0 : lateness.front(), at(0.5), at(0.99),
                sorted.empty() ? 0.0 : sorted.back(), lateness.empty() ? 0.0 : lateness.back());
    std::printf("cumulative drift (last - first lateness): %.1f ms; shots later than 50 ms: %d\n",
                lateness.size() < 2 ? 0.0 : lateness.back() - lateness.front(), over50);
    std::printf("resident memory: %ld kB at start, %ld kB at end\n", memoryAtStart, memoryAtEnd);
    PRSIM_Reset();
    return 0;
}
