// Windows and messages over Qt: handles, procedures and subclassing, posted and sent
// messages across threads, destruction.
#include "helpers/gui_test_app.h"

#include "platform/sync.h"
#include "platform/window.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using platform_test::ProcessEventsUntil;

// One message as a test procedure saw it; thread is compared with GetCurrentThreadId to prove
// which thread ran the procedure, and tag tells the links of a subclass chain apart.
struct Delivery {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    DWORD thread;
    char tag; // which procedure of a chain saw it
};

// What the test procedures saw, from every thread.
class Recorder {
public:
    // Locks because procedures run on worker threads as well as on the GUI thread.
    void Add(Delivery delivery) {
        std::lock_guard lock(mutex_);
        deliveries_.push_back(delivery);
    }
    // Returns a copy filtered by message but kept in arrival order, so tests can check post order
    // and the order in which a chain's procedures ran.
    std::vector<Delivery> Of(UINT msg) const {
        std::lock_guard lock(mutex_);
        std::vector<Delivery> found;
        for (const auto& d : deliveries_) {
            if (d.msg == msg) found.push_back(d);
        }
        return found;
    }
    // Unfiltered copy, used where the relative order of different messages matters, as with
    // WM_DESTROY and WM_NCDESTROY.
    std::vector<Delivery> All() const {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }
    // Called from SetUp, since the recorder is one global shared by every test.
    void Clear() {
        std::lock_guard lock(mutex_);
        deliveries_.clear();
    }

private:
    // Mutable so the const readers can still lock.
    mutable std::mutex mutex_;
    std::vector<Delivery> deliveries_;
};

// A global because window procedures are plain functions with no context pointer to reach a
// per-test object.
Recorder recorder;
constexpr UINT kTestMsg = WM_USER + 1;
// The reply is the nested send's result plus one: wParam 5 makes kTestMsg answer 10, so kSendBack
// answers 11.
constexpr UINT kSendBack = WM_USER + 2; // the receiver sends kTestMsg to the window in lParam

// Records every message it gets, then answers kTestMsg with twice wParam and hands anything else
// other than kSendBack to DefWindowProcA.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    recorder.Add({hwnd, msg, wParam, GetCurrentThreadId(), 'r'});
    if (msg == kSendBack) {
        // lParam carries the target handle, so this send nests inside the one being answered.
        return SendMessageA(reinterpret_cast<HWND>(lParam), kTestMsg, wParam, 0) + 1;
    }
    if (msg == kTestMsg) return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Each test gets a host window whose procedure is RecordingProc; host_ and top_ come from the base
// fixture.
class WindowTest : public platform_test::HostWindowTest {
protected:
    // Clearing before OpenHost rather than after keeps what the host's procedure sees from its
    // opening onward; ASSERT_NO_FATAL_FAILURE ends the test if opening fails.
    void SetUp() override {
        recorder.Clear();
        ASSERT_NO_FATAL_FAILURE(OpenHost(200, 100, RecordingProc));
    }
    // A visible STATIC child at the parent's origin, 40 by 30 unless sizes are given.
    HWND CreateStatic(HWND parent, int width = 40, int height = 30) {
        return CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, parent,
                               nullptr, nullptr, nullptr);
    }
};

// ---- registered messages ----

TEST(RegisteredMessages, SameNameSameNumberCaseInsensitively) {
    // Registered numbers must fall in the registered-message range checked below.
    const UINT transform = RegisterWindowMessageA("Transform message");
    EXPECT_GE(transform, 0xC000u);
    EXPECT_LE(transform, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("Transform message"), transform);
    EXPECT_EQ(RegisterWindowMessageA("TRANSFORM MESSAGE"), transform);
    EXPECT_NE(RegisterWindowMessageA("Camera changed by UI"), transform);
    // The name kept is the spelling of the first registration, not the later uppercase one; an
    // unregistered number such as WM_USER gives back no name.
    EXPECT_STREQ(platform::RegisteredMessageName(transform), "Transform message");
    EXPECT_STREQ(platform::RegisteredMessageName(WM_USER), "");
}

// Both are refused with 0, the number no registration returns.
TEST(RegisteredMessages, NullAndEmptyNamesGiveZero) {
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

// Eight threads register one name at once; every number must match the first.
TEST(RegisteredMessages, ThreadsRacingForOneNameGetOneNumber) {
    std::vector<UINT> numbers(8);
    std::vector<HANDLE> threads;
    for (auto& number : numbers) {
        // The capture-free lambda converts to a thread routine; each thread writes only its own
        // vector element, whose address stays valid because the vector is never resized.
        threads.push_back(CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                *static_cast<UINT*>(p) = RegisterWindowMessageA("Camera Event File Received");
                return 0;
            },
            &number, 0, nullptr));
    }
    // All threads are joined before any number is read.
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    for (UINT number : numbers)
        EXPECT_EQ(number, numbers.front());
}

// ---- handles and the widget tree ----

TEST_F(WindowTest, HostWindowHandleFollowsItsWidget) {
    EXPECT_TRUE(IsWindow(host_));
    EXPECT_EQ(WidgetFromHandle(host_), top_.get());
    // Registering an already registered widget returns its existing handle rather than a second
    // one.
    EXPECT_EQ(RegisterHostWindow(top_.get()), host_); // registered once
    EXPECT_EQ(GetParent(host_), nullptr);
    EXPECT_EQ(GetAncestorRoot(host_), host_);
    DWORD pid = 0;
    // The host was made on this thread, so its owner thread is the current one and the process id
    // is this process's.
    EXPECT_EQ(GetWindowThreadProcessId(host_, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
    RECT rect{};
    ASSERT_TRUE(GetClientRect(host_, &rect));
    // The client rectangle matches the 200 by 100 size given to OpenHost.
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 100);
}

TEST_F(WindowTest, StaticChildIsAWidgetInsideItsParent) {
    HWND child = CreateStatic(host_, 40, 30);
    ASSERT_NE(child, nullptr);
    QWidget* widget = WidgetFromHandle(child);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), top_.get());
    EXPECT_EQ(GetParent(child), host_);
    // The grandchild's parent is the child, and the root walk climbs two levels to the host.
    HWND grandchild = CreateStatic(child);
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_EQ(GetAncestorRoot(grandchild), host_);
    RECT rect{};
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.bottom, 30);
}

// A widget without a handle is skipped: the parent reported is the nearest handle-bearing
// ancestor.
TEST_F(WindowTest, ParentIsTheNearestAncestorWithAHandle) {
    // top_ owns these widgets through Qt parenting, so the test does not delete them.
    auto* middle = new QWidget(top_.get()); // no handle
    auto* inner = new QWidget(middle);
    HWND innerHandle = RegisterHostWindow(inner);
    EXPECT_EQ(GetParent(innerHandle), host_);
}

// GetParent as a worker sees it: the parent cached when the tree last changed.
HWND ParentSeenFromAWorker(HWND hwnd) {
    struct Args {
        HWND hwnd;
        HWND parent;
    } args{hwnd, nullptr};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            a->parent = GetParent(a->hwnd);
            return 0;
        },
        &args, 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    return args.parent;
}

TEST_F(WindowTest, ReparentingAnAncestorRefreshesTheParentOfEveryWindowBelow) {
    // A tab page built with its panels before it is added to the form.
    auto* page = new QWidget();
    auto* panel = new QWidget(page);
    // An unnamed widget without a handle sits between panel and deeper, so deeper's parent is
    // still panel.
    auto* deeper = new QWidget(new QWidget(panel));
    HWND panelHandle = RegisterHostWindow(panel);
    HWND deeperHandle = RegisterHostWindow(deeper);
    // The page has no handle and no parent yet, so the panel has no parent window.
    EXPECT_EQ(ParentSeenFromAWorker(panelHandle), nullptr);
    EXPECT_EQ(ParentSeenFromAWorker(deeperHandle), panelHandle);
    // Reparenting an ancestor that has no handle must refresh the cached parent of the handles
    // below it.
    page->setParent(top_.get());
    EXPECT_EQ(ParentSeenFromAWorker(panelHandle), host_);
    EXPECT_EQ(ParentSeenFromAWorker(deeperHandle), panelHandle);
    EXPECT_EQ(GetAncestorRoot(deeperHandle), host_);
    // Moved out again: the page is a window of its own.
    page->setParent(nullptr);
    EXPECT_EQ(ParentSeenFromAWorker(panelHandle), nullptr);
    // The page is unparented again, so the test deletes it; Qt deletes panel and deeper with it.
    delete page;
}

// One refused creation: name labels the test, withParent chooses host_ or no parent, error is the
// expected last error.
struct BadCreate {
    const char* name;
    const char* className;
    DWORD style;
    bool withParent;
    DWORD error;
};

// Combines the fixture with parameters so host_ is available as a parent.
class BadCreateTest : public WindowTest, public ::testing::WithParamInterface<BadCreate> {};

TEST_P(BadCreateTest, FailsWithTheErrorCode) {
    const auto& c = GetParam();
    HWND hwnd = CreateWindowExA(0, c.className, "", c.style, 0, 0, 10, 10,
                                c.withParent ? host_ : nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(hwnd, nullptr);
    // Read straight after the failed call, before anything else can change the last error.
    EXPECT_EQ(GetLastError(), c.error);
}

// A real address that was never registered as a window, used as a foreign handle.
int notAWindow = 0;

// BUTTON is expected to be unregistered here, so it fails like a null class name; the last lambda
// names each test after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, BadCreateTest,
                         ::testing::Values(BadCreate{"unknown_class", "BUTTON", WS_CHILD, true,
                                                     ERROR_CANNOT_FIND_WND_CLASS},
                                           BadCreate{"null_class", nullptr, WS_CHILD, true,
                                                     ERROR_CANNOT_FIND_WND_CLASS},
                                           BadCreate{"child_without_parent", "STATIC", WS_CHILD,
                                                     false, ERROR_INVALID_PARAMETER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ChildOfADeadOrForeignHandleIsRefused) {
    auto* bogus = reinterpret_cast<HWND>(&notAWindow);
    EXPECT_EQ(CreateStatic(bogus), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// "Static" must find the STATIC class.
TEST_F(WindowTest, ClassNameIsCaseInsensitive) {
    EXPECT_NE(
        CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 5, 5, host_, nullptr, nullptr, nullptr),
        nullptr);
}

// ShowWindow returns the previous visibility: TRUE first because the child was created WS_VISIBLE,
// then FALSE because it was just hidden.
TEST_F(WindowTest, ShowAndMoveChangeTheWidgetAndMoveDeliversWmSize) {
    HWND child = CreateStatic(host_);
    // The top widget is shown so that isVisible reflects only the child's own state.
    top_->show();
    QWidget* widget = WidgetFromHandle(child);
    EXPECT_TRUE(ShowWindow(child, SW_HIDE)); // was visible
    EXPECT_FALSE(widget->isVisible());
    EXPECT_FALSE(ShowWindow(child, SW_SHOW));
    EXPECT_TRUE(widget->isVisible());
    // The child is switched to RecordingProc so its WM_SIZE is recorded.
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    ASSERT_TRUE(MoveWindow(child, 5, 6, 70, 50, TRUE));
    EXPECT_EQ(widget->geometry(), QRect(5, 6, 70, 50));
    RECT rect{};
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right, 70);
    EXPECT_EQ(rect.bottom, 50);
    // WM_SIZE comes through the event loop rather than during MoveWindow, hence the wait.
    ProcessEventsUntil([] { return !recorder.Of(WM_SIZE).empty(); });
    auto sizes = recorder.Of(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    // A live window accepts invalidation; the destroyed-handle test below expects the opposite.
    EXPECT_TRUE(InvalidateRect(child, nullptr, FALSE));
}

// The worker's calls reach the widget only once the GUI thread processes events; the top widget is
// never shown, so isHidden is checked instead of isVisible.
TEST_F(WindowTest, MoveAndShowFromAWorkerReachTheWidgetThroughTheGuiThread) {
    HWND child = CreateStatic(host_);
    struct Args {
        HWND child;
    } args{child};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            MoveWindow(a->child, 1, 2, 33, 22, TRUE);
            ShowWindow(a->child, SW_HIDE);
            return 0;
        },
        &args, 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    QWidget* widget = WidgetFromHandle(child);
    ProcessEventsUntil([&] { return widget->geometry() == QRect(1, 2, 33, 22); });
    EXPECT_EQ(widget->geometry(), QRect(1, 2, 33, 22));
    EXPECT_TRUE(widget->isHidden());
}

// ---- procedures and subclassing ----

LRESULT SubclassA(HWND, UINT, WPARAM, LPARAM);
// Each subclass forwards to the procedure it replaced; these globals hold that link because
// procedures have no context.
LRESULT SubclassB(HWND, UINT, WPARAM, LPARAM);
WNDPROC previousOfA = nullptr;
WNDPROC previousOfB = nullptr;

// Adds 100 to whatever the rest of the chain returns for kTestMsg.
LRESULT SubclassA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    recorder.Add({hwnd, msg, wParam, GetCurrentThreadId(), 'a'});
    if (msg == kTestMsg) return 100 + CallWindowProcA(previousOfA, hwnd, msg, wParam, lParam);
    return CallWindowProcA(previousOfA, hwnd, msg, wParam, lParam);
}

// Adds 1000 to whatever the rest of the chain returns for kTestMsg.
LRESULT SubclassB(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    recorder.Add({hwnd, msg, wParam, GetCurrentThreadId(), 'b'});
    if (msg == kTestMsg) return 1000 + CallWindowProcA(previousOfB, hwnd, msg, wParam, lParam);
    return CallWindowProcA(previousOfB, hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, SubclassingChainsNewestFirstDownToTheDefaultProcedure) {
    HWND child = CreateStatic(host_);
    // A new STATIC window reports DefWindowProcA as its procedure.
    const auto defaultProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC));
    EXPECT_EQ(defaultProc, &DefWindowProcA);
    // SetWindowLongPtrA returns the replaced procedure, which becomes the next link of the chain.
    previousOfA = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassA)));
    EXPECT_EQ(previousOfA, &DefWindowProcA);
    previousOfB = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassB)));
    EXPECT_EQ(previousOfB, &SubclassA);
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubclassB));
    // B adds 1000 to A's 100 plus DefWindowProcA's 0, giving 1100.
    EXPECT_EQ(SendMessageA(child, kTestMsg, 1, 0), 1100); // B, then A, then DefWindowProc (0)
    auto seen = recorder.Of(kTestMsg);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].tag, 'b');
    EXPECT_EQ(seen[1].tag, 'a');
    // Unsubclassing restores the previous procedure.
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousOfB));
    EXPECT_EQ(SendMessageA(child, kTestMsg, 1, 0), 100);
}

// The last error is set beforehand because a successful set whose old value was 0 also returns 0;
// only the cleared error tells it from failure.
TEST_F(WindowTest, UserDataIsKeptPerWindow) {
    HWND child = CreateStatic(host_);
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetWindowLongPtrA(child, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Returns the previous value, 1234.
    EXPECT_EQ(SetWindowLongPtrA(child, GWLP_USERDATA, 99), 1234);
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 99);
    // User data is per window: the host's was never set.
    EXPECT_EQ(GetWindowLongPtrA(host_, GWLP_USERDATA), 0);
    // An unknown index yields 0 and sets ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GetWindowLongPtrA(child, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// With no procedure or no window both calls answer 0.
TEST(WindowProcs, CallWindowProcWithoutAProcedureReturnsZero) {
    EXPECT_EQ(CallWindowProcA(nullptr, nullptr, kTestMsg, 0, 0), 0);
    EXPECT_EQ(DefWindowProcA(nullptr, kTestMsg, 0, 0), 0);
}

// ---- posted and sent messages ----

TEST_F(WindowTest, PostedMessagesArriveInOrderOnTheEventLoop) {
    for (WPARAM i = 0; i < 100; ++i)
        ASSERT_TRUE(PostMessageA(host_, kTestMsg, i, 0));
    // Posting only queues; nothing runs until events are processed.
    EXPECT_TRUE(recorder.Of(kTestMsg).empty()); // nothing before the event loop runs
    // ASSERT so the order check below runs only over a complete set.
    ASSERT_TRUE(ProcessEventsUntil([] { return recorder.Of(kTestMsg).size() == 100; }));
    auto seen = recorder.Of(kTestMsg);
    for (WPARAM i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].wParam, i);
        EXPECT_EQ(seen[i].thread, GetCurrentThreadId());
    }
}

// The worker posts while this thread is already processing events; host_ is passed as the thread
// argument.
TEST_F(WindowTest, PostsFromAWorkerArriveInOrderOnTheGuiThread) {
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            for (WPARAM i = 0; i < 50; ++i)
                PostMessageA(static_cast<HWND>(p), kTestMsg, i, 0);
            return 0;
        },
        host_, 0, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([] { return recorder.Of(kTestMsg).size() == 50; }));
    auto seen = recorder.Of(kTestMsg);
    for (WPARAM i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].wParam, i);
        EXPECT_EQ(seen[i].thread, GetCurrentThreadId());
    }
    // Joined only after delivery, which needs this thread's event loop.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
}

// PumpThreadMessages delivers both posts on the spot; the later processEvents shows they are not
// delivered a second time.
TEST_F(WindowTest, PumpThreadMessagesServesTheGuiThreadWithoutTheEventLoop) {
    PostMessageA(host_, kTestMsg, 1, 0);
    PostMessageA(host_, kTestMsg, 2, 0);
    PumpThreadMessages();
    EXPECT_EQ(recorder.Of(kTestMsg).size(), 2u);
    QCoreApplication::processEvents(); // the scheduled drain finds nothing left
    EXPECT_EQ(recorder.Of(kTestMsg).size(), 2u);
}

// 21 doubled to 42, in exactly one call.
TEST_F(WindowTest, SendOnTheSameThreadCallsTheProcedureDirectly) {
    EXPECT_EQ(SendMessageA(host_, kTestMsg, 21, 0), 42);
    ASSERT_EQ(recorder.Of(kTestMsg).size(), 1u);
}

// results is filled by the worker and read here only after the worker has ended.
struct SendJob {
    HWND target;
    int count;
    std::vector<LRESULT> results;
};

// Each send blocks until the window's thread answers; answer i is 2 * i.
DWORD SendMany(void* p) {
    auto* job = static_cast<SendJob*>(p);
    for (int i = 0; i < job->count; ++i) {
        job->results.push_back(SendMessageA(job->target, kTestMsg, static_cast<WPARAM>(i), 0));
    }
    return 0;
}

// The event loop runs while the worker is polled with a zero timeout; WaitForSingleObject returns
// 0 once it has ended.
TEST_F(WindowTest, SendFromAWorkerRunsOnTheGuiThreadAndReturnsTheResult) {
    SendJob job{host_, 5, {}};
    HANDLE worker = CreateThread(nullptr, 0, SendMany, &job, 0, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return WaitForSingleObject(worker, 0) == 0; }));
    CloseHandle(worker);
    ASSERT_EQ(job.results.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(job.results[i], 2 * i);
    for (const auto& d : recorder.Of(kTestMsg))
        EXPECT_EQ(d.thread, GetCurrentThreadId());
}

// Without the wait serving the sends, the worker would block in its first send and this INFINITE
// wait would never return.
TEST_F(WindowTest, GuiThreadWaitingForAWorkerStillAnswersItsSends) {
    SendJob job{host_, 20, {}};
    HANDLE worker = CreateThread(nullptr, 0, SendMany, &job, 0, nullptr);
    // No event loop runs here: the wait itself serves the worker's sends.
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);
    ASSERT_EQ(job.results.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(job.results[i], 2 * i);
}

// A worker that owns a message-only window and serves it until told to stop.
struct WorkerWindow {
    // Manual-reset and initially unsignalled; ready is set once hwnd is published.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Atomic because it is written on the worker and read on the test thread.
    std::atomic<HWND> hwnd{nullptr};
    HANDLE thread = nullptr;
    // Must be set before Start, since the worker reads it; when false the worker waits on stop
    // without a timeout and never pumps posts.
    bool pumpPosts = false;

    // Blocks until the worker's window exists; the destructor joins the thread only if Start ran.
    void Start() {
        thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* self = static_cast<WorkerWindow*>(p);
                // A message-only window owned by the worker thread, with no widget parent.
                HWND hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            nullptr, nullptr);
                SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
                self->hwnd = hwnd;
                SetEvent(self->ready);
                // WAIT_TIMEOUT means stop is not yet signalled, so the worker pumps and waits
                // again; any other result ends the loop and the thread.
                while (WaitForSingleObject(self->stop, self->pumpPosts ? 1 : INFINITE) ==
                       WAIT_TIMEOUT) {
                    PumpThreadMessages();
                }
                return 0;
            },
            this, 0, nullptr);
        WaitForSingleObject(ready, INFINITE);
    }
    // Signals stop before joining, or the INFINITE wait inside the worker would never end.
    ~WorkerWindow() {
        SetEvent(stop);
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        CloseHandle(stop);
        CloseHandle(ready);
    }
};

// The worker sits in its wait on stop, and that wait is expected to run the procedure: 8 doubled
// to 16.
TEST_F(WindowTest, SendToAWorkerWindowRunsOnTheWorkerWhileItWaits) {
    WorkerWindow worker;
    worker.Start();
    HWND hwnd = worker.hwnd;
    ASSERT_NE(hwnd, nullptr);
    EXPECT_NE(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
    EXPECT_EQ(SendMessageA(hwnd, kTestMsg, 8, 0), 16);
    auto seen = recorder.Of(kTestMsg);
    ASSERT_EQ(seen.size(), 1u);
    // The procedure ran on the window's owner thread, not the sender's.
    EXPECT_EQ(seen[0].thread, GetWindowThreadProcessId(hwnd, nullptr));
}

// The worker answers kSendBack by sending kTestMsg with 5 to host_; this thread answers 10 from
// inside its blocked send and gets 11.
TEST_F(WindowTest, NestedSendsBetweenTwoThreadsDoNotDeadlock) {
    WorkerWindow worker;
    worker.Start();
    // The worker's procedure sends back to the GUI window while the GUI thread is still
    // blocked in its own send: the GUI thread answers from inside that send.
    const LRESULT result = SendMessageA(worker.hwnd, kSendBack, 5, reinterpret_cast<LPARAM>(host_));
    EXPECT_EQ(result, 11);
    auto seen = recorder.Of(kTestMsg);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, GetCurrentThreadId());
}

// Posts are delivered only by the worker's PumpThreadMessages, run every millisecond because
// pumpPosts is set.
TEST_F(WindowTest, PostsToAWorkerWindowWaitForItsPump) {
    WorkerWindow worker;
    worker.pumpPosts = true;
    worker.Start();
    for (WPARAM i = 0; i < 10; ++i)
        PostMessageA(worker.hwnd, kTestMsg, i, 0);
    // The worker delivers; this thread only polls the recorder.
    ASSERT_TRUE(ProcessEventsUntil([] { return recorder.Of(kTestMsg).size() == 10; }));
    auto seen = recorder.Of(kTestMsg);
    for (WPARAM i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].wParam, i);
}

// Leaving the scope stops and joins the worker, and its window is expected to end with it.
TEST_F(WindowTest, WindowsOfAnEndedThreadReceiveNothing) {
    HWND hwnd = nullptr;
    {
        WorkerWindow worker;
        worker.Start();
        hwnd = worker.hwnd;
        EXPECT_TRUE(IsWindow(hwnd));
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageA(hwnd, kTestMsg, 1, 0));
    EXPECT_EQ(SendMessageA(hwnd, kTestMsg, 1, 0), 0);
    EXPECT_TRUE(recorder.Of(kTestMsg).empty());
}

// ---- destruction ----

TEST_F(WindowTest, DeletingTheParentWidgetDestroysItsWindowsInTheWindowsOrder) {
    HWND child = CreateStatic(host_);
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    // Resetting top_ deletes the host widget; a parent's WM_DESTROY comes before its child's, and
    // its WM_NCDESTROY after.
    top_.reset();
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& d : recorder.All()) {
        if (d.msg == WM_DESTROY || d.msg == WM_NCDESTROY) order.emplace_back(d.hwnd, d.msg);
    }
    const std::vector<std::pair<HWND, UINT>> expected{
        {host_, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {host_, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(host_));
    EXPECT_EQ(WidgetFromHandle(host_), nullptr);
}

// Posts queued before destruction must be dropped, not delivered later.
TEST_F(WindowTest, DestroyedHandlesReceiveNothingAndQueuedPostsAreDropped) {
    HWND child = CreateStatic(host_);
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    PostMessageA(child, kTestMsg, 1, 0);
    PostMessageA(child, kTestMsg, 2, 0);
    QPointer<QWidget> widget = WidgetFromHandle(child);
    ASSERT_TRUE(DestroyWindow(child));
    // QPointer turns null when the widget is deleted.
    EXPECT_TRUE(widget.isNull()); // a STATIC window's widget goes with it
    // Runs the event loop so any queued post that survived would be delivered and recorded.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.Of(kTestMsg).empty());
    // Only the child's WM_NCDESTROY, since the host is still alive.
    EXPECT_EQ(recorder.Of(WM_NCDESTROY).size(), 1u);
    EXPECT_FALSE(PostMessageA(child, kTestMsg, 3, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageA(child, kTestMsg, 3, 0), 0);
    EXPECT_FALSE(DestroyWindow(child));
    EXPECT_EQ(GetParent(child), nullptr);
    RECT rect{};
    EXPECT_FALSE(GetClientRect(child, &rect));
    EXPECT_FALSE(ShowWindow(child, SW_SHOW));
    EXPECT_FALSE(MoveWindow(child, 0, 0, 1, 1, FALSE));
    EXPECT_FALSE(InvalidateRect(child, nullptr, FALSE));
    EXPECT_EQ(GetWindowThreadProcessId(child, nullptr), 0u);
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 0);
    EXPECT_TRUE(recorder.Of(kTestMsg).empty());
}

// The null handle is treated like a destroyed one by every call.
TEST_F(WindowTest, NullHandleReceivesNothing) {
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(PostMessageA(nullptr, kTestMsg, 0, 0));
    EXPECT_EQ(SendMessageA(nullptr, kTestMsg, 0, 0), 0);
    EXPECT_EQ(GetAncestorRoot(nullptr), nullptr);
    EXPECT_EQ(WidgetFromHandle(nullptr), nullptr);
}

// Ending the host handle ends its child first, but the widget stays.
TEST_F(WindowTest, DestroyingAHostWindowKeepsTheWidgetButEndsHandleAndChildren) {
    HWND child = CreateStatic(host_);
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    ASSERT_TRUE(DestroyWindow(host_));
    EXPECT_FALSE(IsWindow(host_));
    EXPECT_FALSE(IsWindow(child));
    auto last = recorder.Of(WM_NCDESTROY);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].hwnd, child);
    EXPECT_EQ(last[1].hwnd, host_);
    EXPECT_NE(top_.get(), nullptr);
    // The widget may be registered again and gets a new handle.
    HWND again = RegisterHostWindow(top_.get(), RecordingProc);
    EXPECT_NE(again, nullptr);
    // A fresh handle, so copies of the old one stay dead.
    EXPECT_NE(again, host_);
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroysAWindow) {
    struct Args {
        HWND hwnd;
        BOOL result;
        DWORD error;
    } args{host_, TRUE, 0};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            a->result = DestroyWindow(a->hwnd);
            a->error = GetLastError();
            return 0;
        },
        &args, 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    EXPECT_FALSE(args.result);
    EXPECT_EQ(args.error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(host_));
}

// DefWindowProcA answers WM_CLOSE by destroying the window; the send runs directly on this thread.
TEST_F(WindowTest, DefaultProcedureDestroysAStaticWindowOnClose) {
    HWND child = CreateStatic(host_);
    SendMessageA(child, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(child));
}

} // namespace
