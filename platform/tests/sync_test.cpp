// Events, threads, waits and handles of the platform layer (no GUI involved).
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

// One mode of event reset, together with what a second zero-timeout wait returns after a single
// SetEvent.
struct EventCase {
    const char* name;
    BOOL manualReset;
    DWORD secondWait; // after one SetEvent and one satisfied wait
};

// Runs one body for both reset modes; the suffix of each test name comes from EventCase::name.
class EventResetTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventResetTest, SetSatisfiesWaitsAsItsResetModeSays) {
    const EventCase& c = GetParam();
    HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event));
    // The first wait consumes the signal. An auto-reset event is cleared by that wait, while a
    // manual-reset one stays signalled until ResetEvent.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(Modes, EventResetTest,
                         ::testing::Values(EventCase{"manual", TRUE, WAIT_OBJECT_0},
                                           EventCase{"auto", FALSE, WAIT_TIMEOUT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Events, InitialStateIsSignalled) {
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Events, BadHandlesFail) {
    // The bogus handle points at a local int, so it is an address that was never returned by any
    // Create call.
    int notAHandle = 0;
    auto* bogus = reinterpret_cast<HANDLE>(&notAHandle);
    EXPECT_FALSE(SetEvent(bogus));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ResetEvent(nullptr));
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(bogus));
    // Waiting for oneself would never end.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_FAILED);
}

// State handed to the thread routines: the event they wait for, a count of completed runs, and the
// id seen from inside the thread.
struct Shared {
    HANDLE go = nullptr;
    std::atomic<int> counter{0};
    std::atomic<DWORD> seenId{0};
};

// Records its own thread id, blocks until go is set, counts once and exits with 42.
DWORD WaitThenCount(void* param) {
    auto* shared = static_cast<Shared*>(param);
    shared->seenId = GetCurrentThreadId();
    WaitForSingleObject(shared->go, INFINITE);
    ++shared->counter;
    return 42;
}

TEST(Threads, EventWakesAnotherThreadAndThreadHandleSignalsAtItsEnd) {
    Shared shared;
    shared.go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitThenCount, &shared, 0, &id);
    ASSERT_NE(thread, nullptr);
    // The 20 ms timeout shows that the thread is still blocked on go, and its exit code reads
    // STILL_ACTIVE while it runs.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(shared.counter, 1);
    // The id reported by CreateThread matches the one the thread saw itself, and differs from the
    // caller's.
    EXPECT_EQ(shared.seenId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(thread);
    CloseHandle(shared.go);
}

DWORD Count(void* param) {
    ++static_cast<Shared*>(param)->counter;
    return 7;
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    Shared shared;
    HANDLE thread = CreateThread(nullptr, 0, Count, &shared, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(shared.counter, 0);
    // ResumeThread returns the suspend count it found, here 1 from CREATE_SUSPENDED. Once the
    // thread has ended it returns 0.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 1);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(ResumeThread(thread), 0u); // not suspended any more
    CloseHandle(thread);
}

// Parks itself three times. Each SuspendThread must find a count of 0, otherwise the routine exits
// with 1.
DWORD ParkThreeTimes(void* param) {
    auto* shared = static_cast<Shared*>(param);
    for (int i = 0; i < 3; ++i) {
        ++shared->counter;
        if (SuspendThread(GetCurrentThread()) != 0) return 1;
    }
    return 0;
}

// Resumes the thread once it has parked itself (ResumeThread reports the count it found).
void ResumeWhenParked(HANDLE thread) {
    // A count of 0 means the thread has not parked yet, so the loop keeps trying every millisecond
    // until it finds 1.
    while (ResumeThread(thread) == 0)
        Sleep(1);
}

TEST(Threads, ThreadParksItselfAndEachResumeLetsItGoOnce) {
    Shared shared;
    HANDLE thread = CreateThread(nullptr, 0, ParkThreeTimes, &shared, 0, nullptr);
    // Three resumes match the three parks; one less would leave the thread parked and the wait
    // below would never end.
    for (int round = 1; round <= 3; ++round) {
        ResumeWhenParked(thread);
    }
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 3);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
}

TEST(Threads, SuspendingAnotherThreadIsRefused) {
    Shared shared;
    // Manual reset, so the single SetEvent below is enough to release the thread.
    shared.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, WaitThenCount, &shared, 0, nullptr);
    // Only a thread may suspend itself; for any other thread the call returns (DWORD)-1 with
    // ERROR_NOT_SUPPORTED.
    EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetEvent(shared.go);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(shared.go);
}

DWORD ReportIdle(void*) {
    // Idle shows either as the SCHED_IDLE policy or as the lowest nice value, 19.
    const bool idle = sched_getscheduler(0) == SCHED_IDLE || getpriority(PRIO_PROCESS, 0) >= 19;
    return idle ? 1 : 0;
}

TEST(Threads, IdlePriorityMakesTheThreadRunOnlyWhenNothingElseDoes) {
    // The thread starts suspended so that its priority is set before ReportIdle runs.
    HANDLE thread = CreateThread(nullptr, 0, ReportIdle, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_IDLE));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    DWORD idle = 0;
    GetExitCodeThread(thread, &idle);
    EXPECT_EQ(idle, 1u);
    CloseHandle(thread);
    // Only the new thread changed priority; the calling thread stays at normal.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(Threads, ClosingTheHandleOfARunningThreadLeavesTheThreadRunning) {
    Shared shared;
    shared.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The lambda captures nothing so it can convert to a start routine; args stays alive because
    // the test waits on done before returning.
    struct Args {
        Shared* shared;
        HANDLE done;
    } args{&shared, done};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            WaitThenCount(a->shared);
            SetEvent(a->done);
            return 0;
        },
        &args, 0, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    // After the close the handle is invalid for every call, while the thread itself goes on
    // running until go is set.
    EXPECT_FALSE(CloseHandle(thread)); // already gone
    EXPECT_EQ(GetExitCodeThread(thread, nullptr), FALSE);
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 1);
    CloseHandle(done);
    CloseHandle(shared.go);
}

TEST(Threads, ClosingAnObjectWhileAnotherThreadWaitsOnItIsSafe) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> result{0};
    struct Args {
        HANDLE event;
        std::atomic<DWORD>* result;
    } args{event, &result};
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            *a->result = WaitForSingleObject(a->event, 100);
            return 0;
        },
        &args, 0, nullptr);
    // The 10 ms head start makes it likely that the close lands while the 100 ms wait is in
    // progress.
    Sleep(10);
    EXPECT_TRUE(CloseHandle(event));
    WaitForSingleObject(waiter, INFINITE);
    // Closed before or during the wait: refused or timed out, never a crash.
    EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
    CloseHandle(waiter);
}

// Each call that takes a handle, racing a CloseHandle of that handle from another thread:
// the call must work on a live object or fail with ERROR_INVALID_HANDLE, never touch a
// freed one (the sanitizer build sees that).
struct HandleCallCase {
    const char* name;
    std::function<HANDLE()> make;
    std::function<void(HANDLE)> use;
};

DWORD EndAtOnce(void*) {
    return 0;
}

class HandleCallTest : public ::testing::TestWithParam<HandleCallCase> {};

// Each round creates a handle, lets the user thread call into it until the call reports
// ERROR_INVALID_HANDLE, and closes the handle meanwhile. This is repeated 200 times to vary the
// timing.
TEST_P(HandleCallTest, ConcurrentCloseNeverFreesTheObjectUnderTheCall) {
    const HandleCallCase& c = GetParam();
    for (int round = 0; round < 200; ++round) {
        const HANDLE handle = c.make();
        ASSERT_NE(handle, nullptr);
        std::atomic<bool> called{false};
        std::thread user([&] {
            for (;;) {
                SetLastError(ERROR_SUCCESS);
                c.use(handle);
                called = true;
                if (GetLastError() == ERROR_INVALID_HANDLE) break;
            }
        });
        // The close waits until at least one call has been made, so each round really races a call
        // that is in progress.
        while (!called)
            std::this_thread::yield();
        EXPECT_TRUE(CloseHandle(handle));
        user.join();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HandleCallTest,
    ::testing::Values(
        HandleCallCase{"SetEvent", [] { return CreateEventA(nullptr, TRUE, FALSE, nullptr); },
                       [](HANDLE h) { SetEvent(h); }},
        HandleCallCase{"ResetEvent", [] { return CreateEventA(nullptr, TRUE, TRUE, nullptr); },
                       [](HANDLE h) { ResetEvent(h); }},
        HandleCallCase{"GetExitCodeThread",
                       [] { return CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr); },
                       [](HANDLE h) {
                           DWORD code = 0;
                           GetExitCodeThread(h, &code);
                       }},
        HandleCallCase{"SetThreadPriority",
                       [] { return CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr); },
                       [](HANDLE h) { SetThreadPriority(h, THREAD_PRIORITY_NORMAL); }},
        HandleCallCase{"ReleaseMutex", [] { return CreateMutexA(nullptr, FALSE, nullptr); },
                       [](HANDLE h) { ReleaseMutex(h); }},
        HandleCallCase{"ReleaseSemaphore",
                       [] { return CreateSemaphoreA(nullptr, 0, 1000000, nullptr); },
                       [](HANDLE h) { ReleaseSemaphore(h, 1, nullptr); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Threads, NullStartRoutineIsRefused) {
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Time, SleepLastsAtLeastItsTimeOnTheTickCount) {
    const DWORD before = GetTickCount();
    Sleep(25);
    // Allows 24 rather than 25, because both tick readings are rounded down to whole milliseconds.
    EXPECT_GE(GetTickCount() - before, 24u); // tick counts are whole milliseconds
}

TEST(Process, TerminateProcessEndsAtOnceWithTheCode) {
    // EXPECT_EXIT runs the call in a child process, which must end at once with exit code 42.
    EXPECT_EXIT(TerminateProcess(GetCurrentProcess(), 42), ::testing::ExitedWithCode(42), "");
}

} // namespace
