/*
 * Runs the time-lapse code on test-driven time. StartThread threads, Pause sleepers and the
 * multimedia timer's thread (through TimerTimeAdapter) each wait as a Waiter with a deadline in
 * virtual milliseconds. running_ counts threads that have not yet reached a wait. AdvanceTo
 * releases waiters one at a time in deadline order, and Settle pumps Qt events until nothing runs,
 * so each woken thread finishes its step before time moves on. All of this state is guarded by
 * mutex_, and every change is signalled on wake_.
 */
#include "tlc_test_clock.h"

#include "timer_time.h"

#include <QCoreApplication>

#include <algorithm>
#include <thread>

namespace tlctest {
namespace {

using platform::detail::TimerClock;
// Virtual millisecond 0 maps to this point, so Now adds it and WaitUntil subtracts it.
const TimerClock::time_point kEpoch = TimerClock::time_point{} + std::chrono::hours(1);

// The multimedia timer's view of the virtual time.
class TimerTimeAdapter final : public platform::detail::TimerTime {
public:
    explicit TimerTimeAdapter(VirtualClock& clock) : clock_(clock) {}
    TimerClock::time_point Now() override {
        return kEpoch + std::chrono::milliseconds(clock_.Now());
    }
    // Returns true when stopped and false when the virtual clock released this deadline; Enter
    // counts the thread as waiting, and Leave with true counts it as running again.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimerClock::time_point deadline, const std::function<bool()>& stopped) override {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - kEpoch).count();
        VirtualClock::Waiter* waiter = clock_.Enter(ms);
        for (;;) {
            if (stopped()) {
                clock_.Leave(waiter, false);
                return true;
            }
            if (clock_.Released(waiter)) {
                clock_.Leave(waiter, true);
                return false;
            }
            // The kill signals this condition; the release is seen on the next look.
            wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

private:
    VirtualClock& clock_;
};

} // namespace

std::int64_t VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

UINT VirtualClock::StartTimer(UINT periodMs, UINT, LPTIMECALLBACK callback, std::uintptr_t user) {
    {
        std::lock_guard lock(mutex_);
        ++running_; // the timer's thread runs until it first waits
    }
    const UINT id = platform::detail::SetTimerOn(std::make_shared<TimerTimeAdapter>(*this),
                                                 periodMs, callback, user, TIME_PERIODIC);
    // A failed start means no timer thread will ever Enter, so the count taken above is given
    // back.
    if (id == 0) {
        std::lock_guard lock(mutex_);
        --running_;
    }
    wake_.notify_all();
    return id;
}

void VirtualClock::KillTimer(UINT id) {
    timeKillEvent(id);
}

VirtualClock::Waiter* VirtualClock::Enter(std::int64_t deadline) {
    std::lock_guard lock(mutex_);
    // order_ breaks ties: of two waiters with the same deadline, the one that entered first is
    // released first.
    auto* waiter = new Waiter{deadline, order_++};
    waiters_.push_back(waiter);
    --running_;
    wake_.notify_all();
    return waiter;
}

bool VirtualClock::Released(Waiter* waiter) {
    std::lock_guard lock(mutex_);
    return waiter->released;
}

void VirtualClock::Leave(Waiter* waiter, bool running) {
    std::lock_guard lock(mutex_);
    waiters_.remove(waiter);
    delete waiter;
    if (running) ++running_;
    wake_.notify_all();
}

void VirtualClock::Pause(std::chrono::milliseconds duration, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    Waiter waiter{now_ + duration.count(), order_++};
    waiters_.push_back(&waiter);
    --running_;
    wake_.notify_all();
    wake_.wait(lock, stop, [&] { return waiter.released; });
    waiters_.remove(&waiter);
    ++running_;
    wake_.notify_all();
}

std::jthread VirtualClock::StartThread(std::function<void(std::stop_token)> body) {
    {
        // Counted before the thread exists, so Settle cannot see zero between the start and the
        // body's first wait.
        std::lock_guard lock(mutex_);
        ++running_;
    }
    return std::jthread([this, body = std::move(body)](std::stop_token stop) {
        body(stop);
        std::lock_guard lock(mutex_);
        --running_;
        wake_.notify_all();
    });
}

bool VirtualClock::SettledLocked() const {
    // A released waiter that has not yet left still counts as work to run.
    return running_ == 0 && std::none_of(waiters_.begin(), waiters_.end(),
                                         [](const Waiter* w) { return w->released; });
}

void VirtualClock::Settle() {
    // Three settled looks in a row are needed because handling events may start timers or threads,
    // and any unsettled look resets the count.
    for (int calm = 0; calm < 3;) {
        bool settled;
        {
            std::lock_guard lock(mutex_);
            settled = SettledLocked();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        if (settled) {
            ++calm;
        } else {
            calm = 0;
            std::this_thread::yield();
        }
    }
}

void VirtualClock::AdvanceTo(std::int64_t ms) {
    for (;;) {
        Settle();
        std::lock_guard lock(mutex_);
        Waiter* next = nullptr;
        // Example: with waiters at 100 (order 3), 100 (order 1) and 250, AdvanceTo(200) releases
        // order 1 and then order 3 at now_ 100, then sets now_ to 200. A timer that re-enters at
        // 200 meanwhile is released in the same call, and 250 keeps waiting.
        for (Waiter* waiter : waiters_) {
            if (waiter->deadline > ms) continue;
            if (next == nullptr || waiter->deadline < next->deadline ||
                (waiter->deadline == next->deadline && waiter->order < next->order))
                next = waiter;
        }
        if (next == nullptr) {
            // max keeps time from going back when ms is below now_.
            now_ = std::max(now_, ms);
            break;
        }
        now_ = std::max(now_, next->deadline);
        next->released = true;
        wake_.notify_all();
    }
    Settle();
}

} // namespace tlctest
