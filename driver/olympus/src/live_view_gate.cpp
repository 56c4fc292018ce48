#include "live_view_gate.h"

#include "platform/sync.h"

#include <algorithm>
#include <thread>

namespace olympus {

bool LiveViewGate::Open() {
    Close();
    HANDLE run = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (run == nullptr || done == nullptr) {
        if (run != nullptr) CloseHandle(run);
        if (done != nullptr) CloseHandle(done);
        return false;
    }
    run_ = run;
    done_ = done;
    return true;
}

void LiveViewGate::Close() {
    if (HANDLE run = run_.exchange(nullptr)) CloseHandle(run);
    if (HANDLE done = done_.exchange(nullptr)) CloseHandle(done);
}

// The live view runs at idle priority; a caller waiting for its frame to end would wait
// for as long as anything else keeps the processors busy. So the thread runs its frame at
// normal priority while someone waits, and goes back to idle once it stands at the gate.
void LiveViewGate::Pause() {
    HANDLE run = run_.load();
    HANDLE done = done_.load();
    if (run == nullptr || done == nullptr) return;
    ResetEvent(run);
    if (WaitForSingleObject(done, 0) == WAIT_OBJECT_0) return;
    SetLiveViewPriority(THREAD_PRIORITY_NORMAL);
    WaitForSingleObject(done, INFINITE);
    SetLiveViewPriority(THREAD_PRIORITY_IDLE);
}

// Not held across the wait: a message served meanwhile may pause again on this thread.
void LiveViewGate::SetLiveViewPriority(int priority) {
    std::lock_guard lock(threadLock_);
    if (thread_ != nullptr) SetThreadPriority(thread_, priority);
}

void LiveViewGate::SetLiveViewThread(HANDLE thread) {
    std::lock_guard lock(threadLock_);
    thread_ = thread;
}

void LiveViewGate::Resume() {
    if (HANDLE run = run_.load()) SetEvent(run);
}

// The frame-done event is cleared only after the run event was seen; a pause that
// cleared "run" just before that found "done" still set and returned, so "run" is
// looked at once more before any camera call.
bool LiveViewGate::BeginFrame() {
    HANDLE run = run_.load();
    HANDLE done = done_.load();
    if (run == nullptr || done == nullptr) return false;
    WaitForSingleObject(run, INFINITE);
    ResetEvent(done);
    if (WaitForSingleObject(run, 0) == WAIT_OBJECT_0) return true;
    SetEvent(done);
    return false;
}

void LiveViewGate::EndFrame() {
    if (HANDLE done = done_.load()) SetEvent(done);
}

void FramePace::WaitForCamera() const {
    if (nextCall_ > Clock::now()) std::this_thread::sleep_until(nextCall_);
}

void FramePace::Delivered(Clock::time_point called, Clock::time_point returned) {
    const Clock::duration interval = returned - lastReturn_;
    // The shorter of the last two intervals: one stretched by a pause or a slow frame
    // does not push the next call past the camera's slot.
    const Clock::duration period = std::min(interval, lastInterval_);
    const Clock::duration callTime = returned - called;
    const bool held = callTime >= kHeldAtLeast && callTime * 8 >= period;
    // One call that found its frame ready (the first after a pause) does not end the
    // waiting: the camera is still on its pace.
    nextCall_ = (held || heldBefore_) && lastReturn_ != Clock::time_point{}
                    ? returned + std::min<Clock::duration>(period * 3 / 4, kLongestWait)
                    : Clock::time_point{};
    heldBefore_ = held;
    lastInterval_ = interval;
    lastReturn_ = returned;
}

} // namespace olympus
