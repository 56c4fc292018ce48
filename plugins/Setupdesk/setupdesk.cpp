// The configuration panel's entry points.
#include "setup_panel.h"

namespace {
plugins::PanelInstance<setupdesk::TSetupPanel> g_panel;
}

CAPDECK_PANEL_ENTRY_POINTS(g_panel)
