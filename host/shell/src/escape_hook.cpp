/*
 * Installs a keyboard hook on the GUI thread that closes the hub's showing dialogs on Escape,
 * posting the show-dialog message with the close request for each of them.
 */
#include "shell/escape_hook.h"

#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "platform/sync.h"
#include "platform/window.h"

namespace {

constexpr WPARAM kVirtualKeyEscape = 27;
// Closed in this order when Escape arrives while the flag is set.
constexpr WPARAM kDialogsClosedByEscape[] = {hostmsg::kCameraDialog, hostmsg::kAboutDialog,
                                             hostmsg::kOptionsDialog, hostmsg::kTimeLapseDialog};

HHOOK g_hook = nullptr;
HWND g_hub = nullptr;
bool g_flag = false;

void CloseShowingDialogs() {
    TMainForm* hub = TMainForm::Instance();
    if (hub == nullptr) return;
    const UINT showDialog = hostmsg::Number(hostmsg::kShowDialog);
    for (WPARAM dialog : kDialogsClosedByEscape) {
        if (hub->DialogShowing(dialog))
            PostMessageA(g_hub, showDialog, dialog, hostmsg::kCloseDialog);
    }
}

// The flag flips on every hook call, whatever the key, so Escape acts only on a call that arrives
// while it is set, every second call since installation.
LRESULT EscapeHookProc(int code, WPARAM key, LPARAM lParam) {
    if (g_flag && key == kVirtualKeyEscape) CloseShowingDialogs();
    g_flag = !g_flag;
    return CallNextHookEx(g_hook, code, key, lParam);
}

} // namespace

HHOOK InstallEscapeHook(HWND hub) {
    // Removing first means a second install replaces the hook instead of stacking another; the
    // flag starts clear.
    RemoveEscapeHook();
    g_hub = hub;
    g_flag = false;
    g_hook = SetWindowsHookExA(WH_KEYBOARD, EscapeHookProc, nullptr, GetCurrentThreadId());
    return g_hook;
}

void RemoveEscapeHook() {
    if (g_hook != nullptr) UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    g_hub = nullptr;
}
