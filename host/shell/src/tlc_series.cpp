/*
 * Holds the state of one series, shared by the GUI thread, the timer callback and the worker under
 * a single mutex. Each timer tick takes one from countdown_; at zero it queues a RELEASE, and once
 * the last shot is requested it queues STOP and stops the timer. The worker asks NextWorkerStep
 * what to do next: a release only while the camera is not busy, and the end only when STOP is at
 * the head and the camera is free. ProgressEvent moves the busy flags and the view as the camera
 * reports. Queue changes wake the worker through its stop_source, and wakePending_ keeps a wake
 * that comes before the source is registered.
 */
#include "shell/tlc_series.h"

TlcSeries::TlcSeries(TlcClock& clock, std::function<void()> changed)
    : clock_(clock), changed_(std::move(changed)) {}

TlcSeries::~TlcSeries() {
    StopTimer();
}

void TlcSeries::Changed() {
    if (changed_) changed_();
}

TlcView TlcSeries::View() const {
    return Locked(view_);
}

bool TlcSeries::StartAllowed() const {
    return Locked(startAllowed_);
}

bool TlcSeries::CloseAllowed() const {
    return Locked(closeAllowed_);
}

bool TlcSeries::Paused() const {
    return Locked(paused_);
}

bool TlcSeries::BusyUI() const {
    return Locked(busyUI_);
}

bool TlcSeries::WorkerBusy() const {
    return Locked(busy_);
}

bool TlcSeries::TimerRunning() const {
    return Locked(timer_) != 0;
}

std::deque<std::string> TlcSeries::Queue() const {
    return Locked(queue_);
}

int TlcSeries::ShotsRequested() const {
    return Locked(shotsRequested_);
}

int TlcSeries::Countdown() const {
    return Locked(countdown_);
}

bool TlcSeries::WaitingForCamera() const {
    return Locked(waitingForCamera_);
}

// ---- Timer ---------------------------------------------------------------------------

UINT TlcSeries::TakeTimerLocked() {
    // The caller holds mutex_. The id is taken and cleared in one step, so only one caller kills a
    // given timer and its later ticks find a mismatch.
    const UINT id = timer_;
    timer_ = 0;
    return id;
}

void TlcSeries::StartTimer() {
    std::lock_guard lock(mutex_);
    // Already running: no second timer is started.
    if (timer_ != 0) return;
    // Held while the timer starts, so its first tick finds its id in place.
    timer_ = clock_.StartTimer(kTickMs, kTickResolutionMs, &TlcSeries::TimerProc,
                               reinterpret_cast<std::uintptr_t>(this));
}

void TlcSeries::StopTimer() {
    UINT id;
    {
        std::lock_guard lock(mutex_);
        id = TakeTimerLocked();
    }
    // Outside the lock: killing waits for a tick in progress, which takes the lock.
    if (id != 0) clock_.KillTimer(id);
}

// Static because the timer takes a plain function; user carries the series' address.
void TlcSeries::TimerProc(UINT timerId, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    reinterpret_cast<TlcSeries*>(user)->Tick(timerId);
}

// Example with delay 3 and shots 2: BeginRequests already counts one request. The ticks bring
// countdown_ to 2, 1 and 0; at 0 a second RELEASE is queued, countdown_ goes back to 3, and with 2
// of 2 requested STOP is queued right after it and the timer ends.
void TlcSeries::Tick(UINT timerId) {
    UINT finished = 0;
    {
        std::lock_guard lock(mutex_);
        // A tick of a timer already stopped (or replaced by Continue) counts for nothing.
        if (timerId == 0 || timerId != timer_) return;
        --countdown_;
        view_.nextTime = countdown_;
        // Camera still busy at zero and not paused: the countdown is held at 1 with a time
        // warning, so the next tick checks again.
        if (countdown_ == 0 && busy_ && !pauseFlag_) {
            countdown_ = 1;
            view_.note = TlcNote::TimeWarning;
        } else if (countdown_ == 0 && paused_) {
            finished = TakeTimerLocked();
        } else if (countdown_ <= 0) {
            if (shotsRequested_ < shots_) {
                queue_.push_back(kTlcRelease);
                WakeWorkerLocked();
                ++shotsRequested_;
                countdown_ = delay_;
            }
            if (shotsRequested_ < shots_) {
                view_.nextTime = countdown_;
            } else {
                stoppedByUser_ = false;
                finished = TakeTimerLocked();
                queue_.push_back(kTlcStop);
                WakeWorkerLocked();
            }
        }
    }
    // Killed from its own callback: no further tick starts once this one returns.
    if (finished != 0) clock_.KillTimer(finished);
    // Called after every counted tick, outside the lock.
    Changed();
}

// ---- The dialog's operations -----------------------------------------------------------

void TlcSeries::EnterIdleLocked() {
    // Leaves the timer alone; callers stop it after releasing the lock.
    view_.mode = TlcMode::Idle;
    startAllowed_ = true;
    closeAllowed_ = true;
    paused_ = false;
}

void TlcSeries::EnterIdle() {
    {
        std::lock_guard lock(mutex_);
        EnterIdleLocked();
    }
    StopTimer();
}

// Keeps the mode and status; clears only the shown values, the note and the pause state.
void TlcSeries::ResetForShow() {
    std::lock_guard lock(mutex_);
    view_.shotsDone.reset();
    view_.nextTime.reset();
    view_.shotsRemaining.reset();
    view_.note = TlcNote::None;
    startAllowed_ = true;
    busyUI_ = false;
    pauseFlag_ = false;
}

void TlcSeries::PrepareStart() {
    std::lock_guard lock(mutex_);
    busyUI_ = false;
    startAllowed_ = false;
    pauseFlag_ = false;
    closeAllowed_ = false;
}

void TlcSeries::EnterRunning(int shots, int delay) {
    std::lock_guard lock(mutex_);
    view_.mode = TlcMode::Running;
    startAllowed_ = pauseFlag_ = closeAllowed_ = paused_ = false;
    shotsRequested_ = 0;
    shots_ = shots;
    delay_ = delay;
    countdown_ = delay;
    view_.shotsDone = 0;
    view_.nextTime = delay;
    // The view starts at 0 shots done, with the next time and shots remaining taken from the
    // fields.
    view_.shotsRemaining = shots;
}

void TlcSeries::WaitForCamera() {
    std::lock_guard lock(mutex_);
    waitingForCamera_ = true;
    view_.status = tlcstatus::kInitialization;
}

bool TlcSeries::TakeWaitingForCamera() {
    std::lock_guard lock(mutex_);
    const bool waiting = waitingForCamera_;
    waitingForCamera_ = false;
    return waiting;
}

void TlcSeries::BeginRequests() {
    std::lock_guard lock(mutex_);
    view_.status = tlcstatus::kWaiting;
    view_.note = TlcNote::None;
    stoppedByUser_ = false;
    queue_.clear();
    busy_ = false;
    warned_ = false;
    queue_.push_back(kTlcRelease);
    // Counts the RELEASE just queued: with shots 1, the first tick to reach zero queues only STOP.
    shotsRequested_ = 1;
}

void TlcSeries::EnterPaused() {
    std::lock_guard lock(mutex_);
    view_.mode = TlcMode::Paused;
    paused_ = true;
    // pauseFlag_ makes ProgressEvent show Paused and stops Tick from warning while paused.
    pauseFlag_ = true;
    view_.status = tlcstatus::kPaused;
    view_.note = TlcNote::PauseWarning;
}

void TlcSeries::Continue() {
    // Stopping and restarting gives a fresh timer id, so a late tick of the old timer is ignored.
    StopTimer();
    {
        std::lock_guard lock(mutex_);
        view_.status = tlcstatus::kWaiting;
        view_.mode = TlcMode::Running;
        view_.note = TlcNote::None;
        paused_ = startAllowed_ = closeAllowed_ = pauseFlag_ = false;
        // 0 becomes 1 so the next tick lands on 0, where the busy check applies, rather than on
        // -1.
        if (countdown_ == 0) countdown_ = 1;
    }
    StartTimer();
}

void TlcSeries::StopWhileRunning() {
    {
        std::lock_guard lock(mutex_);
        stoppedByUser_ = true;
        pauseFlag_ = false;
        view_.status = tlcstatus::kStopping;
        // Put ahead of any pending releases; the mode stays Running until the worker reaches End.
        queue_.push_front(kTlcStop);
        WakeWorkerLocked();
    }
    StopTimer();
}

void TlcSeries::StopWhilePaused() {
    {
        std::lock_guard lock(mutex_);
        stoppedByUser_ = true;
        pauseFlag_ = false;
        view_.status = tlcstatus::kStopped;
        view_.note = TlcNote::StopWarning;
        // A paused series goes idle at once; STOP still heads the queue for a worker that looks
        // again.
        EnterIdleLocked();
        queue_.push_front(kTlcStop);
        waitingForCamera_ = false;
    }
    StopTimer();
}

void TlcSeries::EndFromOutside(TlcNote note, bool cameraGone) {
    {
        std::lock_guard lock(mutex_);
        EnterIdleLocked();
        view_.note = note;
        queue_.push_front(kTlcStop);
        waitingForCamera_ = false;
        if (cameraGone) {
            // No picture will finish, so the busy flags are cleared here instead of by
            // kPictureDone.
            busy_ = false;
            busyUI_ = false;
        }
    }
    StopTimer();
}

void TlcSeries::ProgressEvent(int event, bool dialogVisible) {
    std::lock_guard lock(mutex_);
    const auto stoppingStatus = [this] {
        // While a stop or pause is pending, the status shows Paused or Stopping instead of the
        // camera's step.
        return pauseFlag_ ? tlcstatus::kPaused : tlcstatus::kStopping;
    };
    const auto working = [&](int status) {
        // busyUI_ makes the dialog's buttons act on press while the camera downloads, processes or
        // saves.
        busyUI_ = true;
        view_.status = stoppedByUser_ || pauseFlag_ ? stoppingStatus() : status;
        busy_ = true;
    };
    switch (event) {
    case tlcevent::kShooting:
        // lastStatus_ becomes Waiting, which kPictureDone restores. busyUI_ stays false during
        // shooting, so the buttons act only on release then.
        lastStatus_ = tlcstatus::kWaiting;
        view_.status = stoppedByUser_ ? stoppingStatus() : tlcstatus::kShooting;
        busy_ = true;
        busyUI_ = false;
        break;
    case tlcevent::kDownloading:
        working(tlcstatus::kDownloading);
        break;
    case tlcevent::kProcessing:
        working(tlcstatus::kProcessing);
        break;
    case tlcevent::kSaving:
        working(tlcstatus::kSaving);
        break;
    case tlcevent::kPictureDone:
        // The camera is free whether or not anyone looks: a worker waiting to stop
        // must not wait for ever because the dialog was closed meanwhile.
        busy_ = false;
        if (!dialogVisible) break;
        busyUI_ = false;
        view_.status = pauseFlag_ ? tlcstatus::kPaused : lastStatus_;
        // Counted only while the values are set and the dialog is visible: for example, 0 done and
        // 5 left become 1 and 4.
        if (view_.shotsDone) ++*view_.shotsDone;
        if (view_.shotsRemaining) --*view_.shotsRemaining;
        break;
    default:
        break;
    }
}

// ---- Worker ---------------------------------------------------------------------------

TlcWorkerStep TlcSeries::NextWorkerStep(bool stopRequested) {
    TlcWorkerStep step = TlcWorkerStep::Wait;
    bool changed = false;
    UINT finished = 0;
    {
        std::lock_guard lock(mutex_);
        wakePending_ = false; // the queue is looked at now
        // A stop request ends the worker before it looks at the queue.
        if (stopRequested) return TlcWorkerStep::Quit;
        if (queue_.empty()) return TlcWorkerStep::Wait;
        if (queue_.front() == kTlcRelease) {
            if (busy_) {
                // The warning is set once for each wait, and Changed is called only then, not on
                // every look.
                changed = !warned_;
                if (!warned_) view_.note = TlcNote::TimeWarning;
                warned_ = true;
            } else {
                warned_ = false;
                // Taken now, not after the request: a STOP put at the head meanwhile
                // must stay there.
                queue_.pop_front();
                step = TlcWorkerStep::Release;
            }
        } else if (queue_.front() == kTlcStop) {
            // STOP waits at the head while the camera is busy; the worker gets Wait until
            // kPictureDone clears busy_.
            if (!busy_) {
                EnterIdleLocked();
                view_.status = stoppedByUser_ ? tlcstatus::kStopped : tlcstatus::kCompleted;
                view_.note = stoppedByUser_ ? TlcNote::StopWarning : TlcNote::None;
                queue_.clear();
                finished = TakeTimerLocked();
                changed = true;
                step = TlcWorkerStep::End;
            }
        } else {
            // Any other entry is dropped.
            queue_.pop_front();
        }
    }
    // Killed outside the lock, as in StopTimer.
    if (finished != 0) clock_.KillTimer(finished);
    if (changed) Changed();
    return step;
}

void TlcSeries::RequestIssued() {
    std::lock_guard lock(mutex_);
    // Set once a release is issued, so the next RELEASE waits until kPictureDone.
    busy_ = true;
}

void TlcSeries::WakeWorkerLocked() {
    // request_stop on the registered source makes a clock Pause given its token return at once.
    if (wake_ != nullptr)
        wake_->request_stop();
    else
        wakePending_ = true;
}

// A null source unregisters the worker; any pending wake is cleared either way.
void TlcSeries::SetWorkerWake(std::stop_source* wake) {
    std::lock_guard lock(mutex_);
    wake_ = wake;
    // Queued between the worker's look at the queue and its pause: no pause at all.
    if (wake_ != nullptr && wakePending_) wake_->request_stop();
    wakePending_ = false;
}
