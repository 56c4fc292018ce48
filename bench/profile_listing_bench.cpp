// What a configuration panel that lists every setting costs in ini writes: the built Canon
// driver lists each of its parameters (and the connected cameras) into a fresh
// lmdhost.ini, one section per parameter, as the host does. Prints the median time of a
// whole listing and the keys the file ends with; asserts nothing.
#include "driver_harness.h"

#include "platform/profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;

const std::string kScenario = "[camera]\nmodel = PowerShot A80\n";

// Everything the driver lists, cameras first as the host's panel does.
const std::vector<std::string> kParameters{"Camera",       "AvValue",
                                           "TvValue",      "ISO",
                                           "FocusPoint",   "PhotoEffect",
                                           "ShootingMode", "AFDistance",
                                           "WBSetting",    "FlashMode",
                                           "ExposureComp", "FlashComp",
                                           "MLMode",       "ImageFormatAttribute",
                                           "AFLock",       "ZoomPos",
                                           "MaxZoomPos",   "DigitalZoom"};

double ListEverything(const drivertest::DriverHarness& h, const std::string& ini) {
    unlink(ini.c_str());
    const auto start = Clock::now();
    for (const std::string& name : kParameters)
        h.Driver().EnumParameterValues(name.c_str(), ini.c_str(), (name + "_items").c_str());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t KeysIn(const std::string& ini) {
    std::size_t keys = 0;
    for (const std::string& section : platform::ProfileSectionNames(ini))
        keys += platform::ProfileSectionKeys(ini, section).size();
    return keys;
}

} // namespace

int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    drivertest::DriverHarness h(kScenario);
    if (!h.Loaded() || h.Create() == nullptr) {
        std::fprintf(stderr, "the driver or its camera is not available\n");
        return 1;
    }
    const std::string ini = h.LmdhostIni();
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
        times.push_back(ListEverything(h, ini));
    std::sort(times.begin(), times.end());
    std::printf("listing %zu parameters into a fresh lmdhost.ini: %zu keys, median %.2f ms "
                "(fastest %.2f ms) over %d runs\n",
                kParameters.size(), KeysIn(ini), times[times.size() / 2], times.front(), kRuns);
    std::fflush(stdout);
    h.Driver().DestroyModuleWindow();
    return 0;
}
