// Multimedia timers: deadlines on the grid, killing (from anywhere, while a callback
// runs or sends), one-shot timers.
#include "../src/timer_time.h"
#include "helpers/gui_test_app.h"

#include "platform/timer.h"
#include "platform/window.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Ticks {
    std::mutex mutex;
    std::vector<Clock::time_point> at;
    std::atomic<int> count{0};
    std::atomic<bool> inside{false};
    std::chrono::milliseconds work{0};
    UINT selfKill = 0; // the tick on which the callback kills its own timer
    UINT id = 0;
};

void Record(UINT id, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* ticks = reinterpret_cast<Ticks*>(user);
    ticks->inside = true;
    {
        std::lock_guard lock(ticks->mutex);
        ticks->at.push_back(Clock::now());
    }
    std::this_thread::sleep_for(ticks->work);
    const int n = ++ticks->count;
    if (ticks->selfKill != 0 && static_cast<UINT>(n) == ticks->selfKill) {
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    }
    ticks->inside = false;
}

void WaitForTicks(const Ticks& ticks, int n) {
    while (ticks.count < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Ticks sit on the grid start + k * period: never early, and a callback that takes most
// of a period does not push the later ticks back.
TEST(TimerTest, PeriodicTicksFollowAbsoluteDeadlines) {
    constexpr auto kPeriod = std::chrono::milliseconds(10);
    Ticks ticks;
    ticks.work = std::chrono::milliseconds(6);
    const auto before = Clock::now();
    const UINT id =
        timeSetEvent(10, 1, Record, reinterpret_cast<std::uintptr_t>(&ticks), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    WaitForTicks(ticks, 15);
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    std::lock_guard lock(ticks.mutex);
    ASSERT_GE(ticks.at.size(), 15u);
    // A drifting timer would put tick k at >= k * (period + work); the grid keeps each
    // tick within a period of its slot unless a slot was skipped (then later, never
    // earlier). Each tick k is at or after its own slot.
    for (std::size_t k = 0; k < ticks.at.size(); ++k) {
        EXPECT_GE(ticks.at[k], before + (k + 1) * kPeriod) << "tick " << k << " early";
    }
}

TEST(TimerTest, KillGuaranteesTheCallbackIsNotRunning) {
    Ticks ticks;
    ticks.work = std::chrono::milliseconds(5);
    const UINT id =
        timeSetEvent(1, 1, Record, reinterpret_cast<std::uintptr_t>(&ticks), TIME_PERIODIC);
    WaitForTicks(ticks, 3);
    while (!ticks.inside)
        std::this_thread::yield(); // kill while a callback runs
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(ticks.inside);
    const int after = ticks.count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.count, after);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM); // already gone
}

TEST(TimerTest, KillFromWithinTheCallbackDoesNotDeadlock) {
    Ticks ticks;
    ticks.selfKill = 3;
    ticks.id = timeSetEvent(2, 1, Record, reinterpret_cast<std::uintptr_t>(&ticks), TIME_PERIODIC);
    ASSERT_NE(ticks.id, 0u);
    WaitForTicks(ticks, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.count, 3);
    EXPECT_EQ(timeKillEvent(ticks.id), MMSYSERR_INVALPARAM);
    // The killed timer's thread is reaped by later calls.
    Ticks other;
    const UINT id =
        timeSetEvent(1, 1, Record, reinterpret_cast<std::uintptr_t>(&other), TIME_ONESHOT);
    WaitForTicks(other, 1);
    timeKillEvent(id);
}

TEST(TimerTest, OneShotFiresOnce) {
    Ticks ticks;
    const UINT id =
        timeSetEvent(5, 1, Record, reinterpret_cast<std::uintptr_t>(&ticks), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    WaitForTicks(ticks, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.count, 1);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM); // fired, so gone: nothing to kill
}

// Time that passes only when the callback says so: each wait jumps to the deadline the
// timer asked for, which is recorded.
class SteppedTime final : public platform::detail::TimerTime {
public:
    explicit SteppedTime(Clock::time_point start) : now_(start) {}
    Clock::time_point Now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                   Clock::time_point deadline, const std::function<bool()>& stopped) override {
        if (stopped()) return true;
        std::lock_guard lock(mutex_);
        deadlines_.push_back(deadline);
        now_ = std::max(now_, deadline);
        return false;
    }
    void Advance(Clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    std::vector<Clock::time_point> Deadlines() {
        std::lock_guard lock(mutex_);
        return deadlines_;
    }

private:
    std::mutex mutex_;
    Clock::time_point now_;
    std::vector<Clock::time_point> deadlines_;
};

struct SteppedRun {
    SteppedTime* time;
    std::chrono::milliseconds work;
    std::atomic<int> count{0};
};

void TakeTime(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* run = reinterpret_cast<SteppedRun*>(user);
    run->time->Advance(run->work);
    ++run->count;
}

struct GridCase {
    int periodMs;
    int workMs;
    int slotsPerTick; // a callback longer than the period skips the slots it overran
};

class TimerGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(TimerGridTest, RequestedDeadlinesAreStartPlusWholePeriods) {
    const GridCase c = GetParam();
    const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
    auto time = std::make_shared<SteppedTime>(start);
    SteppedRun run{time.get(), std::chrono::milliseconds(c.workMs)};
    const UINT id =
        platform::detail::SetTimerOn(time, static_cast<UINT>(c.periodMs), TakeTime,
                                     reinterpret_cast<std::uintptr_t>(&run), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (run.count < 20)
        std::this_thread::yield();
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    const auto deadlines = time->Deadlines();
    ASSERT_GE(deadlines.size(), 20u);
    const auto period = std::chrono::milliseconds(c.periodMs);
    for (std::size_t k = 0; k < deadlines.size(); ++k) {
        const auto slot = static_cast<int>(1 + k * c.slotsPerTick);
        EXPECT_EQ(deadlines[k], start + slot * period) << "deadline " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Callbacks, TimerGridTest,
                         ::testing::Values(GridCase{10, 1, 1}, GridCase{10, 7, 1},
                                           GridCase{10, 9, 1}, GridCase{10, 25, 3},
                                           GridCase{7, 15, 3}, GridCase{20, 45, 3}));

// A tick that sends to the GUI thread's window while the GUI thread kills its timer.
struct SendingTick {
    HWND target = nullptr;
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> result{0};
};

void SendFromTick(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* tick = reinterpret_cast<SendingTick*>(user);
    tick->sending = true;
    tick->result = SendMessageA(tick->target, WM_USER, 0, 0);
}

LRESULT AnswerSeven(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return msg == WM_USER ? 7 : DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST(TimerTest, KillAnswersTheTicksSendInsteadOfDeadlocking) {
    platform_test::GuiApp();
    QWidget widget;
    SendingTick tick;
    tick.target = RegisterHostWindow(&widget, AnswerSeven);
    ASSERT_NE(tick.target, nullptr);
    const UINT id =
        timeSetEvent(1, 1, SendFromTick, reinterpret_cast<std::uintptr_t>(&tick), TIME_PERIODIC);
    while (!tick.sending)
        std::this_thread::yield(); // no event loop here: only the kill's wait can answer
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(tick.result, 7);
}

TEST(TimerTest, RefusesBadArguments) {
    Ticks ticks;
    EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(0, 1, Record, reinterpret_cast<std::uintptr_t>(&ticks), TIME_PERIODIC),
              0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(987654), MMSYSERR_INVALPARAM);
}

TEST(TimerTest, KillingAKilledTimerFromAnotherThreadIsSafe) {
    Ticks ticks;
    const UINT id =
        timeSetEvent(1, 1, Record, reinterpret_cast<std::uintptr_t>(&ticks), TIME_PERIODIC);
    WaitForTicks(ticks, 2);
    std::atomic<int> succeeded{0};
    std::vector<std::thread> killers;
    for (int i = 0; i < 4; ++i) {
        killers.emplace_back([&] { succeeded += timeKillEvent(id) == TIMERR_NOERROR; });
    }
    for (auto& k : killers)
        k.join();
    EXPECT_EQ(succeeded, 1);
    EXPECT_FALSE(ticks.inside);
}

} // namespace
