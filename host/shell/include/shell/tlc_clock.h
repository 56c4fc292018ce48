// The time a time-lapse series runs on: its periodic one-second timer, the worker's
// pauses between rounds and the worker thread itself. The program uses the multimedia
// timer and real sleeps; a test puts in a clock of its own so that a long series runs
// in a moment and every tick lands on a known instant.
#pragma once

#include "platform/timer.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

class TlcClock {
public:
    virtual ~TlcClock() = default;

    // A periodic timer (timeSetEvent semantics): the id, or 0 when it could not start.
    virtual UINT StartTimer(UINT periodMs, UINT resolutionMs, LPTIMECALLBACK callback,
                            std::uintptr_t user) = 0;
    // When it returns, the callback is not running and won't run again.
    virtual void KillTimer(UINT id) = 0;
    // Waits for the time given, or less when a stop is requested through the token.
    virtual void Pause(std::chrono::milliseconds duration, std::stop_token stop) = 0;
    // Starts the thread that pauses on this clock.
    virtual std::jthread StartThread(std::function<void(std::stop_token)> body) = 0;
};

// The multimedia timer, the steady clock and plain threads.
TlcClock& SystemTlcClock();
