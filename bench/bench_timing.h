// Timing of one piece of work for the benchmark programs.
#pragma once

#include <chrono>
#include <functional>

namespace benchtiming {

// Mean microseconds per call over at least a quarter second, after a warm-up call.
inline double MicrosecondsPerCall(const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    work();
    int calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration elapsed{};
    do {
        work();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(250));
    return std::chrono::duration<double, std::micro>(elapsed).count() / calls;
}

} // namespace benchtiming
