/*
 * Hosts native module windows in Qt panels and lays the panels out by a proportional rule. Each
 * panel keeps its module window filling it and, on every resize, lays out its own panel children,
 * so nested panels follow their parents. Every edge is the container's width or height times a
 * factor plus an offset, rounded to whole pixels.
 */
#include "shell/plugin_panel.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

int RoundToNearest(double value) {
    return static_cast<int>(std::nearbyint(value));
}

TPluginPanel::TPluginPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("PluginPanel");
    setFrameShape(QFrame::NoFrame);
    window_.Attach(this, [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    });
}

TPluginPanel::~TPluginPanel() {
    window_.Destroy();
}

void TPluginPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The module window is only moved while it still exists as a window.
    if (ModuleWindow != nullptr && IsWindow(ModuleWindow))
        MoveWindow(ModuleWindow, 0, 0, width(), height(), TRUE);
    ApplyGeometryRule(this);
}

// Example: width 800 with LeftFactor 0.5 and LeftOffset 10 gives left 410. Only direct
// TPluginPanel children are placed; other children are skipped.
void ApplyGeometryRule(QWidget* container) {
    const double w = container->width();
    const double h = container->height();
    for (QObject* child : container->children()) {
        auto* panel = dynamic_cast<TPluginPanel*>(child);
        if (panel == nullptr) continue;
        const int bottom = RoundToNearest(h * panel->BottomFactor + panel->BottomOffset);
        // A bottom more than 5 pixels below the container hides the panel and skips its layout.
        if (bottom > h + 5) {
            panel->hide();
            continue;
        }
        const int left = RoundToNearest(w * panel->LeftFactor + panel->LeftOffset);
        const int top = RoundToNearest(h * panel->TopFactor + panel->TopOffset);
        const int right = RoundToNearest(w * panel->RightFactor + panel->RightOffset);
        // Width and height never go below 0 when the edges cross.
        panel->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
        panel->show();
    }
}
