/*
 * Implements TlcClock with the real system: periodic multimedia timers, a pause that ends early on
 * a stop request, and threads started as jthreads. One instance, built on first use, serves every
 * caller.
 */
#include "shell/tlc_clock.h"

#include <condition_variable>
#include <mutex>

namespace {

class SystemClock final : public TlcClock {
public:
    UINT StartTimer(UINT periodMs, UINT resolutionMs, LPTIMECALLBACK callback,
                    std::uintptr_t user) override {
        return timeSetEvent(periodMs, resolutionMs, callback, user, TIME_PERIODIC);
    }
    void KillTimer(UINT id) override { timeKillEvent(id); }
    void Pause(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so the wait ends only when the duration runs out or stop
        // is requested; the local mutex exists only for the condition variable.
        wake.wait_for(lock, stop, duration, [] { return false; });
    }
    std::jthread StartThread(std::function<void(std::stop_token)> body) override {
        return std::jthread(std::move(body));
    }
};

} // namespace

TlcClock& SystemTlcClock() {
    static SystemClock clock;
    return clock;
}
