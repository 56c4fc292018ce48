// Internal: the time a multimedia timer runs on. The real one is the steady clock and a
// condition-variable wait; tests put in their own to see which deadlines a timer asks
// for while its callback takes time.
#pragma once

#include "platform/timer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::detail {

using TimerClock = std::chrono::steady_clock;

class TimerTime {
public:
    virtual ~TimerTime() = default;
    virtual TimerClock::time_point Now() = 0;
    // Waits (lock held on entry and return) until the deadline or until stopped() holds;
    // true when stopped.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           TimerClock::time_point deadline,
                           const std::function<bool()>& stopped) = 0;
};

// timeSetEvent on the given time.
UINT SetTimerOn(std::shared_ptr<TimerTime> time, UINT delayMs, LPTIMECALLBACK callback,
                std::uintptr_t user, UINT flags);

} // namespace platform::detail
