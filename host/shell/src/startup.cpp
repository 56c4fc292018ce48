#include "shell/startup.h"

#include "shell/branding.h"
#include "shell/exception_hook.h"
#include "shell/frame_set.h"
#include "shell/main_form.h"

#include "platform/broadcast.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/window.h"

#include <QGuiApplication>

#include <cstdlib>

namespace {

HANDLE g_instanceMutex = nullptr;

// Sessions without a login manager have no runtime folder; Qt wants one.
void EnsureRuntimeFolder() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    const std::string runtime = platform::RuntimeFolder();
    if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

} // namespace

bool AnotherInstanceRunning() {
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, kSingleInstanceName);
    if (running != nullptr) {
        CloseHandle(running);
        DWORD recipients = BSM_APPLICATIONS;
        BroadcastSystemMessageA(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &recipients,
                                RegisterWindowMessageA(kSingleInstanceName), 0, 0);
        return true;
    }
    g_instanceMutex = CreateMutexA(nullptr, FALSE, kSingleInstanceName);
    return false;
}

int RunCapdeck(int argc, char** argv) {
    if (AnotherInstanceRunning()) return 0;
    EnsureRuntimeFolder();
    CapdeckApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(branding::kEarlyApplicationTitle);
    platform::StartBroadcastListener();

    TMainForm hub;
    hub.CreateLoadAndProgressForms();
    QGuiApplication::setApplicationDisplayName(branding::kProductDisplayName);
    try {
        hub.BringUpFrameSet();
    } catch (...) {
        HandleHostException(std::current_exception());
    }
    const int code = hub.TerminationRequested() ? 0 : app.exec();
    platform::StopBroadcastListener();
    return code;
}
