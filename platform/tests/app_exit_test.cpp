// The layer at the end of the application: each test makes its own QApplication and ends
// it, the way the host's main does.
#include "../src/thread_messaging.h"

#include "platform/hook.h"
#include "platform/sync.h"
#include "platform/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace {

constexpr UINT kTestMsg = WM_USER + 1;
std::atomic<int> answered{0};

LRESULT Answer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kTestMsg) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ++answered;
    return 42;
}

std::unique_ptr<QApplication> MakeApplication() {
    static int argc = 1;
    static char name[] = "app_exit_test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// A message-only window of the GUI thread: it outlives the application without a widget.
HWND GuiMessageWindow() {
    HWND hwnd =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Answer));
    return hwnd;
}

// Two sends from a worker: one already waiting when the application quits, one after.
struct Sender {
    HWND target;
    LRESULT first = -1;
    LRESULT second = -1;
    HANDLE thread = nullptr;
    void Start() {
        thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* s = static_cast<Sender*>(p);
                s->first = SendMessageA(s->target, kTestMsg, 0, 0);
                s->second = SendMessageA(s->target, kTestMsg, 0, 0);
                return 0;
            },
            this, 0, nullptr);
    }
    // Both sends, from start to the end of the worker; what the window answered.
    std::pair<LRESULT, LRESULT> Run() {
        Start();
        return Join();
    }
    std::pair<LRESULT, LRESULT> Join() {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
        return {first, second};
    }
};

using Answers = std::pair<LRESULT, LRESULT>;

void WaitUntilTheGuiThreadHasASendWaiting() {
    while (platform::detail::GuiSendsWaiting() == 0)
        std::this_thread::yield();
}

TEST(ApplicationExit, SendsWaitingWhenTheEventLoopEndsCompleteWithZero) {
    auto app = MakeApplication();
    answered = 0;
    Sender sender{GuiMessageWindow()};
    QMetaObject::invokeMethod(
        app.get(),
        [&] {
            sender.Start();
            // Not served: this thread neither waits nor returns to the loop meanwhile.
            WaitUntilTheGuiThreadHasASendWaiting();
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    app->exec();
    // The wait serves sent messages: a send still queued here would be answered with 42.
    EXPECT_EQ(sender.Join(), Answers(0, 0));
    EXPECT_EQ(answered, 0);
    app.reset();
}

TEST(ApplicationExit, SendsToGuiWindowsFailAtOnceOnceTheApplicationIsGone) {
    auto app = MakeApplication();
    answered = 0;
    Sender sender{GuiMessageWindow()};
    app.reset();
    EXPECT_EQ(sender.Run(), Answers(0, 0));
    EXPECT_EQ(answered, 0);
}

TEST(ApplicationExit, NextApplicationAnswersSendsAgain) {
    MakeApplication().reset();
    auto app = MakeApplication();
    answered = 0;
    Sender sender{GuiMessageWindow()};
    EXPECT_EQ(sender.Run(), Answers(42, 42));
    EXPECT_EQ(answered, 2);
}

int hookCalls = 0;
LRESULT CountingHook(int, WPARAM, LPARAM) {
    ++hookCalls;
    return 0;
}

TEST(ApplicationExit, KeyboardHookOutlivesItsApplication) {
    auto app = MakeApplication();
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD, CountingHook, nullptr, 0);
    ASSERT_NE(hook, nullptr);
    app.reset(); // takes the hook's event filter with it
    app = MakeApplication();
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    hook = SetWindowsHookExA(WH_KEYBOARD, CountingHook, nullptr, 0);
    ASSERT_NE(hook, nullptr);
    hookCalls = 0;
    QWidget widget;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    EXPECT_EQ(hookCalls, 1); // the new application has a filter
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
}

} // namespace
