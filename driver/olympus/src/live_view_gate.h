// The hand-over between the live-view thread, which calls the camera library for every
// frame, and every other thread that calls it: those pause the live view around their
// call. Two manual-reset events: "run" lets the live view take frames, "frame done" is
// set while it is between frames.
#pragma once

#include "platform/types.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace olympus {

class LiveViewGate {
public:
    LiveViewGate() = default;
    LiveViewGate(const LiveViewGate&) = delete;
    LiveViewGate& operator=(const LiveViewGate&) = delete;
    ~LiveViewGate() { Close(); }

    // Creates both events, both set. Without them pause and resume do nothing.
    bool Open();
    void Close();

    // Returns once the live view is between frames and will not start another until
    // Resume.
    void Pause();
    void Resume();
    // The live-view thread (idle priority), raised to normal priority while a pause waits
    // for its frame to end; null when there is none.
    void SetLiveViewThread(HANDLE thread);

    // Live-view side: waits until frames may be taken and marks a frame as begun. False
    // when a pause came in between (the frame must not start; the caller waits again).
    bool BeginFrame();
    void EndFrame();

private:
    void SetLiveViewPriority(int priority);

    std::atomic<HANDLE> run_{nullptr};
    std::atomic<HANDLE> done_{nullptr};
    std::mutex threadLock_;
    HANDLE thread_ = nullptr;
};

// Pauses for its lifetime; the resume also comes when the paused work throws.
class PausedLiveView {
public:
    explicit PausedLiveView(LiveViewGate& gate) : gate_(gate) { gate_.Pause(); }
    ~PausedLiveView() { gate_.Resume(); }
    PausedLiveView(const PausedLiveView&) = delete;
    PausedLiveView& operator=(const PausedLiveView&) = delete;

private:
    LiveViewGate& gate_;
};

// The camera delivers frames at its own pace, and its library holds a frame call until
// the next frame is due; a capture pausing the live view waits for that call to return.
// When the library held the last call for a good part of the frame interval, most of
// the next interval is waited out before the call instead, between frames, where a
// pause does not wait for it; the call then waits only for the rest. A camera that does
// not hold the calls (or a live view slower than the camera) is not waited for at all.
class FramePace {
public:
    using Clock = std::chrono::steady_clock;

    // The live-view thread, outside the gate: returns when the next frame call is due.
    void WaitForCamera() const;
    // A frame call made and returned at these times.
    void Delivered(Clock::time_point called, Clock::time_point returned);
    // When the next frame call is due (the epoch: at once).
    Clock::time_point NextCall() const { return nextCall_; }

private:
    static constexpr Clock::duration kLongestWait = std::chrono::milliseconds(500);
    // A frame call that returns sooner only copied a frame that was ready.
    static constexpr Clock::duration kHeldAtLeast = std::chrono::milliseconds(1);
    Clock::time_point lastReturn_{};
    Clock::duration lastInterval_ = Clock::duration::max();
    Clock::time_point nextCall_{};
    bool heldBefore_ = false;
};

} // namespace olympus
