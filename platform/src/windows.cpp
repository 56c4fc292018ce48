// The window table: handles for host widgets, "STATIC" child windows (a widget that paints
// its backing image) and message-only windows (HWND_MESSAGE, no widget, any thread),
// their procedure chains and properties.
//
// Destruction follows Windows: WM_DESTROY goes to the window, then to the windows below it
// (parents before children), then WM_NCDESTROY in the reverse order (children before
// parents); after its WM_NCDESTROY a handle is dead for good (handles are never reused).
// Deleting a widget and DestroyWindow take the same path.
#include "kernel_object.h"
#include "top_level_windows.h"
#include "window_internal.h"

#include "platform/sync.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::detail {
namespace {

// Each map is guarded by mutex, as is next. Handles start at 0x10000 and step by 4; next only ever
// increases, so a handle value is handed out once.
struct WindowTable {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<WindowRecord>> windows;
    std::unordered_map<const QWidget*, HWND> byWidget;
    std::uintptr_t next = 0x10000;
};

// A function-local static, built on first use from whichever thread gets here first.
WindowTable& Table() {
    static WindowTable table;
    return table;
}

// Finds a handle by widget pointer alone and does not check that the record is alive. Forget
// removes the entry, so a destroyed window's widget yields null.
HWND HandleOfWidget(const QWidget* widget) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.byWidget.find(widget);
    return it != table.byWidget.end() ? it->second : nullptr;
}

// The nearest ancestor widget with a handle, not crossing a top-level window.
HWND LiveParent(const QWidget* widget) {
    // A top-level widget, or no widget at all, has no parent handle.
    if (widget == nullptr || widget->isWindow()) return nullptr;
    // The handle check comes before the top-level check, so a registered top-level ancestor is
    // still returned. For example, a static inside an unregistered panel of a registered top-level
    // window gets that window's handle.
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (HWND parent = HandleOfWidget(up)) return parent;
        if (up->isWindow()) break;
    }
    return nullptr;
}

// Message-only windows and windows whose widget is gone keep whatever parent they last had.
// Callers here reach this on the GUI thread, because LiveParent walks the widget tree.
void RefreshParent(WindowRecord& window) {
    if (window.widget) window.parent = LiveParent(window.widget);
}

// alive is cleared before the table lock is taken, so FindWindowRecord rejects the record even
// before it leaves the map. byWidget is keyed by widget, so the handle is found by a linear scan;
// only the first match is erased.
void Forget(const std::shared_ptr<WindowRecord>& window) {
    window->alive = false;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    table.windows.erase(window->handle);
    for (auto it = table.byWidget.begin(); it != table.byWidget.end(); ++it) {
        if (it->second == window->handle) {
            table.byWidget.erase(it);
            break;
        }
    }
}

// WM_DESTROY to the window and then to every window below it (parents first), then
// WM_NCDESTROY the other way round, as Windows does. Qt announces a widget's deletion
// before it deletes the child widgets, so the whole subtree is still there to walk.
void DestroyTree(const std::shared_ptr<WindowRecord>& root, const QObject* rootWidget) {
    // findChildren searches recursively. Only descendants with a live record join the tree, and
    // unregistered widgets in between are passed through.
    std::vector<std::shared_ptr<WindowRecord>> tree{root};
    if (rootWidget != nullptr) {
        for (const QWidget* below : rootWidget->findChildren<QWidget*>()) {
            if (auto window = FindWindowRecord(HandleOfWidget(below))) tree.push_back(window);
        }
    }
    for (const auto& window : tree) {
        // A procedure may destroy windows of this same tree while handling WM_DESTROY; those are
        // skipped rather than told twice.
        if (window->alive) DispatchToWindow(*window, WM_DESTROY, 0, 0);
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        // Walking backwards gives the reverse of the WM_DESTROY order. A window already forgotten
        // gets no WM_NCDESTROY.
        if (!(*it)->alive) continue;
        DispatchToWindow(**it, WM_NCDESTROY, 0, 0);
        // Forget runs after WM_NCDESTROY, so the procedure can still resolve its own handle while
        // handling it.
        Forget(*it);
    }
}

// Records the widget's new size, grows the backing image and tells the procedure. Qt holds
// back resize events of hidden widgets, so MoveWindow calls this too.
void UpdateSize(const std::shared_ptr<WindowRecord>& window, QSize size) {
    // WM_SIZE goes out only on a real change. This also stops MoveWindow and the Resize event that
    // follows it from both reporting the same size.
    if (window->width == size.width() && window->height == size.height()) return;
    window->width = size.width();
    window->height = size.height();
    {
        std::lock_guard lock(window->backing.mutex);
        // Only an existing image is grown. Host windows that have never been drawn into keep a
        // null image, and GrowTo never shrinks one.
        if (!window->backing.image.isNull()) window->backing.GrowTo(size.width(), size.height());
    }
    // Width goes in the low 16 bits and height in the high 16 bits. For example, 640x480 packs to
    // 0x01E00280. Sizes above 65535 are cut by the mask.
    const auto packed = (static_cast<LPARAM>(size.height() & 0xFFFF) << 16) |
                        static_cast<LPARAM>(size.width() & 0xFFFF);
    DispatchToWindow(*window, WM_SIZE, 0, packed);
}

// Keeps the record in step with its widget; lives as a child of the widget.
class WindowWatcher final : public QObject {
public:
    // As a child of the widget, the watcher is deleted with it. Its filter sees the widget's
    // events before the widget does.
    WindowWatcher(QWidget* widget, HWND handle) : QObject(widget), handle_(handle) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // The record is looked up again on every event, so events that arrive after the window has
        // died are ignored.
        auto window = FindWindowRecord(handle_);
        if (!window || object != window->widget) return false;
        switch (event->type()) {
        case QEvent::Resize:
            UpdateSize(window, static_cast<QResizeEvent*>(event)->size());
            break;
        case QEvent::Show:
            window->visible = true;
            break;
        case QEvent::Hide:
            window->visible = false;
            break;
        default:
            break;
        }
        // Always false, so the widget still receives every event.
        return false;
    }

private:
    HWND handle_;
};

// Any widget that changes parent may carry registered windows below it (a tab page built
// with its panels and added later): their parents as other threads see them are
// refreshed. An application event filter, because the reparented widget itself need not
// have a handle. GUI thread only.
class ParentWatcher final : public QObject {
public:
    using QObject::QObject;

    // At most one watcher exists per application. The QPointer turns null when the application
    // deletes its child, so a later application gets a fresh watcher.
    static void EnsureInstalled() {
        static QPointer<ParentWatcher> watcher; // gone with its application
        QCoreApplication* app = QCoreApplication::instance();
        if (!watcher.isNull() || app == nullptr) return;
        watcher = new ParentWatcher(app);
        app->installEventFilter(watcher);
    }

protected:
    // Sees ParentChange for every widget in the application, registered or not.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ParentChange && object->isWidgetType()) {
            RefreshBelow(static_cast<QWidget*>(object));
        }
        return false;
    }

private:
    static void RefreshBelow(QWidget* moved) {
        {
            std::lock_guard lock(Table().mutex);
            // With no widget registered, nothing could need refreshing, so the recursive walk is
            // skipped.
            if (Table().byWidget.empty()) return;
        }
        auto refresh = [](const QWidget* widget) {
            if (auto window = FindWindowRecord(HandleOfWidget(widget))) RefreshParent(*window);
        };
        // The moved widget and every descendant recompute their parent through LiveParent.
        refresh(moved);
        for (const QWidget* below : moved->findChildren<QWidget*>())
            refresh(below);
    }
};

// The widget of a "STATIC" window: shows the backing image that GDI calls draw into.
class StaticWindow final : public QWidget {
public:
    // The backing image is kept at least as large as the widget, so Qt need not clear the
    // background before painting.
    explicit StaticWindow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Null until CreateStaticWidget stores the handle; until then paintEvent finds no record and
    // draws nothing.
    HWND handle = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override {
        auto window = FindWindowRecord(handle);
        if (!window) return;
        QPainter painter(this);
        // The lock is held while drawing because other threads draw into the same image.
        std::lock_guard lock(window->backing.mutex);
        if (!window->backing.image.isNull()) {
            // Only the exposed rectangle is copied, at the same coordinates in the image and the
            // widget.
            painter.drawImage(event->rect(), window->backing.image, event->rect());
        }
    }
};

// Runs from the widget's destroyed signal. After DestroyWindow of a host window, the record is
// already gone and nothing is sent.
void OnWidgetDestroyed(HWND hwnd, const QObject* widget) {
    if (auto window = FindWindowRecord(hwnd)) DestroyTree(window, widget);
}

// The plain procedure of a window registered with a callable: forwards to the callable,
// so the callable can be subclassed and chained to like any procedure.
LRESULT CallableProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A dead handle, or a record without a callable, falls back to the default procedure.
    auto window = FindWindowRecord(hwnd);
    if (!window || !window->callable) return DefWindowProcA(hwnd, msg, wParam, lParam);
    // The callable is read without a lock, since it is set before the handle is published and
    // never changes.
    return (*window->callable)(hwnd, msg, wParam, lParam);
}

// The calling thread's inbox becomes the owner. A callable is wrapped behind CallableProcedure, so
// GWLP_WNDPROC always has a plain function pointer to hand out and chain to.
std::shared_ptr<WindowRecord> AddRecord(QWidget* widget, WNDPROC proc, bool ownsWidget,
                                        WindowProcedure callable = {}) {
    auto window = std::make_shared<WindowRecord>();
    window->owner = CurrentInbox();
    if (callable) {
        window->callable = std::make_shared<const WindowProcedure>(std::move(callable));
        proc = &CallableProcedure;
    }
    window->proc = proc;
    window->ownsWidget = ownsWidget;
    window->widget = widget;
    window->hasWidget = widget != nullptr;
    auto& table = Table();
    {
        std::lock_guard lock(table.mutex);
        // The handle is taken and published under the table lock. The byWidget emplace does
        // nothing if the widget is already registered, which RegisterHost checks beforehand.
        window->handle = reinterpret_cast<HWND>(table.next);
        table.next += 4;
        table.windows.emplace(window->handle, window);
        if (widget != nullptr) table.byWidget.emplace(widget, window->handle);
    }
    if (widget != nullptr) {
        window->width = widget->width();
        window->height = widget->height();
        window->visible = widget->isVisible();
        // New area of the backing image is filled with the widget's palette window colour.
        window->backing.background = widget->palette().color(QPalette::Window).rgb();
        RefreshParent(*window);
        ParentWatcher::EnsureInstalled();
        new WindowWatcher(widget, window->handle);
        const HWND handle = window->handle;
        // The lambda captures the handle rather than the record, so the destruction path resolves
        // the window through the table.
        QObject::connect(widget, &QObject::destroyed,
                         [handle](QObject* gone) { OnWidgetDestroyed(handle, gone); });
    }
    return window;
}

// True, with ERROR_NOT_SUPPORTED set, when there is no GUI; callers then return their failure
// value.
bool FailNoGui() {
    if (platform::GuiAvailable()) return false;
    SetLastError(ERROR_NOT_SUPPORTED);
    return true;
}

// Null, with ERROR_INVALID_WINDOW_HANDLE set, for null, unknown, dead or orphaned handles.
std::shared_ptr<WindowRecord> LiveWindow(HWND hwnd) {
    auto window = FindWindowRecord(hwnd);
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// A parent must be a live window with a widget, so message-only parents are rejected. WS_CHILD
// without a parent is an invalid parameter.
HWND CreateStaticWidget(const char* text, DWORD style, int x, int y, int width, int height,
                        HWND parent) {
    QWidget* parentWidget = nullptr;
    if (parent != nullptr) {
        auto parentWindow = LiveWindow(parent);
        if (!parentWindow) return nullptr;
        parentWidget = parentWindow->widget;
        if (parentWidget == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if ((style & WS_CHILD) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* widget = new StaticWindow(parentWidget);
    // The text is kept only as the widget's accessible name.
    if (text != nullptr) widget->setAccessibleName(QString::fromUtf8(text));
    // Negative sizes are clamped to zero.
    widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    auto window = AddRecord(widget, nullptr, true);
    widget->handle = window->handle;
    {
        std::lock_guard lock(window->backing.mutex);
        // This makes the image non-null (at least 1x1), so later resizes through UpdateSize grow
        // it.
        window->backing.GrowTo(widget->width(), widget->height());
    }
    if ((style & WS_VISIBLE) != 0) widget->show();
    return window->handle;
}

// Received broadcasts go to every live top-level window of the process.
std::vector<HWND> ListTopLevelWindows() {
    // Lists widget-backed, live windows whose stored parent is null. Message-only windows are left
    // out.
    std::vector<HWND> result;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    for (const auto& [handle, window] : table.windows) {
        if (window->hasWidget && window->alive && window->parent.load() == nullptr)
            result.push_back(handle);
    }
    return result;
}

// Runs during static initialisation of this file; the bool exists only to force the call.
const bool topLevelListerInstalled = [] {
    SetTopLevelWindowLister(ListTopLevelWindows);
    return true;
}();

} // namespace

// Each side becomes the larger of the request and the current size, so the image never shrinks.
// For example, 100x50 asked for 80x120 becomes 100x120.
void BackingStore::GrowTo(int width, int height) {
    const int newWidth = std::max(width, image.isNull() ? 0 : image.width());
    const int newHeight = std::max(height, image.isNull() ? 0 : image.height());
    if (!image.isNull() && newWidth == image.width() && newHeight == image.height()) return;
    // At least 1x1, so the image is never null after the first call, even for a 0x0 request.
    QImage grown(std::max(newWidth, 1), std::max(newHeight, 1), QImage::Format_RGB32);
    grown.fill(background);
    if (!image.isNull()) {
        QPainter painter(&grown);
        // Source mode copies the old pixels as they are instead of blending them onto the fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
    }
    image = std::move(grown);
}

// A null handle returns at once without taking the lock.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(hwnd);
    if (it == table.windows.end()) return nullptr;
    const auto& window = it->second;
    if (!window->alive || InboxEnded(*window->owner)) return nullptr;
    return window;
}

// The procedure is loaded once, so a concurrent SetWindowLongPtrA only affects the next message.
LRESULT CallWindowChain(const WindowRecord& window, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = window.proc.load();
    return proc != nullptr ? proc(window.handle, msg, wParam, lParam)
                           : DefWindowProcA(window.handle, msg, wParam, lParam);
}

// Records are collected under the lock and forgotten after it is released, because Forget takes
// the same non-recursive mutex. No messages are sent.
void ForgetWindowsOf(const ThreadInbox* owner) {
    std::vector<std::shared_ptr<WindowRecord>> gone;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        for (auto& [handle, window] : table.windows) {
            if (window->owner.get() == owner) gone.push_back(window);
        }
    }
    for (auto& window : gone)
        Forget(window);
}

// Only the first request since the last update queues work. The flag is cleared on the GUI thread
// before update, so a request that arrives later queues again.
void ScheduleRepaint(const std::shared_ptr<WindowRecord>& window) {
    if (window->repaintPending.exchange(true)) return;
    const HWND handle = window->handle;
    RunOnGuiThreadAsync([handle] {
        if (auto live = FindWindowRecord(handle)) {
            live->repaintPending = false;
            if (live->widget) live->widget->update();
        }
    });
}

} // namespace platform::detail

using namespace platform::detail;

namespace {

// Widgets can be registered only on the GUI thread. An already registered widget returns its
// existing handle, and the new procedure is ignored.
HWND RegisterHost(QWidget* widget, WNDPROC proc, platform::WindowProcedure callable) {
    if (FailNoGui()) return nullptr;
    if (widget == nullptr || !OnGuiThread()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (HWND existing = HandleOfWidget(widget)) return existing;
    return AddRecord(widget, proc, false, std::move(callable))->handle;
}

} // namespace

HWND RegisterHostWindow(QWidget* widget, WNDPROC proc) {
    return RegisterHost(widget, proc, {});
}

HWND platform::RegisterHostWindow(QWidget* widget, WindowProcedure procedure) {
    return RegisterHost(widget, nullptr, std::move(procedure));
}

platform::HostWindowHandle::~HostWindowHandle() {
    Destroy();
}

// Any handle held before is destroyed first.
HWND platform::HostWindowHandle::Attach(QWidget* widget, WindowProcedure procedure) {
    Destroy();
    handle_ = platform::RegisterHostWindow(widget, std::move(procedure));
    return handle_;
}

// handle_ is cleared before anything else, so a second call does nothing. IsWindow skips handles
// that are already dead; a host widget itself survives.
void platform::HostWindowHandle::Destroy() {
    const HWND handle = std::exchange(handle_, nullptr);
    if (handle != nullptr && IsWindow(handle)) DestroyWindow(handle);
}

// Null for message-only and dead windows, and for a record whose widget has already been deleted.
QWidget* WidgetFromHandle(HWND hwnd) {
    auto window = FindWindowRecord(hwnd);
    return window ? window->widget.data() : nullptr;
}

// Only the "STATIC" class is known, matched case-insensitively. The extended style, menu, instance
// and creation parameter are ignored.
HWND CreateWindowExA(DWORD, const char* className, const char* text, DWORD style, int x, int y,
                     int width, int height, HWND parent, void*, HINSTANCE, void*) {
    if (FailNoGui()) return nullptr;
    if (className == nullptr || ::strcasecmp(className, "STATIC") != 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Checked before the GUI-thread test, so any thread can create a message-only window. It has
    // no widget and owns none.
    if (parent == HWND_MESSAGE) {
        auto window = AddRecord(nullptr, nullptr, false);
        return window->handle;
    }
    if (!OnGuiThread()) {
        // Widgets live on the GUI thread; other threads may own message-only windows.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return CreateStaticWidget(text, style, x, y, width, height, parent);
}

// Only the owning thread may destroy a window.
BOOL DestroyWindow(HWND hwnd) {
    auto window = LiveWindow(hwnd);
    if (!window) return FALSE;
    if (window->owner != CurrentInbox()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Deleting the owned widget fires its destroyed signal, and DestroyTree runs from there.
    if (window->ownsWidget && window->widget) {
        delete window->widget.data(); // its destroyed signal destroys the windows
        return TRUE;
    }
    // A host widget stays with the host; its handle and the windows below it go.
    DestroyTree(window, window->widget.data());
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return FindWindowRecord(hwnd) ? TRUE : FALSE;
}

// On the GUI thread the parent is recomputed from the live widget tree; elsewhere the stored value
// is used. A dead parent reads as none.
HWND GetParent(HWND hwnd) {
    auto window = LiveWindow(hwnd);
    if (!window) return nullptr;
    if (OnGuiThread()) RefreshParent(*window);
    HWND parent = window->parent.load();
    return IsWindow(parent) ? parent : nullptr;
}

HWND GetAncestorRoot(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Climbs one live parent at a time until a window has none. For example, static, then panel,
    // then top-level returns the top-level window.
    for (HWND parent = GetParent(hwnd); parent != nullptr; parent = GetParent(hwnd)) {
        hwnd = parent;
    }
    return hwnd;
}

// Returns the visibility recorded from Show and Hide events. Every command other than SW_HIDE
// shows the widget.
BOOL ShowWindow(HWND hwnd, int command) {
    auto window = LiveWindow(hwnd);
    if (!window) return FALSE;
    const BOOL wasVisible = window->visible ? TRUE : FALSE;
    // The handle is resolved again when the work runs, so a window destroyed meanwhile is skipped.
    // A message-only window has no widget, so nothing happens.
    auto apply = [hwnd, command] {
        if (QWidget* widget = WidgetFromHandle(hwnd)) widget->setVisible(command != SW_HIDE);
    };
    if (OnGuiThread()) {
        apply();
    } else {
        RunOnGuiThreadAsync(apply);
    }
    return wasVisible;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    auto window = LiveWindow(hwnd);
    if (!window) return FALSE;
    // Message-only windows have no geometry to move.
    if (!window->hasWidget) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto apply = [hwnd, x, y, width, height, repaint] {
        QWidget* widget = WidgetFromHandle(hwnd);
        if (widget == nullptr) return;
        widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
        // Reports the size directly, since Qt holds back resize events for hidden widgets.
        if (auto window = FindWindowRecord(hwnd)) UpdateSize(window, widget->size());
        if (repaint) widget->update();
    };
    // From another thread the move is only queued, and TRUE is returned before it has happened.
    if (OnGuiThread()) {
        apply();
    } else {
        RunOnGuiThreadAsync(apply);
    }
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    auto window = LiveWindow(hwnd);
    if (!window) return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = RECT{0, 0, window->width.load(), window->height.load()};
    return TRUE;
}

// The rectangle and erase flag are ignored; the whole widget is updated.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    auto window = LiveWindow(hwnd);
    if (!window) return FALSE;
    ScheduleRepaint(window);
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto window = LiveWindow(hwnd);
    if (!window) return 0;
    // Every window belongs to this process, so its pid is reported; the thread id comes from the
    // owner inbox.
    if (processId != nullptr) *processId = static_cast<DWORD>(::getpid());
    return InboxThreadId(*window->owner);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    auto window = LiveWindow(hwnd);
    if (!window) return 0;
    switch (index) {
    case GWLP_WNDPROC: {
        WNDPROC proc = window->proc.load();
        // A null procedure is reported as DefWindowProcA.
        return reinterpret_cast<LONG_PTR>(proc != nullptr ? proc : &DefWindowProcA);
    }
    case GWLP_USERDATA:
        return window->userData;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    auto window = LiveWindow(hwnd);
    if (!window) return 0;
    SetLastError(ERROR_SUCCESS); // a previous value of 0 is not an error
    switch (index) {
    case GWLP_WNDPROC: {
        // Storing 0 leaves a null procedure, which CallWindowChain treats as the default.
        WNDPROC previous = window->proc.exchange(reinterpret_cast<WNDPROC>(value));
        // The default procedure is a real function, so a caller can chain to it.
        return reinterpret_cast<LONG_PTR>(previous != nullptr ? previous : &DefWindowProcA);
    }
    case GWLP_USERDATA:
        return window->userData.exchange(value);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

// Calls the given procedure directly, without checking hwnd.
LRESULT CallWindowProcA(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (previous == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return previous(hwnd, msg, wParam, lParam);
}
