/*
 * Runs a worker thread that releases requests through the button-panel plugin at paced rounds.
 * Construction saves three idPhoto flags from the options file and forces them to a fixed setting.
 * Run starts one stoppable thread on the clock. Loop then asks the series for each step, issuing a
 * release or just pausing, and a stop or the series' own wake can cut any pause short. Quit, End
 * and destruction all write the saved flags back, and restored_ keeps that to a single write.
 */
#include "shell/tlc_thread.h"

#include "shell/plugin_entry_points.h"

#include "platform/module.h"
#include "platform/profile.h"

namespace {

constexpr const char* kIdPhoto = "idPhoto";

// The flag is stored as an integer, so any nonzero value reads as true; when the key is absent the
// fallback is passed as 1 or 0.
bool ReadFlag(const std::string& file, const char* key, bool fallback) {
    return platform::ProfileInt(file, kIdPhoto, key, fallback ? 1 : 0) != 0;
}

void WriteFlag(const std::string& file, const char* key, bool value) {
    platform::WriteProfileString(file, kIdPhoto, key, value ? "1" : "0");
}

} // namespace

TTLCThread::TTLCThread(TlcSeries& series, TlcClock& clock, std::string optionsFile,
                       std::function<void()> ended)
    : series_(series), clock_(clock), optionsFile_(std::move(optionsFile)),
      ended_(std::move(ended)) {
    // The user's choice is read before it is overwritten below; if a key is absent, the defaults
    // false, false and true apply.
    saved_ = {ReadFlag(optionsFile_, "ShowPWNever", false),
              ReadFlag(optionsFile_, "ShowPWAlways", false),
              ReadFlag(optionsFile_, "ShowPWNOFace", true)};
    WriteFlag(optionsFile_, "ShowPWNever", true);
    WriteFlag(optionsFile_, "ShowPWAlways", false);
    WriteFlag(optionsFile_, "ShowPWNOFace", false);
}

TTLCThread::~TTLCThread() {
    // Requesting the stop before joining fires the stop_callback in PauseRound, so the join
    // doesn't wait out a whole kRoundPause.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    // Never started: the user's choice still goes back.
    RestoreShowChoice();
}

void TTLCThread::Run() {
    // A second Run while the thread is live does nothing, so two Loops never share series_ at
    // once.
    if (thread_.joinable()) return;
    thread_ = clock_.StartThread([this](std::stop_token stop) { Loop(stop); });
}

void TTLCThread::Loop(std::stop_token stop) {
    for (;;) {
        // The stop request is handed to the series, so the series chooses the step that follows a
        // stop.
        switch (series_.NextWorkerStep(stop.stop_requested())) {
        case TlcWorkerStep::Quit:
            RestoreShowChoice();
            return;
        case TlcWorkerStep::End:
            RestoreShowChoice();
            if (ended_) ended_();
            return;
        case TlcWorkerStep::Release:
            IssueRequest();
            break;
        case TlcWorkerStep::Wait:
            break;
        }
        // Release and Wait both end in a pause, so the next step comes a round later unless the
        // series or a stop wakes it.
        PauseRound(stop);
    }
}

void TTLCThread::PauseRound(std::stop_token stop) {
    // A fresh stop_source is made for each round, and the series gets its address so it can end
    // the pause early. The callback forwards the thread's own stop into it. The pointer is cleared
    // before return because round dies with this frame.
    std::stop_source round;
    std::stop_callback ending(stop, [&round] { round.request_stop(); });
    series_.SetWorkerWake(&round);
    clock_.Pause(kRoundPause, round.get_token());
    series_.SetWorkerWake(nullptr);
}

void TTLCThread::IssueRequest() {
    HMODULE library = LoadLibraryA("knobs2.dll");
    if (library == nullptr) return;
    if (auto invoke = reinterpret_cast<PluginInvokeFn>(GetProcAddress(library, "Invoke"))) {
        // Busy from the request on: the panel's first event may come after our next
        // round, and no second request may overtake the first picture.
        series_.RequestIssued();
        invoke("TLCRELEASE", "");
    }
    FreeLibrary(library);
}

void TTLCThread::RestoreShowChoice() {
    // The destructor calls this after Loop may already have restored, so the guard keeps the flags
    // from being written twice.
    if (restored_) return;
    restored_ = true;
    WriteFlag(optionsFile_, "ShowPWNever", saved_.never);
    WriteFlag(optionsFile_, "ShowPWAlways", saved_.always);
    WriteFlag(optionsFile_, "ShowPWNOFace", saved_.noFace);
}
