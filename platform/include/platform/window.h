// Windows and messages over Qt. A window is a handle in a process-wide table, backed by
// a QWidget; it has a procedure chain and belongs to the thread that created it.
// Messages are handled on the owner thread: posted ones in FIFO order per window, sent
// ones synchronously (the sender blocks until the procedure returns). A null or
// destroyed handle receives nothing and yields 0. Without a QApplication (command-line
// tools, plain tests) window creation fails cleanly and messages go nowhere.
#pragma once

#include "platform/types.h"

#include <exception>
#include <functional>

class QWidget;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// WM_SYSCOMMAND commands (the low four bits of wParam are the system's own).
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_CLOSE = 0xF060;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_BORDER = 0x00800000;

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;

// Parent of message-only windows.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3));

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Registers a widget created by the host (form, panel) and returns its handle. The
// handle goes away with the widget (WM_DESTROY then WM_NCDESTROY are delivered).
HWND RegisterHostWindow(QWidget* widget, WNDPROC proc = nullptr);
QWidget* WidgetFromHandle(HWND hwnd);

namespace platform {

// A window procedure that can carry state (a form's member function in a lambda).
using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Registers a host widget whose messages go to the callable. The callable is called on
// the GUI thread only; GetWindowLongPtrA(GWLP_WNDPROC) gives a plain procedure that
// forwards to it, so subclassing and CallWindowProcA work as for any window.
HWND RegisterHostWindow(QWidget* widget, WindowProcedure procedure);

// Owns a host widget's handle. Destroy() (and the destructor, first thing) destroys the
// handle, so WM_DESTROY and WM_NCDESTROY reach the procedure while the form that holds
// this member is still intact; a form declares it as a member and its widgets' deletion
// later finds no handle left. GUI thread only.
class HostWindowHandle {
public:
    HostWindowHandle() = default;
    ~HostWindowHandle();
    HostWindowHandle(const HostWindowHandle&) = delete;
    HostWindowHandle& operator=(const HostWindowHandle&) = delete;

    // Registers the widget (destroying a handle held before); null on failure.
    HWND Attach(QWidget* widget, WindowProcedure procedure);
    HWND handle() const { return handle_; }
    void Destroy();

private:
    HWND handle_ = nullptr;
};

// Where an exception thrown by a window procedure goes when the layer dispatched the
// message (posted, sent from another thread or from the same thread, destruction, size
// changes): the message yields 0 and the queue goes on. Returns the previous handler; an
// empty handler restores the default, which logs to stderr and drops the exception. The
// handler runs on the thread whose procedure threw; an exception from the handler itself
// is logged and dropped.
using DispatchExceptionHandler = std::function<void(std::exception_ptr)>;
DispatchExceptionHandler SetDispatchExceptionHandler(DispatchExceptionHandler handler);

// Routes what the window system asks of a host form's top-level widget through its
// procedure first, as Windows does. GUI thread only; FALSE for a window without a
// top-level widget. From then on:
// - a close request (the title bar's button, QWidget::close) is sent as WM_CLOSE: the
//   widget closes only when the procedure leaves it to DefWindowProcA;
// - a minimize is sent as WM_SYSCOMMAND / SC_MINIMIZE: when the procedure does not leave
//   it to DefWindowProcA, the window goes back to its previous state (Qt reports a
//   minimize only once it happened);
// - the end of the desktop session (QGuiApplication::commitDataRequest) is sent as
//   WM_QUERYENDSESSION; any window answering 0 cancels it where the session manager
//   allows; then WM_ENDSESSION (wParam TRUE when the session ends) follows.
BOOL RouteHostWindowEvents(HWND hwnd);

} // namespace platform

// The default procedure: WM_CLOSE destroys a "STATIC" window and closes a host widget
// (QWidget::close); WM_SYSCOMMAND with SC_MINIMIZE minimizes a host widget's window and
// SC_CLOSE sends WM_CLOSE; WM_QUERYENDSESSION answers TRUE; everything else gives 0.
// Only the class "STATIC" is known. Child windows need a parent; the widget is created
// on the calling thread, which must be the GUI thread. With the parent HWND_MESSAGE the
// window is message-only: no widget, owned by the calling thread (any thread), which
// handles its messages in waits (sent) and in PumpThreadMessages (posted).
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* text, DWORD style, int x,
                     int y, int width, int height, HWND parent, void* menu, HINSTANCE instance,
                     void* param);
// Owner thread only. A "STATIC" window's widget is deleted; a host widget stays with the
// host and only its handle (and its child windows) go.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The parent window; null for a top-level window.
HWND GetParent(HWND hwnd);
// The top-level ancestor (the window itself when it is top level).
HWND GetAncestorRoot(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
// GWLP_WNDPROC replaces the window procedure (subclassing) and returns the old one.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The same name always gives the same number (0xC000 and up); null or empty names 0.
UINT RegisterWindowMessageA(const char* name);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Handles everything queued for the calling thread's windows (posted and sent). For
// threads other than the GUI thread, which Qt's event loop serves.
void PumpThreadMessages();

namespace platform {
// True when a QApplication exists in this process (window calls can work).
bool GuiAvailable();
// The name a registered message number was registered with, or "" (diagnostics).
const char* RegisteredMessageName(UINT msg);
} // namespace platform
