// The shipped layout (data/Capdeck.ini) in the host, offscreen, on the simulated Canon
// camera: the live view, the button panel and the configuration panel (with presets
// in the tab beside it) are loaded and show something in a picture of the window.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/plugin_panel.h"

#include "platform/profile.h"
#include "prsdk/prsdk_control.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

using hosttest::HostFixture;

namespace {

// Distinct colours in the part of the window's picture a widget covers.
int Colours(const QImage& shot, QWidget* frameSet, QWidget* widget) {
    const QRect area(widget->mapTo(frameSet, QPoint(0, 0)), widget->size());
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); y += 2)
        for (int x = area.left(); x <= area.right() && x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(DefaultLayout, LoadsTheLiveViewTheButtonPanelAndTheConfigurationPanel) {
    PRSIM_Reset();
    HostFixture host(hosttest::ReadText(std::string(CAPDECK_SOURCE_DIR) + "/data/Capdeck.ini"), {});
    // The settings area shown, as a user left it.
    platform::WriteProfileString(host.OptionsFile(), "Main", "SettingsHidden", "0");
    TFormFrameSet& frameSet = host.Start();
    std::map<std::string, TPluginPanel*> panels;
    // The panel class has no meta-object of its own: every frame is asked.
    for (QFrame* frame : frameSet.findChildren<QFrame*>())
        if (auto* panel = dynamic_cast<TPluginPanel*>(frame); panel && !panel->LibraryName.empty())
            panels[panel->LibraryName] = panel;
    for (const char* library : {"lmdhost.dll", "knobs2.dll", "Setupdesk.dll", "presets.dll"}) {
        ASSERT_TRUE(panels.count(library)) << library;
        EXPECT_NE(panels[library]->ModuleWindow, nullptr) << library;
    }
    QComboBox* aperture = frameSet.findChild<QComboBox*>("AvValue");
    ASSERT_NE(aperture, nullptr);
    ASSERT_TRUE(host.WaitFor([&] { return aperture->isEnabled(); }));
    // The configuration tab in front, then a few preview frames.
    frameSet.findChild<QTabWidget*>()->setCurrentIndex(0);
    host.Pump(500);
    const QImage shot = frameSet.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const auto ClientOf = [&](const char* library) {
        return static_cast<QWidget*>(panels[library]);
    };
    // The portrait in the live view, the buttons and the settings each draw more than a
    // plain background.
    EXPECT_GT(Colours(shot, &frameSet, ClientOf("lmdhost.dll")), 50);
    EXPECT_GT(Colours(shot, &frameSet, ClientOf("knobs2.dll")), 5);
    EXPECT_GT(Colours(shot, &frameSet, ClientOf("Setupdesk.dll")), 5);
    EXPECT_EQ(aperture->currentText(), "f/3.5");
    PRSIM_Reset();
}

} // namespace
