/*
 * Starts the program in a fixed order. It stops early when another instance holds the named mutex,
 * supplies a runtime folder if the session lacks one and creates the application. It then seeds
 * the data folder before anything reads it, starts the broadcast listener, brings up the main form
 * and frame set and runs the event loop. The title is switched from the early title to the product
 * name once the forms exist.
 */
#include "shell/startup.h"

#include "shell/branding.h"
#include "shell/exception_hook.h"
#include "shell/frame_set.h"
#include "shell/main_form.h"
#include "shell/shipped_data.h"

#include "platform/broadcast.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/window.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Created once and never closed here, so the name stays taken for as long as the process runs.
HANDLE g_instanceMutex = nullptr;

// Sessions without a login manager have no runtime folder; Qt wants one.
void EnsureRuntimeFolder() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    const std::string runtime = platform::RuntimeFolder();
    // Only reached when the variable is unset, so the overwrite flag replaces nothing.
    if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// The data folder gets what it lacks of the program's shipped data before anything reads
// it. Without it no language file exists yet, so the message is the program's own.
bool DataFolderReady() {
    const DataFolderSeeding seeding = SeedDataFolderOfProgram();
    if (seeding.ok) return true;
    // Reported on stderr as well as in the dialog, so a start with no display still leaves the
    // reason.
    std::fprintf(stderr, "Capdeck: %s\n", seeding.error.c_str());
    MessageBoxA(nullptr, seeding.error.c_str(), branding::kProductDisplayName,
                MB_OK | MB_ICONERROR);
    return false;
}

} // namespace

bool AnotherInstanceRunning() {
    // Opening succeeds only if another process already created the mutex under this name.
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, kSingleInstanceName);
    if (running != nullptr) {
        CloseHandle(running);
        DWORD recipients = BSM_APPLICATIONS;
        // A message registered under the same name is posted to the other applications, not sent,
        // so this start never waits; BSF_IGNORECURRENTTASK leaves out this process.
        BroadcastSystemMessageA(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &recipients,
                                RegisterWindowMessageA(kSingleInstanceName), 0, 0);
        return true;
    }
    g_instanceMutex = CreateMutexA(nullptr, FALSE, kSingleInstanceName);
    return false;
}

int RunCapdeck(int argc, char** argv) {
    // A second start is no failure, so it exits with 0.
    if (AnotherInstanceRunning()) return 0;
    // Must run before the application is constructed, which is when Qt looks for the runtime
    // folder.
    EnsureRuntimeFolder();
    CapdeckApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(branding::kEarlyApplicationTitle);
    // Exit code 1 when the data folder can't be seeded; no form is ever built.
    if (!DataFolderReady()) return 1;
    platform::StartBroadcastListener();

    TMainForm hub;
    hub.CreateLoadAndProgressForms();
    QGuiApplication::setApplicationDisplayName(branding::kProductDisplayName);
    try {
        hub.BringUpFrameSet();
    } catch (...) {
        HandleHostException(std::current_exception());
    }
    // A termination requested during bring-up skips the event loop and exits with 0.
    const int code = hub.TerminationRequested() ? 0 : app.exec();
    platform::StopBroadcastListener();
    return code;
}
