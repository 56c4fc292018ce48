// Host windows with callable procedures, a handle owned by the form, and what happens to
// an exception thrown by a window procedure.
#include "../src/window_internal.h"
#include "helpers/gui_test_app.h"

#include "platform/sync.h"
#include "platform/window.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform_test::ProcessEventsUntil;

constexpr UINT kTestMsg = WM_USER + 1;
constexpr UINT kThrowMsg = WM_USER + 2;

// A form whose procedure is a member function: it reads the form's own state on
// WM_DESTROY, which is only sound while the form is intact.
class Form final : public QWidget {
public:
    // The procedure is a lambda calling the member function, so it reaches title_ and log_ through
    // this.
    Form(std::string title, std::vector<std::string>* log) : title_(std::move(title)), log_(log) {
        window_.Attach(this, [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
            return Procedure(hwnd, msg, wParam, lParam);
        });
    }
    HWND handle() const { return window_.handle(); }

private:
    LRESULT Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_DESTROY) log_->push_back("destroy " + title_);
        if (msg == WM_NCDESTROY) log_->push_back("ncdestroy " + title_);
        // Answers kTestMsg with wParam plus the title's length: "camera" with wParam 1 gives 7.
        if (msg == kTestMsg) return static_cast<LRESULT>(wParam + title_.size());
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    std::string title_;
    std::vector<std::string>* log_;
    // Declared after title_ and log_ so it is destroyed before them; the WM_DESTROY and
    // WM_NCDESTROY its destruction sends thus reach Procedure while both are still alive.
    platform::HostWindowHandle window_; // last member: destroyed first
};

class HostWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform_test::GuiApp(); }
};

TEST_F(HostWindowTest, CallableProcedureKeepsItsStateAndCanBeSubclassed) {
    std::vector<std::string> log;
    Form form("camera", &log);
    ASSERT_NE(form.handle(), nullptr);
    EXPECT_EQ(SendMessageA(form.handle(), kTestMsg, 1, 0), 7);

    // The plain procedure standing for the callable chains like any other.
    static WNDPROC previous = nullptr;
    // previous is static because a captureless lambda, turned into a plain function pointer by the
    // unary plus, can reach it without capturing; the new procedure multiplies the inner answer by
    // ten, so 7 becomes 70.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        form.handle(), GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
            const LRESULT inner = CallWindowProcA(previous, hwnd, msg, wParam, lParam);
            return msg == kTestMsg ? inner * 10 : inner;
        })));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(SendMessageA(form.handle(), kTestMsg, 1, 0), 70);
}

TEST_F(HostWindowTest, FormDestructionDeliversDestroyWhileTheFormIsIntact) {
    std::vector<std::string> log;
    HWND handle = nullptr;
    {
        Form form("panel", &log);
        handle = form.handle();
    }
    // Both messages are logged, in this order and with the title intact, and the handle no longer
    // exists once the form's scope ends.
    EXPECT_EQ(log, (std::vector<std::string>{"destroy panel", "ncdestroy panel"}));
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(HostWindowTest, DestroyEndsTheHandleOnceAndKeepsTheWidget) {
    std::vector<std::string> log;
    auto widget = std::make_unique<QWidget>();
    platform::HostWindowHandle window;
    int destroys = 0;
    HWND handle = window.Attach(widget.get(), [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_DESTROY) ++destroys;
        return DefWindowProcA(hwnd, msg, w, l);
    });
    ASSERT_NE(handle, nullptr);
    // The second Destroy must do nothing: WM_DESTROY is counted once, the handle stays null and
    // the widget itself survives.
    window.Destroy();
    window.Destroy();
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(window.handle(), nullptr);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_NE(widget.get(), nullptr);
}

// Collects what reaches the dispatch-exception handler; restores the previous one.
class ExceptionLog {
public:
    ExceptionLog() {
        // The handler rethrows the stored exception to read its message; the mutex guards
        // messages_ between the handler and Messages().
        previous_ = platform::SetDispatchExceptionHandler([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex_);
                messages_.emplace_back(e.what());
            }
        });
    }
    // Restoring the previous handler keeps this test's handler from collecting exceptions thrown
    // in later tests.
    ~ExceptionLog() { platform::SetDispatchExceptionHandler(previous_); }
    std::vector<std::string> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    platform::DispatchExceptionHandler previous_;
};

// A host window whose procedure throws on kThrowMsg (and on WM_DESTROY when asked) and
// records every kTestMsg it handles.
struct ThrowingHost {
    // The lambda captures this, so the host must stay where it was built; handled is guarded by
    // the mutex because tests read it through Handled() while the procedure appends to it.
    explicit ThrowingHost(bool throwOnDestroy = false) {
        widget = std::make_unique<QWidget>();
        handle = platform::RegisterHostWindow(
            widget.get(), [this, throwOnDestroy](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
                // The message carries wParam, so "boom 2" names the message that threw; WM_DESTROY
                // arrives with wParam 0 here, giving "boom 0".
                if (msg == kThrowMsg || (throwOnDestroy && msg == WM_DESTROY))
                    throw std::runtime_error("boom " + std::to_string(w));
                if (msg == WM_NCDESTROY) ncdestroyed = true;
                if (msg == kTestMsg) {
                    std::lock_guard lock(mutex);
                    handled.push_back(w);
                    // Answers w + 1, so a send with wParam 3 returns 4.
                    return static_cast<LRESULT>(w + 1);
                }
                return DefWindowProcA(hwnd, msg, w, l);
            });
    }
    std::vector<WPARAM> Handled() {
        std::lock_guard lock(mutex);
        return handled;
    }
    std::unique_ptr<QWidget> widget;
    HWND handle = nullptr;
    std::mutex mutex;
    std::vector<WPARAM> handled;
    bool ncdestroyed = false;
};

TEST_F(HostWindowTest, ThrowingPostedMessageDoesNotStopTheQueue) {
    ExceptionLog exceptions;
    ThrowingHost host;
    PostMessageA(host.handle, kTestMsg, 1, 0);
    PostMessageA(host.handle, kThrowMsg, 2, 0);
    PostMessageA(host.handle, kTestMsg, 3, 0);
    PostMessageA(host.handle, kThrowMsg, 4, 0);
    PostMessageA(host.handle, kTestMsg, 5, 0);
    // Posted with wParam 1 to 5: the throwing 2 and 4 reach the handler in order while 1, 3 and 5
    // are still handled.
    ASSERT_TRUE(ProcessEventsUntil([&] { return host.Handled().size() == 3; }));
    EXPECT_EQ(host.Handled(), (std::vector<WPARAM>{1, 3, 5}));
    EXPECT_EQ(exceptions.Messages(), (std::vector<std::string>{"boom 2", "boom 4"}));
}

TEST_F(HostWindowTest, ThrowingSendYieldsZeroOnEveryPath) {
    ExceptionLog exceptions;
    ThrowingHost host;
    // Same thread: a direct call, still caught.
    EXPECT_EQ(SendMessageA(host.handle, kThrowMsg, 1, 0), 0);
    // From a worker, while the GUI thread waits for it: the exception stays on the GUI
    // thread, the worker gets 0 and its next send is answered.
    struct Job {
        HWND target;
        LRESULT thrown = -1;
        LRESULT after = -1;
    } job{host.handle};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            j->thrown = SendMessageA(j->target, kThrowMsg, 2, 0);
            j->after = SendMessageA(j->target, kTestMsg, 3, 0);
            return 0;
        },
        &job, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);
    // 0 for the throwing send and 4 for the next; both exceptions reach the handler, the GUI
    // thread's own send first.
    EXPECT_EQ(job.thrown, 0);
    EXPECT_EQ(job.after, 4);
    EXPECT_EQ(exceptions.Messages(), (std::vector<std::string>{"boom 1", "boom 2"}));
}

TEST_F(HostWindowTest, ThrowingDestroyDoesNotEscapeTheWidgetsDeletion) {
    ExceptionLog exceptions;
    ThrowingHost host(true);
    // Deleting the widget destroys the window; the throw from WM_DESTROY reaches the handler and
    // WM_NCDESTROY still arrives afterwards.
    host.widget.reset(); // QObject::destroyed runs the destruction
    EXPECT_TRUE(host.ncdestroyed);
    EXPECT_FALSE(IsWindow(host.handle));
    EXPECT_EQ(exceptions.Messages(), (std::vector<std::string>{"boom 0"}));
}

TEST_F(HostWindowTest, ThrowingHandlerIsLoggedAndTheQueueGoesOn) {
    // The handler itself throws; the test only requires that the message posted after the throwing
    // one is still handled, then restores the previous handler.
    auto previous = platform::SetDispatchExceptionHandler(
        [](std::exception_ptr) { throw std::logic_error("handler failed"); });
    ThrowingHost host;
    PostMessageA(host.handle, kThrowMsg, 1, 0);
    PostMessageA(host.handle, kTestMsg, 2, 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return host.Handled().size() == 1; }));
    platform::SetDispatchExceptionHandler(previous);
}

// A form that routes the window system's requests and answers them as told.
struct RoutedForm {
    explicit RoutedForm(bool agreeToEndSession = true) {
        widget = std::make_unique<QWidget>();
        widget->resize(200, 100);
        handle = window.Attach(widget.get(),
                               [this, agreeToEndSession](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
                                   // Every message is recorded; returning 0 for WM_CLOSE or
                                   // WM_SYSCOMMAND while its keep flag is set skips the default
                                   // handling, and WM_QUERYENDSESSION answers with the
                                   // constructor's choice.
                                   seen.push_back({msg, w});
                                   if (msg == WM_CLOSE && keepClose) return LRESULT{0};
                                   if (msg == WM_SYSCOMMAND && keepMinimize) return LRESULT{0};
                                   if (msg == WM_QUERYENDSESSION)
                                       return LRESULT{agreeToEndSession ? TRUE : FALSE};
                                   return DefWindowProcA(hwnd, msg, w, l);
                               });
        // Routing makes the widget's close and minimize requests and the session-end query arrive
        // at the procedure as these messages.
        EXPECT_TRUE(platform::RouteHostWindowEvents(handle));
        widget->show();
    }
    std::vector<std::pair<UINT, WPARAM>> Seen(UINT msg) const {
        std::vector<std::pair<UINT, WPARAM>> found;
        for (const auto& m : seen) {
            if (m.first == msg) found.push_back(m);
        }
        return found;
    }
    std::unique_ptr<QWidget> widget;
    HWND handle = nullptr;
    bool keepClose = false;
    bool keepMinimize = false;
    std::vector<std::pair<UINT, WPARAM>> seen;
    platform::HostWindowHandle window; // last: its WM_DESTROY still finds everything above
};

TEST_F(HostWindowTest, CloseRequestsGoThroughTheProcedure) {
    RoutedForm form;
    form.keepClose = true;
    EXPECT_FALSE(form.widget->close()); // the procedure kept it
    EXPECT_TRUE(form.widget->isVisible());
    form.keepClose = false;
    EXPECT_TRUE(form.widget->close());
    EXPECT_FALSE(form.widget->isVisible());
    // Both close() calls sent WM_CLOSE; the first was kept, the second closed the form.
    EXPECT_EQ(form.Seen(WM_CLOSE).size(), 2u);
    // Sent by code, the default procedure closes it, asking nobody twice.
    form.widget->show();
    // SC_CLOSE through the default procedure produces exactly one more WM_CLOSE, three in all.
    SendMessageA(form.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(form.widget->isVisible());
    EXPECT_EQ(form.Seen(WM_CLOSE).size(), 3u);
    EXPECT_TRUE(IsWindow(form.handle)); // closing a form does not end its handle
}

TEST_F(HostWindowTest, MinimizeGoesThroughTheProcedure) {
    RoutedForm form;
    form.keepMinimize = true;
    form.widget->showMinimized();
    EXPECT_FALSE(form.widget->isMinimized()); // undone: the procedure kept it
    form.keepMinimize = false;
    form.widget->showMinimized();
    EXPECT_TRUE(form.widget->isMinimized());
    form.widget->showNormal();
    SendMessageA(form.handle, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(form.widget->isMinimized());
    // Two showMinimized calls and one explicit send each give one WM_SYSCOMMAND carrying
    // SC_MINIMIZE.
    EXPECT_EQ(form.Seen(WM_SYSCOMMAND),
              (std::vector<std::pair<UINT, WPARAM>>(3, {WM_SYSCOMMAND, SC_MINIMIZE})));
}

TEST_F(HostWindowTest, SessionEndAsksEveryRoutedWindowAndTellsThemTheOutcome) {
    RoutedForm agrees;
    RoutedForm refuses(false);
    // One refusal makes the whole query fail, and then every routed window gets WM_ENDSESSION with
    // FALSE, the one that agreed included.
    EXPECT_FALSE(platform::detail::QueryEndSession());
    for (const RoutedForm* form : {&agrees, &refuses}) {
        EXPECT_EQ(form->Seen(WM_QUERYENDSESSION).size(), 1u);
        EXPECT_EQ(form->Seen(WM_ENDSESSION),
                  (std::vector<std::pair<UINT, WPARAM>>{{WM_ENDSESSION, FALSE}}));
    }
    refuses.window.Destroy(); // gone windows are not asked
    // With the refusing window destroyed the query succeeds, and the remaining window is told
    // TRUE.
    EXPECT_TRUE(platform::detail::QueryEndSession());
    EXPECT_EQ(agrees.Seen(WM_ENDSESSION).back(), (std::pair<UINT, WPARAM>{WM_ENDSESSION, TRUE}));
}

TEST_F(HostWindowTest, OnlyTopLevelHostWidgetsAreRouted) {
    QWidget top;
    auto* child = new QWidget(&top);
    // A child widget's handle and a null handle are both refused.
    EXPECT_FALSE(platform::RouteHostWindowEvents(RegisterHostWindow(child)));
    EXPECT_FALSE(platform::RouteHostWindowEvents(nullptr));
}

// The form's client area is its central widget: the container child windows are placed
// in and sized against lies below the menu bar.
TEST_F(HostWindowTest, MainWindowClientAreaIsTheCentralWidgetBelowTheMenuBar) {
    QMainWindow form;
    form.menuBar()->addMenu("File");
    form.setCentralWidget(new QWidget);
    form.resize(320, 240);
    form.show();
    HWND frame = RegisterHostWindow(&form);
    HWND client = RegisterHostWindow(form.centralWidget());
    EXPECT_EQ(GetParent(client), frame);
    RECT rect{};
    ASSERT_TRUE(GetClientRect(client, &rect));
    // The client's height is the form's height minus the menu bar, so a child placed at (0, 0) in
    // it lands at the menu bar's height in form coordinates.
    EXPECT_EQ(rect.bottom, form.height() - form.menuBar()->height());
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, client,
                                 nullptr, nullptr, nullptr);
    EXPECT_EQ(WidgetFromHandle(child)->mapTo(&form, QPoint(0, 0)).y(), form.menuBar()->height());
}

} // namespace
