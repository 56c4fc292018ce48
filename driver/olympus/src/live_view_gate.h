// The hand-over between the live-view thread, which calls the camera library for every
// frame, and every other thread that calls it: those pause the live view around their
// call. Two manual-reset events: "run" lets the live view take frames, "frame done" is
// set while it is between frames.
#pragma once

#include "platform/types.h"

#include <atomic>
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

} // namespace olympus
