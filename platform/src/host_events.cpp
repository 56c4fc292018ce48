// What the window system asks of a host form (close, minimize, the end of the session),
// routed through the form's procedure before Qt acts, and the default procedure that
// carries those requests out when the procedure passes them on.
//
// Qt asks first for a close (the close event can be refused) but reports a minimize only
// after it happened, so a minimize the procedure keeps for itself is undone.
#include "window_internal.h"

#include <QApplication>
#include <QEvent>
#include <QSessionManager>
#include <QWindowStateChangeEvent>

#include <vector>

namespace platform::detail {
namespace {

// Asks the procedure about a request; true when it left the request to DefWindowProcA.
bool Offer(const WindowRecord& window, RoutedRequest& request, UINT msg, WPARAM wParam) {
    request.offering = true;
    request.leftToDefault = false;
    DispatchToWindow(window, msg, wParam, 0);
    request.offering = false;
    return request.leftToDefault;
}

// In DefWindowProcA: during an offer, says "go ahead" to the event being offered;
// otherwise (the procedure was called directly) carries the request out, letting the
// event it causes through unasked.
template <typename Act> void CarryOut(RoutedRequest& request, bool routed, Act act) {
    if (routed && request.offering) {
        request.leftToDefault = true;
        return;
    }
    request.granted = routed;
    act(); // the event it causes is sent at once and takes the grant
    request.granted = false;
}

bool TakeGrant(RoutedRequest& request) {
    const bool granted = request.granted;
    request.granted = false;
    return granted;
}

class HostEventRouter final : public QObject {
public:
    HostEventRouter(QWidget* widget, HWND handle) : QObject(widget), handle_(handle) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto window = FindWindowRecord(handle_);
        if (!window || object != window->widget) return false;
        if (event->type() == QEvent::Close) return RouteClose(*window, event);
        if (event->type() == QEvent::WindowStateChange) RouteMinimize(*window, event);
        return false;
    }

private:
    static bool RouteClose(WindowRecord& window, QEvent* event) {
        if (TakeGrant(window.closeRequest)) return false;
        if (Offer(window, window.closeRequest, WM_CLOSE, 0)) return false;
        event->ignore();
        return true;
    }

    static void RouteMinimize(WindowRecord& window, QEvent* event) {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        QWidget* widget = window.widget;
        if (!widget->isMinimized() || (before & Qt::WindowMinimized) != 0) return;
        if (TakeGrant(window.minimizeRequest)) return;
        if (!Offer(window, window.minimizeRequest, WM_SYSCOMMAND, SC_MINIMIZE)) {
            widget->setWindowState(before);
        }
    }

    HWND handle_;
};

std::vector<HWND>& SessionWindows() {
    static std::vector<HWND> windows; // GUI thread only
    return windows;
}

} // namespace

// Every routed window is asked; the answers are only collected, so each one hears the
// query, and WM_ENDSESSION then tells all of them the outcome.
bool QueryEndSession() {
    std::vector<std::shared_ptr<WindowRecord>> live;
    auto& handles = SessionWindows();
    std::erase_if(handles, [](HWND hwnd) { return !IsWindow(hwnd); });
    for (HWND hwnd : handles) {
        if (auto window = FindWindowRecord(hwnd)) live.push_back(window);
    }
    bool agreed = true;
    for (const auto& window : live)
        agreed = DispatchToWindow(*window, WM_QUERYENDSESSION, 0, 0) != 0 && agreed;
    for (const auto& window : live)
        DispatchToWindow(*window, WM_ENDSESSION, agreed ? TRUE : FALSE, 0);
    return agreed;
}

namespace {

void ConnectSessionEnd() {
    static QPointer<QCoreApplication> connected;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || connected == app) return;
    connected = app;
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
        if (!QueryEndSession() && manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    });
}

} // namespace
} // namespace platform::detail

using namespace platform::detail;

BOOL platform::RouteHostWindowEvents(HWND hwnd) {
    auto window = FindWindowRecord(hwnd);
    if (!window || !OnGuiThread() || window->widget.isNull() || !window->widget->isWindow()) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->routed) return TRUE;
    window->routed = true;
    new HostEventRouter(window->widget, hwnd);
    SessionWindows().push_back(hwnd);
    ConnectSessionEnd();
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    auto window = FindWindowRecord(hwnd);
    if (!window) return 0;
    switch (msg) {
    case WM_CLOSE:
        if (window->ownsWidget || !window->widget) {
            DestroyWindow(hwnd);
        } else {
            // The host decides what closing its form means.
            CarryOut(window->closeRequest, window->routed, [&] { window->widget->close(); });
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessageA(hwnd, WM_CLOSE, 0, 0);
        if ((wParam & 0xFFF0) == SC_MINIMIZE && window->widget && !window->ownsWidget) {
            CarryOut(window->minimizeRequest, window->routed,
                     [&] { window->widget->window()->showMinimized(); });
        }
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}
