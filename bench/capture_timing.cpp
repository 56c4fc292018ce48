/*
 * Times a loaded driver's CameraRelease against a flushed plain write of the same bytes.
 * MeasureCaptures registers a host window whose procedure NotifyProc reaches the run's state only
 * through the global g_notify. TimeCapture arms a nested QEventLoop that is quit either by the end
 * message or by a 60 s timer. The first capture is not measured, and its file supplies the bytes
 * for the writes. Each later run pairs one capture with one write, and the medians become the
 * figures. g_notify must point at live state while the window exists, and it is cleared after the
 * window is destroyed.
 */
#include "capture_timing.h"

#include "platform/window.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace benchcapture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 1u << 20;
// Bound on one capture: if the end message never comes, the timer quits the loop and TimeCapture
// returns -1 because number is still -1.
constexpr int kCaptureBoundMs = 60000;

// The notify window: counts progress messages and ends the wait at the end message.
struct Notify {
    UINT progress = RegisterWindowMessageA("Camera Event Progress Status");
    UINT received = RegisterWindowMessageA("Camera Event File Received");
    int progressMessages = 0;
    // -1 means no end message yet; the end message's lParam is the picture number that PictureName
    // turns into the file name.
    long number = -1;
    QEventLoop* loop = nullptr;
};
// A window procedure gets no context, so NotifyProc finds the run's state here; while it is null,
// every message falls through to DefWindowProcA.
Notify* g_notify = nullptr;

LRESULT NotifyProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_notify != nullptr && msg == g_notify->progress) {
        ++g_notify->progressMessages;
        return 0;
    }
    if (g_notify != nullptr && msg == g_notify->received) {
        g_notify->number = static_cast<long>(lParam);
        if (g_notify->loop != nullptr) g_notify->loop->quit();
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

// For example, prefix "dir/bench_" and 42 give "dir/bench_000042.jpg".
std::string PictureName(const std::string& prefix, long n) {
    char number[32];
    std::snprintf(number, sizeof number, "%06ld.jpg", n);
    return prefix + number;
}

// One capture; seconds from CameraRelease to the end message (-1: none came).
double TimeCapture(drivertest::DriverHarness& h, HWND notify, const std::string& prefix) {
    // The loop pointer and counters are set before CameraRelease because the end message can
    // arrive during the call; the single-shot timer uses the loop as its context, so it is dropped
    // with the loop.
    QEventLoop loop;
    g_notify->loop = &loop;
    g_notify->progressMessages = 0;
    g_notify->number = -1;
    QTimer::singleShot(kCaptureBoundMs, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    const std::int32_t released = h.Driver().CameraRelease(prefix.c_str(), notify);
    // A build that captures on the calling thread has posted the end message already.
    if (released == 1) loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The loop is local and about to go, so a late end message must not reach it.
    g_notify->loop = nullptr;
    // A refused release, or a wait ended by the bound, gives -1.
    return released == 1 && g_notify->number >= 0 ? seconds : -1;
}

bool FlushFolder(const std::string& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder; fsync on the folder writes its
    // entries, so the new name is durable.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

// The same bytes written in blocks into a new file, flushed, closed, and the folder
// flushed so the name is on the disk too; seconds (-1: a call failed).
double TimeFlushedWrite(const std::vector<char>& bytes, const std::string& folder) {
    const std::string path = folder + "/plain.jpg";
    const Clock::time_point start = Clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    bool ok = true;
    // For 20 MiB this is 20 writes of 1 MiB each; a short write counts as a failure and is not
    // retried.
    for (std::size_t offset = 0; ok && offset < bytes.size(); offset += kBlock) {
        const std::size_t length = std::min(kBlock, bytes.size() - offset);
        ok = write(fd, bytes.data() + offset, length) == static_cast<ssize_t>(length);
    }
    ok = ok && fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is released either way, and its
    // result still counts.
    ok = close(fd) == 0 && ok;
    ok = ok && FlushFolder(folder);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The file is removed on success and on failure alike.
    unlink(path.c_str());
    return ok ? seconds : -1;
}

std::vector<char> ReadBytes(const std::string& path) {
    const std::string text = drivertest::ReadFile(path);
    return std::vector<char>(text.begin(), text.end());
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper of the two middle values; for example, 4 values give
    // index 2.
    return values[values.size() / 2];
}

} // namespace

CaptureFigures MeasureCaptures(drivertest::DriverHarness& h, int runs) {
    CaptureFigures f;
    Notify notify;
    g_notify = &notify;
    auto widget = std::make_unique<QWidget>();
    HWND window = RegisterHostWindow(widget.get(), &NotifyProc);
    const std::string folder = h.DataFolder();
    const std::string prefix = folder + "/bench_";
    std::vector<double> captures, writes;
    std::vector<char> bytes;
    // The first capture makes the simulated picture; it is not measured.
    if (TimeCapture(h, window, prefix) >= 0) {
        const std::string first = PictureName(prefix, notify.number);
        bytes = ReadBytes(first);
        unlink(first.c_str());
    }
    // If the first capture failed, bytes is empty and no run happens, so captures stays short and
    // ok stays false.
    for (int run = 0; run < runs && !bytes.empty(); ++run) {
        // On odd runs the write is timed before the capture and on even runs after it (below), so
        // neither side always follows the other.
        const double write = run % 2 == 1 ? TimeFlushedWrite(bytes, folder) : 0;
        const double capture = TimeCapture(h, window, prefix);
        const std::string written = PictureName(prefix, notify.number);
        // Any failed capture ends the runs early, and the short count then leaves ok false.
        if (capture < 0 || access(written.c_str(), F_OK) != 0) break;
        unlink(written.c_str());
        captures.push_back(capture);
        writes.push_back(run % 2 == 0 ? TimeFlushedWrite(bytes, folder) : write);
        // This keeps the last capture's count rather than a sum.
        f.progressMessages = notify.progressMessages;
    }
    DestroyWindow(window);
    g_notify = nullptr;
    // The figures are filled in only when every run succeeded; otherwise ok stays false and the
    // fields stay zero.
    if (static_cast<int>(captures.size()) < runs ||
        std::any_of(writes.begin(), writes.end(), [](double s) { return s < 0; }))
        return f;
    f.captureSeconds = Median(captures);
    f.writeSeconds = Median(writes);
    f.pictureBytes = bytes.size();
    f.ok = true;
    return f;
}

void PrintCaptureHeading() {
    std::printf("%-38s %8s %9s %9s %9s %9s %6s %9s\n", "", "MB", "capture", "MB/s", "write", "MB/s",
                "ratio", "progress");
    std::printf("%-38s %8s %9s %9s %9s %9s %6s %9s\n", "", "", "ms", "", "ms", "", "", "messages");
}

void PrintCaptureRow(const char* name, const CaptureFigures& f) {
    if (!f.ok) {
        std::printf("%-38s capture failed\n", name);
        return;
    }
    const double megabytes = static_cast<double>(f.pictureBytes) / 1e6;
    // A ratio above 1 means the capture took less time than the plain write.
    std::printf("%-38s %8.1f %9.1f %9.1f %9.1f %9.1f %6.2f %9d\n", name, megabytes,
                f.captureSeconds * 1e3, megabytes / f.captureSeconds, f.writeSeconds * 1e3,
                megabytes / f.writeSeconds, f.writeSeconds / f.captureSeconds, f.progressMessages);
}

} // namespace benchcapture
