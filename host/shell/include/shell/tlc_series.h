// The state of a time-lapse series that the dialog (GUI thread), its one-second timer
// (the timer's thread) and its worker share: the command queue, the camera-busy flag,
// the counters, the dialog's flags and what the dialog shows. Everything here is under
// one lock; none of it touches a widget. Whoever changes what the dialog shows from
// outside the GUI thread reports it through the changed callback, and the dialog
// redraws itself from View() on the GUI thread.
#pragma once

#include "shell/tlc_clock.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

enum class TlcMode { Idle, Running, Paused };
enum class TlcNote { None, TimeWarning, CameraWarning, PauseWarning, StopWarning };

// Indexes into the catalogue's status texts; kNoStatus shows nothing.
namespace tlcstatus {
enum : int {
    kNoStatus = -1,
    kShooting = 0,
    kDownloading = 1,
    kProcessing = 2,
    kWaiting = 3,
    kPaused = 4,
    kStopped = 5,
    kCompleted = 6,
    kInitialization = 7,
    kStopping = 8,
    kSaving = 9
};
} // namespace tlcstatus

// The button panel's progress events for one picture.
namespace tlcevent {
enum : int { kShooting = 0, kDownloading = 1, kProcessing = 2, kPictureDone = 3, kSaving = 4 };
} // namespace tlcevent

inline constexpr const char* kTlcRelease = "RELEASE";
inline constexpr const char* kTlcStop = "STOP";

// What the dialog shows; an empty value label shows "--".
struct TlcView {
    TlcMode mode = TlcMode::Idle;
    int status = tlcstatus::kNoStatus;
    TlcNote note = TlcNote::None;
    std::optional<int> shotsDone, nextTime, shotsRemaining;
};

// What the worker does in one round.
enum class TlcWorkerStep {
    Wait,    // nothing to do now: pause and look again
    Release, // the head "RELEASE" was taken: ask for a picture, then pause
    End,     // "STOP" handled: the dialog is idle; restore and end
    Quit     // the series was ended from outside: restore and end quietly
};

class TlcSeries {
public:
    static constexpr UINT kTickMs = 1000;
    static constexpr UINT kTickResolutionMs = 500;

    TlcSeries(TlcClock& clock, std::function<void()> changed);
    ~TlcSeries();
    TlcSeries(const TlcSeries&) = delete;
    TlcSeries& operator=(const TlcSeries&) = delete;

    TlcView View() const;
    bool StartAllowed() const;
    bool CloseAllowed() const;
    bool Paused() const;
    bool BusyUI() const;
    bool WorkerBusy() const;
    bool TimerRunning() const;
    std::deque<std::string> Queue() const;
    int ShotsRequested() const;
    int Countdown() const;

    // GUI thread: the dialog's operations.
    void EnterIdle();
    void ResetForShow();
    void PrepareStart();
    void EnterRunning(int shots, int delay);
    void WaitForCamera();
    bool WaitingForCamera() const;
    bool TakeWaitingForCamera();
    void BeginRequests();
    void StartTimer();
    void StopTimer();
    void EnterPaused();
    void Continue();
    void StopWhileRunning();
    void StopWhilePaused();
    // The series ends from outside the worker (camera gone, a stop without a worker).
    // STOP goes to the head of the queue; with cameraGone no picture will be done, so
    // the camera is no longer busy.
    void EndFromOutside(TlcNote note, bool cameraGone);
    void ProgressEvent(int event, bool dialogVisible);

    // Timer thread.
    static void TimerProc(UINT timerId, UINT msg, std::uintptr_t user, std::uintptr_t,
                          std::uintptr_t);
    void Tick(UINT timerId);

    // Worker thread.
    TlcWorkerStep NextWorkerStep(bool stopRequested);
    void RequestIssued();
    // The worker's pause between rounds ends early through wake when something is
    // queued, so a request follows its tick at once; null when the worker is not
    // pausing.
    void SetWorkerWake(std::stop_source* wake);

private:
    // A copy of a field, read under the lock.
    template <typename T> T Locked(const T& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    void EnterIdleLocked();
    UINT TakeTimerLocked();
    void Changed();
    void WakeWorkerLocked();

    TlcClock& clock_;
    std::function<void()> changed_;
    mutable std::mutex mutex_;

    bool startAllowed_ = false;
    bool pauseFlag_ = false;
    bool closeAllowed_ = false;
    bool paused_ = false;
    int shotsRequested_ = 0;
    int shots_ = 1;
    int delay_ = 1;
    int countdown_ = 0;
    bool stoppedByUser_ = false;
    bool waitingForCamera_ = false;
    bool busyUI_ = false;
    int lastStatus_ = tlcstatus::kWaiting;
    UINT timer_ = 0;

    std::deque<std::string> queue_;
    bool busy_ = false;
    bool warned_ = false;
    std::stop_source* wake_ = nullptr;
    bool wakePending_ = false;

    TlcView view_;
};
