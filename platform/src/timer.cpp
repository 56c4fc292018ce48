// Multimedia timers: one thread per timer, waking at absolute deadlines start + k * period
// so a slow callback delays a tick but never shifts the ones after it. Killing a timer
// waits for its thread in a wait that serves sent messages: a callback blocked in a
// SendMessage to the killing thread is answered instead of deadlocking.
#include "kernel_object.h"
#include "timer_time.h"

#include "platform/sync.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::detail {
namespace {

using Clock = TimerClock;

class SteadyTime final : public TimerTime {
public:
    Clock::time_point Now() override { return Clock::now(); }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   Clock::time_point deadline, const std::function<bool()>& stopped) override {
        return wake.wait_until(lock, deadline, stopped);
    }
};

// Signalled when the timer's thread has run its last callback.
class TimerEnd final : public KernelObject {
public:
    bool TryAcquire() override { return finished.load(std::memory_order_acquire); }
    const char* Kind() const override { return "timer end"; }
    void Signal() {
        finished.store(true, std::memory_order_release);
        WakeWaiters();
    }
    std::atomic<bool> finished{false};
};

struct Timer {
    UINT id = 0;
    LPTIMECALLBACK callback = nullptr;
    std::uintptr_t user = 0;
    Clock::duration delay{};
    bool periodic = false;
    std::shared_ptr<TimerTime> time;

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread::id threadId;
    std::atomic<bool> fired{false}; // a one-shot timer has started its callback
    TimerEnd end;
    std::thread thread; // guarded by the table's mutex
};

// Next deadline on the grid; ticks missed while a callback overran are skipped, not
// fired in a burst.
Clock::time_point NextDeadline(Clock::time_point deadline, Clock::duration period,
                               TimerTime& time) {
    deadline += period;
    const auto now = time.Now();
    if (deadline < now) deadline += ((now - deadline) / period + 1) * period;
    return deadline;
}

void Run(const std::shared_ptr<Timer>& timer, Clock::time_point start) {
    std::unique_lock lock(timer->mutex);
    timer->threadId = std::this_thread::get_id();
    TimerTime& time = *timer->time;
    const auto stopped = [&] { return timer->stop; };
    for (auto deadline = start + timer->delay;;
         deadline = NextDeadline(deadline, timer->delay, time)) {
        if (time.WaitUntil(lock, timer->wake, deadline, stopped)) break;
        if (!timer->periodic) timer->fired = true;
        lock.unlock();
        timer->callback(timer->id, 0, timer->user, 0, 0);
        lock.lock();
        if (!timer->periodic) break;
    }
    timer->end.Signal();
}

// Waits for the timer's thread to end, answering the messages sent to this thread
// meanwhile, then joins it.
void Finish(Timer& timer, std::thread& thread) {
    WaitOn(&timer.end, INFINITE);
    if (thread.joinable()) thread.join();
}

class TimerTable {
public:
    // The wake-up the waits below use must outlive this table.
    TimerTable() { WakeWaiters(); }
    ~TimerTable() {
        std::map<UINT, std::shared_ptr<Timer>> timers;
        {
            std::lock_guard lock(mutex_);
            timers.swap(timers_);
        }
        for (auto& [id, timer] : timers)
            Stop(*timer);
        for (auto& [id, timer] : timers)
            Finish(*timer, timer->thread);
        for (auto& zombie : zombies_)
            Finish(*zombie, zombie->thread);
    }

    UINT Add(std::shared_ptr<TimerTime> time, UINT delayMs, LPTIMECALLBACK callback,
             std::uintptr_t user, bool periodic) {
        auto timer = std::make_shared<Timer>();
        timer->callback = callback;
        timer->user = user;
        timer->delay = std::chrono::milliseconds(delayMs);
        timer->periodic = periodic;
        timer->time = std::move(time);
        const auto start = timer->time->Now();
        std::lock_guard lock(mutex_);
        ReapFinished();
        timer->id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;
        timer->thread = std::thread(Run, timer, start);
        timers_[timer->id] = timer;
        return timer->id;
    }

    // False for an unknown timer and for a one-shot timer that has fired (it is gone
    // once its callback started, as on Windows; a running callback is still waited for).
    bool Kill(UINT id) {
        std::shared_ptr<Timer> timer;
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            const auto it = timers_.find(id);
            if (it == timers_.end()) return false;
            timer = it->second;
            timers_.erase(it);
            Stop(*timer);
            if (IsTimerThread(*timer)) {
                // Killed from its own callback: the thread ends when the callback returns
                // and is joined later.
                zombies_.push_back(timer);
                return timer->periodic;
            }
            thread = std::move(timer->thread);
        }
        Finish(*timer, thread);
        return !timer->fired;
    }

private:
    static void Stop(Timer& timer) {
        {
            std::lock_guard lock(timer.mutex);
            timer.stop = true;
        }
        timer.wake.notify_all();
    }

    static bool IsTimerThread(Timer& timer) {
        std::lock_guard lock(timer.mutex);
        return timer.threadId == std::this_thread::get_id();
    }

    // One-shot timers that have fired, and timers killed from their own callback, whose
    // threads have ended. Caller holds mutex_.
    void ReapFinished() {
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (!it->second->end.finished) {
                ++it;
                continue;
            }
            it->second->thread.join();
            it = timers_.erase(it);
        }
        std::erase_if(zombies_, [](const std::shared_ptr<Timer>& zombie) {
            if (!zombie->end.finished) return false;
            zombie->thread.join();
            return true;
        });
    }

    std::mutex mutex_;
    std::map<UINT, std::shared_ptr<Timer>> timers_;
    std::vector<std::shared_ptr<Timer>> zombies_;
    UINT nextId_ = 1;
};

TimerTable& Timers() {
    static TimerTable table;
    return table;
}

} // namespace

UINT SetTimerOn(std::shared_ptr<TimerTime> time, UINT delayMs, LPTIMECALLBACK callback,
                std::uintptr_t user, UINT flags) {
    if (callback == nullptr || delayMs == 0) return 0;
    return Timers().Add(std::move(time), delayMs, callback, user, (flags & TIME_PERIODIC) != 0);
}

} // namespace platform::detail

UINT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, std::uintptr_t user, UINT flags) {
    return platform::detail::SetTimerOn(std::make_shared<platform::detail::SteadyTime>(), delayMs,
                                        callback, user, flags);
}

UINT timeKillEvent(UINT timerId) {
    return platform::detail::Timers().Kill(timerId) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}
