// The live-view gate: a pause waits for the frame in progress, and that frame runs at
// normal priority meanwhile (the live view is an idle-priority thread, which a busy
// machine would otherwise leave waiting while the caller waits for it).
#include "live_view_gate.h"
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>
#include <vector>

namespace olympus {
namespace {

struct LiveView {
    LiveViewGate gate;
    std::atomic<bool> startedIdle{false};
    std::atomic<bool> inFrame{false};
    std::atomic<bool> raisedInFrame{false};
    std::atomic<int> policyAfterPause{-1};
};

// One frame that lasts until its priority is raised (bounded), then the next frame once
// the gate lets it through.
DWORD RunFrames(void* context) {
    auto* view = static_cast<LiveView*>(context);
    view->startedIdle = sched_getscheduler(0) == SCHED_IDLE;
    if (!view->gate.BeginFrame()) return 1;
    view->inFrame = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sched_getscheduler(0) == SCHED_IDLE && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    view->raisedInFrame = sched_getscheduler(0) != SCHED_IDLE;
    view->gate.EndFrame();
    while (!view->gate.BeginFrame()) {
    }
    view->policyAfterPause = sched_getscheduler(0);
    view->gate.EndFrame();
    return 0;
}

TEST(LiveViewGate, TheFrameAPauseWaitsForRunsAtNormalPriority) {
    LiveView view;
    ASSERT_TRUE(view.gate.Open());
    HANDLE thread = CreateThread(nullptr, 0, &RunFrames, &view, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    SetThreadPriority(thread, THREAD_PRIORITY_IDLE);
    view.gate.SetLiveViewThread(thread);
    ResumeThread(thread);
    while (!view.inFrame)
        std::this_thread::yield();

    view.gate.Pause();
    const bool idleAtGate = GetThreadPriority(thread) == THREAD_PRIORITY_IDLE;
    view.gate.Resume();
    WaitForSingleObject(thread, INFINITE);
    view.gate.SetLiveViewThread(nullptr);
    CloseHandle(thread);

    if (!view.startedIdle) GTEST_SKIP() << "idle scheduling is not available here";
    EXPECT_TRUE(view.raisedInFrame);
    EXPECT_TRUE(idleAtGate);
    EXPECT_EQ(view.policyAfterPause, SCHED_IDLE);
}

// The frame pace from the times of the frame calls (milliseconds from an arbitrary start,
// no clock read): after which call the live view waits before the next one, and how long
// after that call returned.
double Milliseconds(FramePace::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(FramePace, WaitsOutMostOfTheCameraIntervalBetweenFramesOnly) {
    struct Call {
        int called;
        int returned;
        double wait; // -1: the next call at once
    };
    const struct {
        const char* what;
        std::vector<Call> calls;
    } cases[] = {
        {"camera holds each call for its 33 ms pace",
         {{0, 33, -1}, {34, 66, 24.75}, {91, 99, 24.75}, {124, 132, 24.75}}},
        {"camera hands out ready frames", {{0, 0, -1}, {1, 1, -1}, {2, 2, -1}, {3, 3, -1}}},
        {"live view slower than the camera", {{0, 33, -1}, {73, 73, -1}, {113, 113, -1}}},
        {"a pause in between: one ready frame does not end the pace",
         {{0, 33, -1},
          {34, 66, 24.75},
          {140, 140, 24.75},
          {165, 173, 24.75},
          {200, 200, 20.25},
          {240, 240, -1}}},
        {"a long pace is waited out for at most half a second", {{0, 1000, -1}, {1001, 2000, 500}}},
    };
    using Clock = FramePace::Clock;
    const Clock::time_point start = Clock::now();
    const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FramePace pace;
        for (const Call& call : c.calls) {
            SCOPED_TRACE(call.called);
            pace.Delivered(at(call.called), at(call.returned));
            if (call.wait < 0)
                EXPECT_EQ(pace.NextCall(), Clock::time_point{});
            else
                EXPECT_DOUBLE_EQ(Milliseconds(pace.NextCall() - at(call.returned)), call.wait);
        }
    }
}

} // namespace
} // namespace olympus
