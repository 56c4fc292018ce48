// The configuration panel's entry points.
#include "setup_panel.h"

#include <QTimer>

class QMenuBar;

namespace {
plugins::PanelInstance<setupdesk::TSetupPanel> g_panel;
}

extern "C" {

__attribute__((visibility("default"))) HWND
CreateModuleWindow(HINSTANCE, HWND panel, const char* settingsPath, const char*) {
    const HWND window = g_panel.Create(panel, settingsPath);
    // Once the host has placed every panel: the stored values may need its progress window.
    QPointer<setupdesk::TSetupPanel> created = g_panel.Get();
    QTimer::singleShot(0, created.data(), [created] {
        if (!created.isNull()) created->Start();
    });
    return window;
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    g_panel.Destroy();
}

__attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar*) {}

} // extern "C"
