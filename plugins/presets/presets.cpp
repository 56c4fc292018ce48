// The presets panel's entry points.
#include "presets_panel.h"

class QMenuBar;

namespace {
plugins::PanelInstance<presets::TPresetsPanel> g_panel;
}

extern "C" {

__attribute__((visibility("default"))) HWND
CreateModuleWindow(HINSTANCE, HWND panel, const char* settingsPath, const char*) {
    return g_panel.Create(panel, settingsPath);
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    g_panel.Destroy();
}

__attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar*) {}

__attribute__((visibility("default"))) void DisableControls() {
    if (g_panel.Get() != nullptr) g_panel.Get()->DisableControls();
}

} // extern "C"
