// The presets panel's entry points.
#include "presets_panel.h"

#include <QPointer>

class QMenuBar;

namespace {
QPointer<presets::TPresetsPanel> g_panel; // GUI thread only
}

extern "C" {

__attribute__((visibility("default"))) HWND
CreateModuleWindow(HINSTANCE, HWND panel, const char* settingsPath, const char*) {
    delete g_panel.data();
    g_panel = new presets::TPresetsPanel(panel, settingsPath != nullptr ? settingsPath : "");
    g_panel->show();
    return g_panel->Handle();
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    delete g_panel.data();
    g_panel = nullptr;
}

__attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar*) {}

__attribute__((visibility("default"))) void DisableControls() {
    if (!g_panel.isNull()) g_panel->DisableControls();
}

} // extern "C"
