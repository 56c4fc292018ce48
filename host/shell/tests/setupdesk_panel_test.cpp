// The real configuration panel in the host, offscreen, on the simulated Canon camera:
// the settings with their display texts, a choice reaching the camera, and the stored
// values restored at start with the progress window counting.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/main_form.h"
#include "shell/progress_form.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "prsdk/prsdk.h"
#include "prsdk/prsdk_control.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using hosttest::HostFixture;

namespace {

// A split frame with three child frames, each loading one library. Only Setupdesk.dll is given an
// ini file, and LmdhostIni reads that same lmdhost.ini from the data folder.
constexpr const char* kLayout = "[Frame]\nKind=S\nHSplit=3\n"
                                "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n"
                                "[Frame_31]\nKind=C\nLibrary=Setupdesk.dll\nIniFile=lmdhost.ini\n";

class SetupdeskPanel : public ::testing::Test {
protected:
    // Every test starts and ends with a reset simulator, so camera values from one test do not
    // leak into the next.
    void SetUp() override { PRSIM_Reset(); }
    void TearDown() override {
        // The host goes before the simulator is reset.
        host_.reset();
        PRSIM_Reset();
    }
    // The host up with the panels; before: what to do to the data folder first.
    void StartHost(const std::function<void(HostFixture&)>& before = {}) {
        host_ = std::make_unique<HostFixture>(kLayout, std::vector<std::string>{});
        if (before) before(*host_);
        frameSet_ = &host_->Start();
    }
    QComboBox* Choice(const char* name) { return frameSet_->findChild<QComboBox*>(name); }
    // An enabled AvValue list is taken as the sign that the panel has filled its lists from the
    // camera. Every test waits on it before reading or changing anything.
    bool Listed() {
        QComboBox* av = Choice("AvValue");
        return av != nullptr && av->isEnabled();
    }
    std::string LmdhostIni() const { return host_->DataFolder() + "/lmdhost.ini"; }
    std::unique_ptr<HostFixture> host_;
    TFormFrameSet* frameSet_ = nullptr;
};

TEST_F(SetupdeskPanel, ShowsTheCanonSettingsWithTheirDisplayTexts) {
    StartHost();
    ASSERT_TRUE(host_->WaitFor([&] { return Listed(); }));
    // Each row gives a list's object name, its current text and its number of entries on the
    // default simulated camera.
    const struct {
        const char* name;
        const char* current;
        int count;
    } rows[] = {{"AvValue", "f/3.5", 10},
                {"TvValue", "1/30", 17},
                {"ISO", "Auto", 5},
                {"ShootingMode", "P (Program AE)", 7},
                {"FlashMode", "Off", 4}};
    for (const auto& row : rows) {
        QComboBox* choice = Choice(row.name);
        ASSERT_NE(choice, nullptr) << row.name;
        EXPECT_EQ(choice->currentText().toStdString(), row.current) << row.name;
        EXPECT_EQ(choice->count(), row.count) << row.name;
    }
    // ISO 200 is offered even though Auto is current.
    EXPECT_NE(Choice("ISO")->findText("ISO 200"), -1);
    // Every size and quality pair the camera offers is one entry.
    EXPECT_EQ(Choice("ImageFormatAttribute")->count(), 9);
    QSpinBox* zoom = frameSet_->findChild<QSpinBox*>("ZoomPos");
    ASSERT_NE(zoom, nullptr);
    // Zoom positions end at 8 on this camera.
    EXPECT_EQ(zoom->maximum(), 8);
}

TEST_F(SetupdeskPanel, AChosenValueReachesTheCameraAndIsKept) {
    StartHost();
    ASSERT_TRUE(host_->WaitFor([&] { return Listed(); }));
    QComboBox* av = Choice("AvValue");
    const int f4 = av->findText("f/4.0");
    ASSERT_GE(f4, 0);
    // In Qt, setCurrentIndex alone does not emit activated, so the test emits it itself to follow
    // the same path as a user's choice.
    av->setCurrentIndex(f4);
    emit av->activated(f4);
    // The camera gets 0x0028, and the ini keeps the same value as four hex digits with no prefix,
    // "0028".
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_AV), 0x0028);
    EXPECT_EQ(av->currentText(), "f/4.0");
    EXPECT_EQ(platform::ProfileString(LmdhostIni(), "SettingsValues", "AvValue", ""), "0028");

    // A spin box reports programmatic changes through valueChanged, so setValue alone reaches the
    // camera.
    frameSet_->findChild<QSpinBox*>("ZoomPos")->setValue(5);
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_ZOOM_POS), 5);

    // A change made on the camera shows after its notice.
    PRSIM_ChangeSettingOnCamera(0, PR_PROP_AV, 0x0030);
    // The notice arrives through the event loop, hence the wait rather than an immediate check.
    ASSERT_TRUE(host_->WaitFor([&] { return av->currentText() == "f/5.6"; }));

    // One made through the driver by another panel shows when the panel is shown again.
    auto direct = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(LoadLibraryA("lmdhost.dll"), "SetParameterDirect"));
    // The panel is not told of this change. Hiding and showing it makes it read the value again,
    // and the check right after show needs no wait.
    direct("AvValue", "38");
    QWidget* panel = WidgetFromHandle(frameSet_->ConfigurationPanelWindow());
    panel->hide();
    panel->show();
    EXPECT_EQ(av->currentText(), "f/8.0");
}

// Records what the host's progress window says at every step.
struct ProgressRecorder {
    // The members are static because a window procedure is a plain function pointer and cannot
    // carry an object. previous is the procedure replaced, and hub is where the Info label is
    // found.
    static inline WNDPROC previous = nullptr;
    static inline std::vector<std::string> infos;
    static inline TMainForm* hub = nullptr;
    // Calls the replaced procedure first, so the host has handled the step and updated the label
    // before it is read. Only "Progress bar inc" messages whose lp is 2 are recorded.
    static LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        const LRESULT result = CallWindowProcA(previous, w, msg, wp, lp);
        if (msg == RegisterWindowMessageA("Progress bar inc") && lp == 2) {
            auto* info = hub->ProgressForm()->findChild<QLabel*>("Info");
            infos.push_back(info->text().toStdString());
        }
        return result;
    }
};

TEST_F(SetupdeskPanel, SetAtStartAppliesTheStoredValuesWithTheProgressWindowCounting) {
    // infos is static and outlives each test, so it is emptied first.
    ProgressRecorder::infos.clear();
    StartHost([](HostFixture& host) {
        const std::string lmdhost = host.DataFolder() + "/lmdhost.ini";
        platform::WriteProfileString(lmdhost, "SettingsValues", "AvValue", "0030");
        platform::WriteProfileString(lmdhost, "SettingsValues", "ISO", "0050");
        // Three values are stored but the expected count is 2: the FlashMode entry holding "N/A"
        // is not among the parameters set.
        platform::WriteProfileString(lmdhost, "SettingsValues", "FlashMode", "N/A");
        platform::WriteProfileString(host.OptionsFile(), "Items", "UpdateOnStart", "Set");
    });
    // The panel starts its work once the event loop runs.
    ProgressRecorder::hub = &host_->Hub();
    // SetWindowLongPtrA returns the procedure it replaces; it is kept so Proc can chain to it.
    ProgressRecorder::previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        frameSet_->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProgressRecorder::Proc)));
    ASSERT_TRUE(host_->WaitFor([&] { return Listed(); }));
    EXPECT_EQ(ProgressRecorder::infos, (std::vector<std::string>{"Setting up parameter 1 from 2",
                                                                 "Setting up parameter 2 from 2"}));
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_AV), 0x0030);
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_ISO), 0x0050);
    EXPECT_EQ(Choice("AvValue")->currentText(), "f/5.6");
    EXPECT_EQ(Choice("ISO")->currentText(), "ISO 200");
}

// The stored 0030 gives way to the camera's 0x0025, and lowercase "get" is enough to select
// reading.
TEST_F(SetupdeskPanel, GetAtStartReadsTheCameraIntoTheStoredValues) {
    StartHost([](HostFixture& host) {
        platform::WriteProfileString(host.DataFolder() + "/lmdhost.ini", "SettingsValues",
                                     "AvValue", "0030");
        platform::WriteProfileString(host.OptionsFile(), "Items", "UpdateOnStart", "get");
    });
    ASSERT_TRUE(host_->WaitFor([&] { return Listed(); }));
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_AV), 0x0025);
    EXPECT_EQ(platform::ProfileString(LmdhostIni(), "SettingsValues", "AvValue", ""), "0025");
}

TEST_F(SetupdeskPanel, DisableAllCameraControlsDisablesThePanel) {
    StartHost();
    ASSERT_TRUE(host_->WaitFor([&] { return Listed(); }));
    HWND panel = frameSet_->ConfigurationPanelWindow();
    ASSERT_NE(panel, nullptr);
    SendMessageA(panel, RegisterWindowMessageA("Disable all camera controls"), 0, 0);
    // The registered message leaves the whole panel widget disabled.
    EXPECT_FALSE(WidgetFromHandle(panel)->isEnabled());
}

} // namespace
