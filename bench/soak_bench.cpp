// A long day at the desk: the host with its shipped layout (live view with face
// detection, button panel, configuration and presets panels), offscreen, on a simulated
// camera with small pictures. N pictures are taken by clicking the button panel's
// Capture button, with M driver restarts (the frame set's Retry) spread through the
// series. Prints the pictures stored, lost and the numbering gaps, and the resident
// memory, threads and open descriptors at start, at each thousand and at the end; after
// each restart, any thread, descriptor, widget or QObject count not back at its start
// value.
//
//   soak_bench [--pictures N] [--restarts M] [--driver canon|olympus] [--leave-at-end]
//
// Exit code 1 when a goal fails: a picture lost, a numbering gap, a staging file left,
// threads or descriptors not back after a restart, or (with two thousand pictures or
// more) resident memory grown by 5 MB or more after the first thousand.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "platform/profile.h"
#include "platform/window.h"
#include "prsdk/prsdk_control.h"
#include "ryedll/ryedll_control.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// Qt's hook table for tools: every QObject made and destroyed is counted, on any thread.
extern quintptr qtHookData[];

namespace {

// Small pictures: the soak is about what stays behind, not about bytes.
constexpr const char* kCanonScenario = "[camera]\nmodel = PowerShot A80\npicture = 320x240\n";
constexpr const char* kOlympusScenario = "[camera]\nmodel = RYE C-7 (Studio)\npicture = 320x240\n";
constexpr long kMemoryGoalKb = 5 * 1024;
constexpr int kPictureBoundMs = 90000;
constexpr int kRestartBoundMs = 60000;
// How long threads and descriptors may take to settle after a restart.
constexpr int kSettleBoundMs = 5000;

struct Options {
    int pictures = 10000;
    int restarts = 100;
    std::string driver = "canon";
    // Ends without taking anything down, so that a heap profiler reports what was live
    // at the end as left over.
    bool leaveAtEnd = false;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pictures" && hasValue) {
            o->pictures = std::atoi(argv[++i]);
        } else if (arg == "--restarts" && hasValue) {
            o->restarts = std::atoi(argv[++i]);
        } else if (arg == "--leave-at-end") {
            o->leaveAtEnd = true;
        } else if (arg == "--driver" && hasValue) {
            o->driver = argv[++i];
        } else {
            return false;
        }
    }
    return o->pictures > 0 && o->restarts >= 0 && (o->driver == "canon" || o->driver == "olympus");
}

int EntriesIn(const char* folder) {
    std::error_code ec;
    const fs::directory_iterator entries(folder, ec);
    return ec ? -1 : static_cast<int>(std::distance(begin(entries), end(entries)));
}

// Objects made before the hooks are set are not counted, so only differences tell.
enum QtHook { kAddQObject = 3, kRemoveQObject = 4 };
std::atomic<long> g_liveObjects{0};

void CountQObjects() {
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(
        +[](QObject*) { g_liveObjects.fetch_add(1, std::memory_order_relaxed); });
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(
        +[](QObject*) { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); });
}

struct ProcessFigures {
    long residentKb = 0;
    int threads = 0;
    int descriptors = 0;
    int widgets = 0;
    long objects = 0;
    long heapKb = 0; // allocated from the C heap, whatever the pages resident
};

// What the threads are called and what the descriptors lead to: told when a count is off.
std::multiset<std::string> ThreadNames() {
    std::multiset<std::string> names;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

std::multiset<std::string> DescriptorTargets() {
    std::multiset<std::string> targets;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec))
        targets.insert(fs::read_symlink(fd.path(), ec).string());
    return targets;
}

// Elements of now that are not in before, and those of before that went.
std::string Difference(const std::multiset<std::string>& before,
                       const std::multiset<std::string>& now) {
    std::vector<std::string> added, gone;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), now.begin(), now.end(),
                        std::back_inserter(gone));
    std::string text;
    for (const std::string& a : added)
        text += " +" + a;
    for (const std::string& g : gone)
        text += " -" + g;
    return text;
}

ProcessFigures Measure() {
    ProcessFigures f;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) f.residentKb = std::atol(line.c_str() + 6);
    f.threads = EntriesIn("/proc/self/task");
    f.descriptors = EntriesIn("/proc/self/fd");
    f.widgets = static_cast<int>(QApplication::allWidgets().size());
    f.objects = g_liveObjects.load();
    f.heapKb = static_cast<long>(mallinfo2().uordblks / 1024);
    return f;
}

// The picture numbers stored in the folder, and the driver's staging files left there.
struct Folder {
    std::set<long> numbers;
    int others = 0;
    int staging = 0;
};

Folder ReadFolder(const std::string& folder) {
    Folder f;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".knobs2-capture", 0) == 0) {
            ++f.staging;
            continue;
        }
        char* end = nullptr;
        const long number = std::strtol(name.c_str(), &end, 10);
        if (end != name.c_str() && std::strcmp(end, ".jpg") == 0 && number > 0)
            f.numbers.insert(number);
        else
            ++f.others;
    }
    return f;
}

// Numbers missing between the first stored picture and the last.
long Gaps(const std::set<long>& numbers) {
    if (numbers.empty()) return 0;
    return *numbers.rbegin() - *numbers.begin() + 1 - static_cast<long>(numbers.size());
}

class Soak {
public:
    Soak(hosttest::HostFixture& host, const Options& options, const std::string& pictures)
        : host_(host), options_(options), pictures_(pictures) {}

    bool Start() {
        clock_.start();
        if (!Bind(host_.Start())) return false;
        PrintHeader();
        PrintRow("start", 0);
        return true;
    }

    void Run() {
        int restartsDone = 0;
        for (int k = 1; k <= options_.pictures; ++k) {
            if (!TakePicture(k)) ++failed_;
            if (k == 1) SetBaseline();
            if (restartToCheck_ != 0) CheckBack();
            if (k % 1000 == 0 || k == options_.pictures) {
                const ProcessFigures now = PrintRow(k == options_.pictures ? "end" : "", k);
                if (k == 1000) atFirstThousand_ = now;
                end_ = now;
            }
            // Restart r follows picture r * N / (M + 1): spread evenly, never after the last.
            while (restartsDone < options_.restarts && static_cast<long>(restartsDone + 1) *
                                                               options_.pictures /
                                                               (options_.restarts + 1) <=
                                                           k) {
                ++restartsDone;
                if (!Restart(restartsDone)) return;
            }
        }
    }

    int Report() const {
        const Folder folder = ReadFolder(pictures_);
        const long stored = static_cast<long>(folder.numbers.size());
        const long lost = options_.pictures - (stored - interruptedStored_);
        const long gaps = Gaps(folder.numbers);
        std::printf("\npictures asked %d, stored %ld, lost %ld, numbering gaps %ld "
                    "(numbers %ld to %ld), captures reported failed %d\n",
                    options_.pictures, stored, lost, gaps,
                    folder.numbers.empty() ? 0 : *folder.numbers.begin(),
                    folder.numbers.empty() ? 0 : *folder.numbers.rbegin(), failed_);
        std::printf("restarts asked for during a capture %d, their pictures stored %ld\n",
                    interrupted_, interruptedStored_);
        std::printf("staging files left %d, other files %d\n", folder.staging, folder.others);
        std::printf("driver restarts %d of %d, threads, descriptors, widgets or QObjects not back "
                    "after %d\n",
                    restarts_, options_.restarts, restartsNotBack_);
        const bool memoryJudged = options_.pictures >= 2000;
        const long growth = end_.residentKb - atFirstThousand_.residentKb;
        if (memoryJudged)
            std::printf("resident memory growth after the first thousand: %+.1f MB (goal < 5 MB), "
                        "heap in use %+.1f MB\n",
                        static_cast<double>(growth) / 1024.0,
                        static_cast<double>(end_.heapKb - atFirstThousand_.heapKb) / 1024.0);
        std::printf("run time %.0f s\n", static_cast<double>(clock_.elapsed()) / 1000.0);
        const bool pass = lost == 0 && gaps == 0 && folder.staging == 0 && restartsNotBack_ == 0 &&
                          restarts_ == options_.restarts &&
                          (!memoryJudged || growth < kMemoryGoalKb);
        std::printf("result: %s\n", pass ? "all goals met" : "GOAL FAILED");
        return pass ? 0 : 1;
    }

private:
    // The panel's controls of the frame set now up; its camera ready.
    bool Bind(TFormFrameSet& frameSet) {
        frameSet_ = &frameSet;
        capture_ = frameSet.findChild<QPushButton*>("CaptureButton");
        status_ = frameSet.findChild<QLabel*>("StatusLabel");
        if (capture_ == nullptr || status_ == nullptr) {
            std::fprintf(stderr, "no button panel in the frame set\n");
            return false;
        }
        const bool ready = host_.WaitFor(
            [&] { return status_->text() == "Ready" && hosttest::LiveViewPainted(frameSet); },
            kRestartBoundMs);
        if (!ready)
            std::fprintf(stderr, "the camera did not get ready: %s\n",
                         status_->text().toStdString().c_str());
        return ready;
    }

    bool TakePicture(int k) {
        capture_->click();
        const bool done = host_.WaitFor([&] { return capture_->isEnabled(); }, kPictureBoundMs);
        const QString status = status_->text();
        if (done && status.startsWith("Saved ")) return true;
        if (failed_ < 20)
            std::printf("picture %d: %s\n", k,
                        done ? status.toStdString().c_str() : "the capture never ended");
        return false;
    }

    // Every third restart is asked for while a picture is being taken: whether that
    // picture is stored or not, it must leave nothing behind and no gap in the numbers.
    bool Restart(int r) {
        const bool duringCapture = r % 3 == 0;
        const std::size_t storedBefore = ReadFolder(pictures_).numbers.size();
        if (duringCapture) {
            capture_->click();
            ++interrupted_;
        }
        const int built = host_.Hub().FrameSetsBuilt();
        PostMessageA(frameSet_->Handle(), RegisterWindowMessageA(hostmsg::kRetry), 0, 0);
        const bool rebuilt = host_.WaitFor(
            [&] {
                return host_.Hub().FrameSetsBuilt() > built && host_.FrameSet() != nullptr &&
                       host_.FrameSet()->isVisible();
            },
            kRestartBoundMs);
        if (!rebuilt || !Bind(*host_.FrameSet())) {
            std::printf("restart %d: the frame set did not come back\n", r);
            return false;
        }
        ++restarts_;
        restartToCheck_ = r;
        if (duringCapture)
            interruptedStored_ +=
                static_cast<long>(ReadFolder(pictures_).numbers.size() - storedBefore);
        return true;
    }

    // What the process keeps for good is there once the first picture is taken and
    // detected in (the detection library's worker, Qt's pooled image threads with their
    // wake-up descriptors): the counts every restart must come back to.
    void SetBaseline() {
        start_ = PrintRow("first", 1);
        startThreads_ = ThreadNames();
        startDescriptors_ = DescriptorTargets();
    }

    // After the first picture of the restarted driver; threads of the old driver may take
    // a moment to be gone.
    void CheckBack() {
        const int r = std::exchange(restartToCheck_, 0);
        ProcessFigures now = Measure();
        QElapsedTimer settle;
        settle.start();
        while (!Back(now) && settle.elapsed() < kSettleBoundMs) {
            host_.Pump(50);
            now = Measure();
        }
        if (Back(now)) return;
        ++restartsNotBack_;
        std::printf("restart %d: threads %d (start %d), descriptors %d (start %d), widgets %d "
                    "(start %d), QObjects %+ld\n",
                    r, now.threads, start_.threads, now.descriptors, start_.descriptors,
                    now.widgets, start_.widgets, now.objects - start_.objects);
        std::printf("  threads:%s\n  descriptors:%s\n",
                    Difference(startThreads_, ThreadNames()).c_str(),
                    Difference(startDescriptors_, DescriptorTargets()).c_str());
    }

    bool Back(const ProcessFigures& now) const {
        return now.threads == start_.threads && now.descriptors == start_.descriptors &&
               now.widgets == start_.widgets && now.objects == start_.objects;
    }

    void PrintHeader() const {
        std::printf("%s soak: %d pictures through the button panel, %d driver restarts\n",
                    options_.driver == "canon" ? "Canon" : "Olympus", options_.pictures,
                    options_.restarts);
        std::printf("%-6s %9s %9s %11s %9s %8s %12s %8s %9s %10s\n", "", "pictures", "restarts",
                    "VmRSS kB", "heap kB", "threads", "descriptors", "widgets", "QObjects",
                    "elapsed s");
        std::fflush(stdout);
    }

    ProcessFigures PrintRow(const char* label, int pictures) const {
        const ProcessFigures f = Measure();
        std::printf("%-6s %9d %9d %11ld %9ld %8d %12d %8d %9ld %10.0f\n", label, pictures,
                    restarts_, f.residentKb, f.heapKb, f.threads, f.descriptors, f.widgets,
                    f.objects, static_cast<double>(clock_.elapsed()) / 1000.0);
        std::fflush(stdout);
        return f;
    }

    hosttest::HostFixture& host_;
    const Options options_;
    const std::string pictures_;
    QElapsedTimer clock_;
    TFormFrameSet* frameSet_ = nullptr;
    QPushButton* capture_ = nullptr;
    QLabel* status_ = nullptr;
    ProcessFigures start_, atFirstThousand_, end_;
    std::multiset<std::string> startThreads_, startDescriptors_;
    int restarts_ = 0;
    int restartToCheck_ = 0;
    int interrupted_ = 0;
    long interruptedStored_ = 0;
    int restartsNotBack_ = 0;
    int failed_ = 0;
};

// The chosen driver build installed as lmdhost.so in the fixture's program folder, on
// its simulated camera.
bool InstallDriver(const std::string& driver, hosttest::HostFixture& host) {
    const bool olympus = driver == "olympus";
    const fs::path installed = host.ProgramFolder() + "/lmdhost.so";
    fs::remove(installed);
    fs::create_symlink(std::string(CAPDECK_BIN_DIR) + "/lmdhost-" + driver + ".so", installed);
    const int refused = olympus ? RYESIM_LoadScenarioText(kOlympusScenario)
                                : PRSIM_LoadScenarioText(kCanonScenario);
    if (refused != 0)
        std::fprintf(stderr, "scenario refused: %s\n",
                     olympus ? RYESIM_LastError() : PRSIM_LastError());
    return refused == 0;
}

// The offscreen platform cannot raise a window; the host asks at every picture.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (text == "This plugin does not support raise()") return;
    std::fprintf(stderr, "%s%s\n",
                 type == QtDebugMsg ? "" : "Qt: ", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: soak_bench [--pictures N] [--restarts M] [--driver canon|olympus] "
                     "[--leave-at-end]\n");
        return 2;
    }
    qInstallMessageHandler(QuietMessages);
    CountQObjects();
    hosttest::HostFixture host(
        hosttest::ReadText(std::string(CAPDECK_SOURCE_DIR) + "/data/Capdeck.ini"), {});
    if (!InstallDriver(options.driver, host)) return 1;
    const std::string pictures = host.DataFolder() + "/pictures";
    platform::WriteProfileString(host.OptionsFile(), "FileSave", "FileSaveFolder", pictures);
    platform::WriteProfileString(host.OptionsFile(), "Main", "AutoFaceDetection", "1");
    platform::WriteProfileString(host.OptionsFile(), "Main", "SettingsHidden", "0");
    Soak soak(host, options, pictures);
    if (!soak.Start()) return 1;
    soak.Run();
    const int result = soak.Report();
    if (options.leaveAtEnd) {
        std::fflush(stdout);
        _exit(result);
    }
    return result;
}
