// A clock for time-lapse tests: time stands still until the test moves it, and then it
// moves from one waiting thread's deadline to the next, letting each woken thread run
// until it waits again (or ends) before going on. The series' own timer runs on the
// platform's multimedia timer with this time put in, so its deadlines are the real ones.
#pragma once

#include "shell/tlc_clock.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

namespace tlctest {

class VirtualClock final : public TlcClock {
public:
    VirtualClock() = default;
    ~VirtualClock() override = default;

    UINT StartTimer(UINT periodMs, UINT resolutionMs, LPTIMECALLBACK callback,
                    std::uintptr_t user) override;
    void KillTimer(UINT id) override;
    void Pause(std::chrono::milliseconds duration, std::stop_token stop) override;
    std::jthread StartThread(std::function<void(std::stop_token)> body) override;

    // Milliseconds since the clock was made.
    std::int64_t Now() const;
    // Moves time to the instant given (never back), waking every thread on the way in
    // deadline order; the GUI thread's events are handled meanwhile and at the end.
    void AdvanceTo(std::int64_t ms);
    void AdvanceBy(std::int64_t ms) { AdvanceTo(Now() + ms); }
    // Lets every running thread reach its next wait and handles the GUI's events.
    void Settle();

    // The timer's side (used by its time adapter).
    struct Waiter {
        std::int64_t deadline;
        std::uint64_t order;
        bool released = false;
    };
    Waiter* Enter(std::int64_t deadline);
    bool Released(Waiter* waiter);
    void Leave(Waiter* waiter, bool running);

private:
    bool SettledLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::int64_t now_ = 0;
    std::uint64_t order_ = 0;
    int running_ = 0;
    std::list<Waiter*> waiters_;
};

} // namespace tlctest
