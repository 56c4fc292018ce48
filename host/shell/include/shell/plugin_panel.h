// TPluginPanel: one leaf or inner panel of the frame set. A leaf holds the window of one
// plug-in library; on every resize the plug-in window fills the panel and the panel's
// own child panels are laid out by the geometry rule.
#pragma once

#include "platform/window.h"
#include "shell/plugin_entry_points.h"

#include <QFrame>

#include <string>

class TPluginPanel : public QFrame {
public:
    explicit TPluginPanel(QWidget* parent);
    ~TPluginPanel() override;

    HWND Handle() const { return window_.handle(); }

    double LeftOffset = 0, TopOffset = 0, RightOffset = 0, BottomOffset = 0;
    double LeftFactor = 0, TopFactor = 0, RightFactor = 1, BottomFactor = 1;
    HWND ModuleWindow = nullptr;
    HMODULE LibraryHandle = nullptr;
    std::string LibraryName;
    PluginCreateModuleWindowFn CreateModuleWindow = nullptr;
    PluginDestroyModuleWindowFn DestroyModuleWindow = nullptr;
    PluginUpdateMainMenuFn UpdateMainMenu = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::HostWindowHandle window_;
};

// The geometry rule: lays out every direct TPluginPanel child of container by its
// factors and offsets against the container's client size. A panel whose bottom falls
// more than 5 pixels below the client height is hidden instead of squeezed.
void ApplyGeometryRule(QWidget* container);

// Rounds to the nearest integer, halves to even.
int RoundToNearest(double value);
