// The real presets panel in the host, offscreen, on the simulated Canon camera: saving,
// applying and deleting a preset, names refused, a damaged preset file, and the
// controls disabled.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/main_form.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "prsdk/prsdk.h"
#include "prsdk/prsdk_control.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using hosttest::HostFixture;

namespace {

constexpr const char* kLayout = "[Frame]\nKind=S\nHSplit=2\n"
                                "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                "[Frame_21]\nKind=C\nLibrary=presets.dll\nIniFile=lmdhost.ini\n";

class PresetsPanel : public ::testing::Test {
protected:
    // Each test starts on a freshly reset simulator and a newly built host; the status label is
    // looked up once, so tests that rebuild the frame set must look it up again.
    void SetUp() override {
        PRSIM_Reset();
        host_ = std::make_unique<HostFixture>(kLayout, std::vector<std::string>{});
        frameSet_ = &host_->Start();
        status_ = Find<QLabel>("StatusLabel");
        ASSERT_NE(status_, nullptr);
    }
    void TearDown() override {
        // The host goes first, so the plug-ins shut down before the simulator is reset for the
        // next test.
        host_.reset();
        PRSIM_Reset();
    }
    // Searches all descendants of the current frame set by object name and gives null when none
    // matches.
    template <class T> T* Find(const char* name) { return frameSet_->findChild<T*>(name); }
    std::string PresetsFile() const { return host_->DataFolder() + "/presets.ini"; }
    void SaveAs(const std::string& name) {
        Find<QLineEdit>("PresetName")->setText(QString::fromStdString(name));
        Find<QPushButton>("SaveButton")->click();
    }
    void Choose(const char* preset, const char* button) {
        Find<QComboBox>("PresetList")->setCurrentText(preset);
        Find<QPushButton>(button)->click();
    }
    std::string Status() const { return status_->text().toStdString(); }
    std::unique_ptr<HostFixture> host_;
    TFormFrameSet* frameSet_ = nullptr;
    QLabel* status_ = nullptr;
};

TEST_F(PresetsPanel, SaveApplyAndDelete) {
    SaveAs("Portrait");
    EXPECT_EQ(Status(), "Saved Portrait");
    EXPECT_EQ(platform::ProfileString(PresetsFile(), "Preset Portrait", "AvValue", ""), "0025");
    EXPECT_EQ(platform::ProfileString(PresetsFile(), "Preset Portrait", "ZoomPos", ""), "0");

    // The camera is moved away from the saved values so that applying has something to restore.
    PRSIM_ChangeSettingOnCamera(0, PR_PROP_AV, 0x0030);
    PRSIM_ChangeSettingOnCamera(0, PR_PROP_ISO, 0x0050);
    Choose("Portrait", "ApplyButton");
    EXPECT_EQ(Status(), "Applied Portrait");
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_AV), 0x0025);
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_ISO), 0x0000);

    Choose("Portrait", "DeleteButton");
    EXPECT_EQ(Find<QComboBox>("PresetList")->count(), 0);
    // Deleting removes every key of the preset's section from the file.
    EXPECT_EQ(platform::ProfileSectionKeys(PresetsFile(), "Preset Portrait").size(), 0u);
}

TEST_F(PresetsPanel, NamesThatCannotNameAPresetAreRefused) {
    // Each name is empty, starts with a space, or holds a character the INI form gives a meaning
    // to; every refusal must set a status beginning with "a preset", and no section may be
    // written.
    for (const char* name : {"", " lead", "a]b", "x=y", "semi;colon"}) {
        SaveAs(name);
        EXPECT_EQ(Status().rfind("a preset", 0), 0u) << name << ": " << Status();
    }
    EXPECT_TRUE(platform::ProfileSectionNames(PresetsFile()).empty());
}

TEST_F(PresetsPanel, ADamagedPresetAppliesOnlyWhatTheCameraCouldHaveListed) {
    platform::WriteProfileSection(
        PresetsFile(), "Preset Odd",
        {{"AvValue", "zzz"}, {"Unknown", "0001"}, {"ISO", "0050"}, {"ZoomPos", "3; rm"}}, true);
    // A new panel reads the file afresh.
    const int built = host_->Hub().FrameSetsBuilt();
    // A restart builds a new frame set whose panel reads the file again; the old frame set and its
    // label are gone, so both pointers are fetched anew.
    frameSet_->RestartDriver();
    ASSERT_TRUE(host_->WaitFor([&] {
        return host_->Hub().FrameSetsBuilt() > built && host_->FrameSet() != nullptr &&
               host_->FrameSet()->isVisible();
    }));
    frameSet_ = host_->FrameSet();
    status_ = Find<QLabel>("StatusLabel");
    Choose("Odd", "ApplyButton");
    // Only the ISO entry holds a usable value; the unreadable AV, the unknown key and the zoom
    // with trailing text leave AV and zoom where they were.
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_ISO), 0x0050);
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_AV), 0x0025);
    EXPECT_EQ(PRSIM_GetPropertyValue(0, PR_PROP_ZOOM_POS), 0);
}

TEST_F(PresetsPanel, DisableControlsDisablesThePanel) {
    // LoadLibraryA is expected to return the module the host already loaded, since what is checked
    // is that the live panel's button gets disabled.
    auto disable = reinterpret_cast<void (*)()>(
        GetProcAddress(LoadLibraryA("presets.dll"), "DisableControls"));
    ASSERT_NE(disable, nullptr);
    disable();
    EXPECT_FALSE(Find<QPushButton>("ApplyButton")->isEnabled());
}

} // namespace
