// The layout: panel tree, geometry rule, tabs, settings area, and what the build writes
// back into Capdeck.ini.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/main_form.h"
#include "shell/plugin_panel.h"

#include "platform/profile.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QTabWidget>

#include <gtest/gtest.h>

using hosttest::HostFixture;

namespace {

// Hidden by the rule, or left with no room inside the container.
bool OnScreen(const TPluginPanel* panel, const QWidget* container) {
    // A panel counts as on screen only if it is visible, has some height and starts above the
    // container's bottom edge.
    return panel->isVisible() && panel->height() > 0 && panel->y() < container->height();
}

// Only direct children are collected, in the container's child order; the tests below take index 0
// as the upper panel.
std::vector<TPluginPanel*> Panels(QWidget* container) {
    std::vector<TPluginPanel*> panels;
    for (QObject* child : container->children())
        if (auto* panel = dynamic_cast<TPluginPanel*>(child)) panels.push_back(panel);
    return panels;
}

// One case of the bottom rule: the panel's bottom is BottomFactor times the container height plus
// BottomOffset.
struct GeometryCase {
    const char* name;
    double bottomFactor, bottomOffset;
    bool shown;
    // Expected panel height, starting from the top; unused when the panel is hidden.
    int height; // when shown
};

class GeometryRuleTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryRuleTest, BottomDecidesBetweenShowingAndHiding) {
    hosttest::Application();
    const GeometryCase& c = GetParam();
    QWidget container;
    container.resize(400, 300);
    auto* panel = new TPluginPanel(&container);
    panel->BottomFactor = c.bottomFactor;
    panel->BottomOffset = c.bottomOffset;
    container.show();
    // The rule runs on demand here rather than from a resize of the container.
    ApplyGeometryRule(&container);
    EXPECT_EQ(panel->isVisible(), c.shown);
    if (c.shown) {
        EXPECT_EQ(panel->geometry(), QRect(0, 0, 400, c.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GeometryRuleTest,
                         ::testing::Values(GeometryCase{"FillsTheContainer", 1, 0, true, 300},
                                           GeometryCase{"FiveBelowIsShown", 1, 5, true, 305},
                                           GeometryCase{"SixBelowIsHidden", 1, 6, false, 0},
                                           GeometryCase{"HalfRoundsToEven", 0.5, 0.5, true, 150},
                                           GeometryCase{"OneAndAHalfRoundsToTwo", 0, 1.5, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain widgets in the container keep their geometry; only plugin panels are moved.
TEST(GeometryRule, OnlyPluginPanelsAreLaidOut) {
    hosttest::Application();
    QWidget container;
    container.resize(200, 100);
    auto* other = new QWidget(&container);
    other->setGeometry(5, 6, 7, 8);
    ApplyGeometryRule(&container);
    EXPECT_EQ(other->geometry(), QRect(5, 6, 7, 8));
}

// One column, two rows, with no positions given, so the split falls at the middle.
constexpr const char* kTwoRows = "[Frame]\nKind=S\nHSplit=1\nVSplit=2\n";

TEST(FrameSetLayout, TwoRowSplitCutsTheClientAreaInHalves) {
    HostFixture host(kTwoRows, {});
    TFormFrameSet& frameSet = host.Start();
    const auto panels = Panels(frameSet.ClientArea());
    ASSERT_EQ(panels.size(), 2u);
    const int w = frameSet.ClientArea()->width();
    const int h = frameSet.ClientArea()->height();
    // The upper panel ends at the rounded half and the lower one takes the remainder, so an odd
    // height still adds up to h.
    EXPECT_EQ(panels[0]->geometry(), QRect(0, 0, w, RoundToNearest(h / 2.0)));
    EXPECT_EQ(panels[1]->geometry(),
              QRect(0, RoundToNearest(h / 2.0), w, h - RoundToNearest(h / 2.0)));
}

TEST(FrameSetLayout, LowerRowKeepsItsHundredPixelsAtEveryHeight) {
    for (int windowHeight : {480, 700}) {
        // y1=-100 with y1k=1 puts the cut 100 pixels above the bottom, whatever the window height.
        HostFixture host(
            std::string(kTwoRows) + "y1=-100\ny1k=1\nh=" + std::to_string(windowHeight) + "\n", {});
        // The settings area is shown so the full height is laid out rather than the cut one.
        platform::WriteProfileString(host.OptionsFile(), "Main", "SettingsHidden", "0");
        TFormFrameSet& frameSet = host.Start();
        const auto panels = Panels(frameSet.ClientArea());
        ASSERT_EQ(panels.size(), 2u);
        const int h = frameSet.ClientArea()->height();
        EXPECT_EQ(panels[1]->geometry().top(), h - 100) << windowHeight;
        EXPECT_EQ(panels[1]->height(), 100) << windowHeight;
        EXPECT_EQ(panels[0]->height(), h - 100) << windowHeight;
    }
}

// A zero column count yields no panels, even though two rows are asked for.
TEST(FrameSetLayout, NonPositiveSplitCreatesNothing) {
    HostFixture host("[Frame]\nKind=S\nHSplit=0\nVSplit=2\n", {});
    EXPECT_TRUE(Panels(host.Start().ClientArea()).empty());
}

// Unnamed tabs fall back to "Tab N"; a name from the layout is used unless a language file gives
// one.
TEST(FrameSetLayout, TabNamesComeFromTheLayoutThenTheLanguage) {
    const std::string layout = "[Frame]\nKind=S\n[Frame_11]\nKind=T\nHSplit=3\nTabName2=Live\n";
    {
        HostFixture host(layout, {});
        QTabWidget* tabs = host.Start().TabControl();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), "Tab 1");
        EXPECT_EQ(tabs->tabText(1), "Live");
        EXPECT_EQ(tabs->tabText(2), "Tab 3");
    }
    {
        // The shipped language files are left out, so the test's own file is the only language
        // present.
        HostFixture host(layout, {}, false);
        hosttest::WriteText(host.DataFolder() + "/locals/Override.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<language id=\"9\" string=\"Override\"><capdeck><Frame_11>"
                            "<TabName2 value=\"Vorschau\"/><TabName3 value=\"Drei\"/>"
                            "</Frame_11></capdeck></language>\n");
        QTabWidget* tabs = host.Start().TabControl();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "Tab 1");
        EXPECT_EQ(tabs->tabText(1), "Vorschau");
        EXPECT_EQ(tabs->tabText(2), "Drei");
    }
}

// Both component sections get defaults written back, including the lower-case kind=c one and the
// missing library.
TEST(FrameSetLayout, ComponentSectionsGetTheirDefaultsWrittenBack) {
    HostFixture host("[Frame]\nKind=S\nHSplit=2\n[Frame_11]\nKind=C\nLibrary=knobs2.dll\n"
                     "[Frame_21]\nkind=c\nLibrary=missing.dll\nIniFile=other.ini\n",
                     {"knobs2"});
    host.Start();
    const std::string layout = host.LayoutFile();
    // With no IniFile the layout file itself is written, and the section name is the library name
    // without its extension.
    EXPECT_EQ(platform::ProfileString(layout, "Frame_11", "IniFile", "?"), "Capdeck.ini");
    EXPECT_EQ(platform::ProfileString(layout, "Frame_11", "SectionName", "?"), "knobs2");
    EXPECT_EQ(platform::ProfileString(layout, "Frame_21", "IniFile", "?"), "other.ini");
    EXPECT_EQ(platform::ProfileString(layout, "Frame_21", "SectionName", "?"), "missing");
    // Only the present plug-in gets its window created, with the written ini file and section.
    EXPECT_EQ(hosttest::EventsOf("knobs2", "CreateModuleWindow"),
              std::vector<std::string>{"CreateModuleWindow Capdeck.ini knobs2"});
}

// Three rows cut at 200 and 240 in a 480-pixel window, with the settings box in the middle row.
TEST(FrameSetLayout, SettingsAreaCutsTheWindowInItsMiddleAndHidesWhatIsBelow) {
    const std::string layout = "[Frame]\nKind=S\nVSplit=3\nh=480\ny1k=0\ny1=200\ny2k=0\ny2=240\n"
                               "[Frame_12]\nKind=D\n";
    HostFixture host(layout, {});
    TFormFrameSet& frameSet = host.Start();
    ASSERT_NE(frameSet.SettingsBox(), nullptr);
    // A new options file has no SettingsHidden key, and the area starts hidden.
    ASSERT_TRUE(frameSet.SettingsHidden()); // the default on a fresh options file
    host.Pump(50);
    const auto panels = Panels(frameSet.ClientArea());
    ASSERT_EQ(panels.size(), 3u);
    QWidget* client = frameSet.ClientArea();
    EXPECT_TRUE(OnScreen(panels[0], client));
    EXPECT_FALSE(panels[1]->isVisible()) << "its bottom is fixed below the cut";
    EXPECT_FALSE(OnScreen(panels[2], client));
    // The window is shortened to the cut, which hides the settings row and the row below.
    const int cut = frameSet.height();
    EXPECT_LT(cut, 480);

    // wParam 0 shows the area: the full 480 height comes back and the choice is stored as 0.
    SendMessageA(frameSet.Handle(), RegisterWindowMessageA("Hide Bottom Frame"), 0, 0);
    host.Pump(50);
    EXPECT_EQ(frameSet.height(), 480);
    EXPECT_TRUE(OnScreen(panels[1], client));
    EXPECT_TRUE(OnScreen(panels[2], client));
    EXPECT_EQ(platform::ProfileString(host.OptionsFile(), "Main", "SettingsHidden", "?"), "0");

    // wParam 1 hides it again, returning to the same cut height, and stores 1.
    SendMessageA(frameSet.Handle(), RegisterWindowMessageA("Hide Bottom Frame"), 1, 0);
    host.Pump(50);
    EXPECT_EQ(frameSet.height(), cut);
    EXPECT_FALSE(OnScreen(panels[2], client));
    EXPECT_EQ(platform::ProfileString(host.OptionsFile(), "Main", "SettingsHidden", "?"), "1");
}

} // namespace

namespace {

// The window title and the menu captions come from the language catalogue, not from the layout.
TEST(FrameSetMenu, CaptionsComeFromTheCatalogueLists) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    EXPECT_EQ(frameSet.windowTitle(), "Lumetta Capture");
    struct Case {
        const char* item;
        const char* caption;
    };
    for (const Case& c :
         {Case{"Preferences1", "Options"}, Case{"MenuItemSelect", "Select..."},
          Case{"Portrait90CWItem", "Portrait Rotation, 90 CW"},
          Case{"LandscapeItem", "Rotation Off"}, Case{"Refresh1", "Refresh"},
          Case{"ViewfindertoVideoOutItem", "Viewfinder to Video Out"},
          Case{"TLCItem", "Time Lapse Capture"}, Case{"MenuItemSettings", "Show Settings"}})
        EXPECT_EQ(frameSet.MenuItem(c.item)->text().toStdString(), c.caption) << c.item;
    EXPECT_EQ(frameSet.findChild<QMenu*>("CameraMenu")->title(), "Camera");
}

} // namespace
