// TTLCThread: the worker of one time-lapse series. It looks at its queue every 200 ms
// (at once when something is queued) and hands the requests to the button panel one
// at a time, never while the camera is still busy with the previous
// picture, and ends on a STOP at the head of the queue. For the length of the series it
// keeps the processing window from popping up between pictures.
#pragma once

#include "shell/tlc_clock.h"
#include "shell/tlc_series.h"

#include <functional>
#include <string>
#include <thread>

class TTLCThread {
public:
    static constexpr std::chrono::milliseconds kRoundPause{200};

    // Created suspended: saves the processing-window choice of optionsFile and writes
    // "never" in its place. ended runs on the worker when it handled STOP.
    TTLCThread(TlcSeries& series, TlcClock& clock, std::string optionsFile,
               std::function<void()> ended);
    // Ends the worker (quietly, when it has not ended yet) and waits for it.
    ~TTLCThread();
    TTLCThread(const TTLCThread&) = delete;
    TTLCThread& operator=(const TTLCThread&) = delete;

    void Run();

private:
    struct ShowChoice {
        bool never, always, noFace;
    };

    void Loop(std::stop_token stop);
    void PauseRound(std::stop_token stop);
    void IssueRequest();
    void RestoreShowChoice();

    TlcSeries& series_;
    TlcClock& clock_;
    std::string optionsFile_;
    std::function<void()> ended_;
    ShowChoice saved_{};
    bool restored_ = false;
    std::jthread thread_;
};
