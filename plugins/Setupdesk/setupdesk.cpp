// The configuration panel's entry points.
#include "setup_panel.h"

#include <QPointer>
#include <QTimer>

class QMenuBar;

namespace {
QPointer<setupdesk::TSetupPanel> g_panel; // GUI thread only
}

extern "C" {

__attribute__((visibility("default"))) HWND
CreateModuleWindow(HINSTANCE, HWND panel, const char* settingsPath, const char*) {
    delete g_panel.data();
    g_panel = new setupdesk::TSetupPanel(panel, settingsPath != nullptr ? settingsPath : "");
    g_panel->show();
    // Once the host has placed every panel: the stored values may need its progress window.
    QPointer<setupdesk::TSetupPanel> created = g_panel;
    QTimer::singleShot(0, created.data(), [created] {
        if (!created.isNull()) created->Start();
    });
    return g_panel->Handle();
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    delete g_panel.data();
    g_panel = nullptr;
}

__attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar*) {}

} // extern "C"
