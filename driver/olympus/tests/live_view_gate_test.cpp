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

} // namespace
} // namespace olympus
