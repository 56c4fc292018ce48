// Profile-string reads per second on a 2,000-key file: unchanged between reads (served
// from the parse cache) and rewritten between reads (parsed again each time). Keys
// written per second into a 50-key settings file, one key per write and 50 keys per
// transaction. Also the lateness of a periodic timer's ticks, which stays flat when the
// timer does not drift.
#include "platform/profile.h"
#include "platform/timer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kKeys = 2000;

// Builds the 2,000-key file on the first call only, because the static lambda runs once per
// process, and returns the same path to each later caller. main also calls it at the end to find
// the directory to remove.
std::string MakeProfile() {
    static const std::string path = [] {
        // The process id in the directory name keeps two runs at the same time from writing the
        // same file.
        const auto dir = std::filesystem::temp_directory_path() /
                         ("capdeck-profile-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "bench.ini").string();
        std::vector<std::pair<std::string, std::string>> keys;
        for (int k = 0; k < kKeys; ++k) {
            keys.emplace_back("Key" + std::to_string(k), "value number " + std::to_string(k));
        }
        platform::WriteProfileSection(file, "Section", keys, true);
        return file;
    }();
    return path;
}

void ReadString(benchmark::State& state, const std::string& file, int i) {
    // The longest value, "value number 1999", is 17 characters, well within this buffer.
    char buf[128];
    // Keys cycle through the file, so every read finds an existing key however many iterations
    // run: i = 2005 reads Key5.
    const std::string key = "Key" + std::to_string(i % kKeys);
    benchmark::DoNotOptimize(
        GetPrivateProfileStringA("Section", key.c_str(), "", buf, sizeof buf, file.c_str()));
    (void)state;
}

void BM_ProfileReadUnchanged(benchmark::State& state) {
    const std::string file = MakeProfile();
    int i = 0;
    for (auto _ : state)
        ReadString(state, file, i++);
    state.counters["reads/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileReadUnchanged);

void BM_ProfileReadChangedBetweenReads(benchmark::State& state) {
    const std::string file = MakeProfile();
    int i = 0;
    for (auto _ : state) {
        // The write is outside the timed region, so reads/s counts only the read. The read then
        // finds the file changed since the last one.
        state.PauseTiming();
        platform::WriteProfileString(file, "Changes", "Counter", std::to_string(i));
        state.ResumeTiming();
        ReadString(state, file, i++);
    }
    state.counters["reads/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileReadChangedBetweenReads);

constexpr int kSettingsKeys = 50;

// This file sits in the same process-id directory, so main's remove_all deletes it too, and each
// run starts without it.
std::string SettingsFile() {
    return (std::filesystem::path(MakeProfile()).parent_path() / "settings.ini").string();
}

// i = 73 gives Setting23, so the one-key benchmark rewrites the same 50 keys in turn.
std::string SettingsKey(int i) {
    return "Setting" + std::to_string(i % kSettingsKeys);
}

void BM_ProfileWriteOneKeyPerWrite(benchmark::State& state) {
    const std::string file = SettingsFile();
    int i = 0;
    for (auto _ : state) {
        platform::WriteProfileString(file, "Settings", SettingsKey(i), std::to_string(i));
        ++i;
    }
    state.counters["keys/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileWriteOneKeyPerWrite)->UseRealTime(); // the disk, not the CPU, is the cost

void BM_ProfileWriteSectionAtOnce(benchmark::State& state) {
    const std::string file = SettingsFile();
    int i = 0;
    std::vector<std::pair<std::string, std::string>> keys(kSettingsKeys);
    for (auto _ : state) {
        for (int k = 0; k < kSettingsKeys; ++k)
            keys[k] = {SettingsKey(k), std::to_string(i + k)};
        platform::WriteProfileSection(file, "Settings", keys, false);
        ++i;
    }
    // Scaling by the 50 keys makes the rate count keys, not section writes, so it compares with
    // the one-key case: 100 iterations give 5,000 keys.
    state.counters["keys/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSettingsKeys, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileWriteSectionAtOnce)->UseRealTime();

// Shared between the timer callback and the polling main thread. ticks is atomic because main
// reads it while the callback writes it.
struct TimerRun {
    std::atomic<int> ticks{0};
    std::chrono::steady_clock::time_point start;
    std::vector<double> lateMs;
};

// Tick k is measured against start + k * 10 ms, not against the previous tick, so any drift adds
// up in the later ticks' figures. For example, tick 3 arriving 37 ms after start is 7 ms late.
void Tick(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* run = reinterpret_cast<TimerRun*>(user);
    const int k = run->ticks.load() + 1;
    const auto slot = run->start + std::chrono::milliseconds(10) * k;
    run->lateMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - slot).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(6)); // a slow callback
    // ticks is stored after the push, so once main sees 100, lateMs already holds at least 100
    // entries.
    run->ticks = k;
}

// Not a Google Benchmark case: one run of 100 ticks, reporting how late the first and
// the last ten ticks were against their slots start + k * 10 ms.
void ReportTimerDrift() {
    TimerRun run;
    // Leaves room for ticks that arrive between reaching 100 and timeKillEvent, without
    // reallocating inside the callback.
    run.lateMs.reserve(200);
    run.start = std::chrono::steady_clock::now();
    const UINT id =
        timeSetEvent(10, 1, Tick, reinterpret_cast<std::uintptr_t>(&run), TIME_PERIODIC);
    while (run.ticks < 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timeKillEvent(id);
    // Entry k - 1 holds tick k, so mean(0, 10) covers ticks 1-10 and mean(90, 100) covers ticks
    // 91-100.
    auto mean = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += run.lateMs[i];
        return sum / static_cast<double>(to - from);
    };
    std::printf("timer 10 ms with a 6 ms callback: ticks 1-10 late by %.2f ms on average, "
                "ticks 91-100 by %.2f ms\n",
                mean(0, 10), mean(90, 100));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportTimerDrift();
    std::error_code ignored;
    // The error_code overload reports a failed removal through ignored instead of throwing.
    std::filesystem::remove_all(std::filesystem::path(MakeProfile()).parent_path(), ignored);
    return 0;
}
