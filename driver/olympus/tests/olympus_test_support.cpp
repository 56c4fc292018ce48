/*
 * Shared helpers for the Olympus driver tests read the simulator's call history and provide a
 * fixture that loads a scenario, loads the driver library through the harness and builds the
 * module window. Open must come before Create, since Create uses the harness that Open makes.
 * TearDown releases the harness before it resets the simulator.
 */
#include "olympus_test_support.h"

#include <algorithm>

namespace olympustest {

std::vector<std::string> RyeCalls() {
    // The buffer is one longer than the reported length, leaving room for a terminator; reading it
    // through c_str stops the split at the first null.
    std::string text(RYESIM_GetCallHistory(nullptr, 0) + 1, '\0');
    RYESIM_GetCallHistory(text.data(), text.size());
    return drivertest::SplitLines(text.c_str());
}

bool Called(const std::string& line) {
    const auto calls = RyeCalls();
    // The match is on whole lines, so a call with extra arguments does not count.
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

void OlympusDriverTest::Open(const char* scenario, bool create) {
    // A scenario that fails to load stops the test with the simulator's error text before any
    // driver is loaded.
    ASSERT_EQ(RYESIM_LoadScenarioText(scenario), 0) << RYESIM_LastError();
    harness_ =
        std::make_unique<DriverHarness>(DriverHarness::kSimulatorUntouched, "lmdhost-olympus.dll");
    ASSERT_TRUE(h().Loaded());
    if (create) Create();
}

void OlympusDriverTest::Create() {
    window_ = h().Create();
    ASSERT_NE(window_, nullptr);
}

void OlympusDriverTest::TearDown() {
    // The driver and its window go first, so the simulator is reset only after nothing holds it.
    harness_.reset();
    RYESIM_Reset();
}

bool OlympusDriverTest::WaitForFrames(std::uint32_t more) {
    // The target is taken from the count now, so the default waits for at least one frame
    // delivered after the call.
    const std::uint32_t target = RYESIM_FramesDelivered(0) + more;
    return h().WaitFor([&] { return RYESIM_FramesDelivered(0) >= target; });
}

} // namespace olympustest
