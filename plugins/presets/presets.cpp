// The presets panel's entry points.
#include "presets_panel.h"

namespace {
plugins::PanelInstance<presets::TPresetsPanel> g_panel;
}

CAPDECK_PANEL_ENTRY_POINTS(g_panel)

// Called by the host when the camera controls are disabled.
extern "C" __attribute__((visibility("default"))) void DisableControls() {
    if (g_panel.Get() != nullptr) g_panel.Get()->DisableControls();
}
