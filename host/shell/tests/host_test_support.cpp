/*
 * Builds a throwaway copy of the host for each test. There is one process-wide QApplication, and
 * HostFixture fills a temporary data folder and program folder. Two exported C functions let the
 * recording plug-in copies report events and read scripted answers. Events() and Controls() are
 * process-wide and outlive any fixture: the constructor clears the events and the destructor
 * clears the controls. Start() builds the hub and its frame set, WaitFor and Pump drive the event
 * loop, and the destructor releases the hub, flushes deferred deletions and removes the folder.
 */
#include "host_test_support.h"

#include "shell/exception_hook.h"
#include "shell/frame_set.h"
#include "shell/main_form.h"
#include "shell/plugin_panel.h"

#include "platform/gdi.h"

#include "platform/module.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Default visibility keeps this symbol exported, so modules loaded into the process can reach it
// by name; each call appends one "<module>: <event>" line.
extern "C" __attribute__((visibility("default"))) void CapdeckRecorderEvent(const char* module,
                                                                            const char* event) {
    hosttest::Events().push_back(std::string(module) + ": " + event);
}

extern "C" __attribute__((visibility("default"))) const char*
CapdeckRecorderControl(const char* module, const char* key) {
    // Static so the returned pointer stays valid after the call, but only until the next call
    // overwrites it.
    static std::string answer;
    const auto it = hosttest::Controls().find(std::string(module) + "/" + key);
    // An unknown key or an emptied queue gives null.
    if (it == hosttest::Controls().end() || it->second.empty()) return nullptr;
    answer = it->second.front();
    // The last value is never popped, so it repeats: with {"a","b"} the reads give a, b, b, b…
    if (it->second.size() > 1) it->second.pop_front();
    return answer.c_str();
}

namespace hosttest {

QApplication& Application() {
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "capdeck_host_test";
    static char* argv[] = {name, nullptr};
    // Created on first use and never deleted, so every fixture in the process shares the same
    // application.
    static CapdeckApplication* app = new CapdeckApplication(argc, argv);
    return *app;
}

std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

std::vector<std::string> EventsOf(const std::string& module, const std::string& prefix) {
    std::vector<std::string> out;
    const std::string head = module + ": " + prefix;
    for (const std::string& event : Events())
        if (event.rfind(head, 0) == 0) out.push_back(event.substr(module.size() + 2));
    return out;
}

std::map<std::string, std::deque<std::string>>& Controls() {
    static std::map<std::string, std::deque<std::string>> controls;
    return controls;
}

// A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    // Missing parent folders are created first, as the locals folder is in the tab-name test.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

HostFixture::HostFixture(const std::string& layout, const std::vector<std::string>& plugins,
                         bool languages, const std::string& root) {
    Application();
    Events().clear();
    if (root.empty()) {
        char pattern[] = "/tmp/capdeck-host-XXXXXX";
        root_ = mkdtemp(pattern);
    } else {
        root_ = root;
        fs::create_directories(root_);
    }
    // The data folder is laid out under this XDG_DATA_HOME.
    setenv("XDG_DATA_HOME", (root_ + "/share").c_str(), 1);
    data_ = root_ + "/share/Quorvel/Lumetta Capture";
    program_ = root_ + "/bin";
    fs::create_directories(data_);
    fs::create_directories(program_);
    // Each file of the build's binary folder is linked, not copied, into the program folder.
    for (const auto& entry : fs::directory_iterator(CAPDECK_BIN_DIR))
        fs::create_symlink(entry.path(), program_ + "/" + entry.path().filename().string());
    for (const std::string& plugin : plugins) {
        const std::string target = program_ + "/" + plugin + ".so";
        // copy_file without an overwrite option fails on an existing target, and the linking loop
        // may already have made one under the same name.
        fs::remove(target);
        // Copies, not links: each name must be a module of its own.
        fs::copy_file(CAPDECK_RECORDER_PLUGIN, target);
    }
    // The trailing slash is part of the folder given.
    platform::SetProgramFolderForTests(program_ + "/");
    if (languages) {
        fs::copy(std::string(CAPDECK_SOURCE_DIR) + "/data/locals", data_ + "/locals",
                 fs::copy_options::recursive);
    }
    fs::copy_file(std::string(CAPDECK_BIN_DIR) +
                      "/../share/Quorvel/Lumetta Capture/FaceDetectData.xml",
                  data_ + "/FaceDetectData.xml");
    WriteText(LayoutFile(), layout);
    // Each message box is recorded, then answered from the front of answers_, or IDOK when the
    // queue is empty.
    platform::SetMessageBoxAnswerer([this](const platform::MessageBoxCall& call) {
        boxes_.push_back(call);
        if (answers_.empty()) return IDOK;
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

HostFixture::~HostFixture() {
    // The hub goes first, while the folders its modules use still exist.
    hub_.reset();
    Controls().clear();
    // Objects released with deleteLater are destroyed here, before the folder is removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The answerer captures this fixture, so it is cleared before the fixture is gone.
    platform::SetMessageBoxAnswerer({});
    platform::SetProgramFolderForTests("");
    // Removal errors are swallowed so the destructor cannot throw.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

TMainForm& HostFixture::CreateHub() {
    // A second call replaces the hub and destroys the previous one, so Start always works on a
    // fresh hub.
    hub_ = std::make_unique<TMainForm>();
    hub_->CreateLoadAndProgressForms();
    return *hub_;
}

TFormFrameSet& HostFixture::Start() {
    CreateHub().BringUpFrameSet();
    return *hub_->FrameSet();
}

TFormFrameSet* HostFixture::FrameSet() const {
    return hub_ ? hub_->FrameSet() : nullptr;
}

// What the program's event loop does in one turn, deferred deletions included (a
// released frame set goes that way).
void PumpOnce() {
    // Waits at most 20 ms for events before returning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

HWND DriverWindow(TFormFrameSet& frameSet) {
    // The first panel holding the lmdhost.dll library wins.
    for (TPluginPanel* panel : frameSet.ClientArea()->findChildren<TPluginPanel*>())
        if (panel->LibraryName == "lmdhost.dll") return panel->ModuleWindow;
    return nullptr;
}

bool LiveViewPainted(TFormFrameSet& frameSet) {
    QImage image;
    HWND window = DriverWindow(frameSet);
    if (window == nullptr || !platform::CopyBackingImage(window, &image) || image.isNull())
        return false;
    // Every sample is compared with the centre pixel; for a 320×240 image, stepping by 8 gives
    // 40×30 = 1200 samples, of which more than 50 must differ.
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    int differing = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            if (image.pixel(x, y) != first) ++differing;
    return differing > 50;
}

bool HostFixture::WaitFor(const std::function<bool()>& pred, int boundMs) {
    QElapsedTimer timer;
    timer.start();
    // The predicate is checked before any pumping, so a condition that already holds returns true
    // at once.
    while (!pred()) {
        if (timer.elapsed() > boundMs) return false;
        PumpOnce();
        QThread::msleep(2);
    }
    return true;
}

void HostFixture::Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    // Runs for the full time even when no events are pending.
    while (timer.elapsed() < ms) {
        PumpOnce();
        QThread::msleep(2);
    }
}

} // namespace hosttest
