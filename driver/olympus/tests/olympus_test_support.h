// The built Olympus driver under the host harness of the driver tests, over the
// simulated RyeDLL cameras.
#pragma once

#include "driver_harness.h"
#include "ryedll/ryedll_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace olympustest {

using drivertest::DriverHarness;

// A camera whose model name has blanks and brackets, at a quick live-view pace.
inline const char* const kCamera =
    "[camera]\nmodel = \"AB-1 (2)\"\nframe_interval_ms = 2\npicture = 800x600\n";

inline const char* const kFileReceived = "Camera Event File Received";
inline const char* const kProgress = "Camera Event Progress Status";
inline const char* const kShutdown = "Camera going to shutdown";

// The simulator's vendor calls since the last clearing, one entry each.
std::vector<std::string> RyeCalls();
bool Called(const std::string& line);

class OlympusDriverTest : public ::testing::Test {
protected:
    // Loads the scenario and the driver; with create the object is built on the panel.
    void Open(const char* scenario, bool create = true);
    void Create();
    void TearDown() override;
    DriverHarness& h() { return *harness_; }
    const drivertest::DriverExports& d() { return harness_->Driver(); }
    HWND Window() const { return window_; }
    // Waits until the camera has delivered more live-view frames than now.
    bool WaitForFrames(std::uint32_t more = 1);

    std::unique_ptr<DriverHarness> harness_;
    HWND window_ = nullptr;
};

} // namespace olympustest
