// The host with the libgphoto2 build installed as lmdhost.so, beside the real button
// panel, against the PTP/IP camera simulated on loopback and named in lmdhost.ini: the
// live view of the camera in its panel and a picture stored by the Capture button.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/main_form.h"

#include "platform/profile.h"
#include "ptpip/ptpip_camera.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using hosttest::HostFixture;

namespace {

// libgphoto2's own leaks are suppressed by the functions they come from (scripts/lsan.supp),
// which the leak checker only sees with full unwinding.
extern "C" const char* __lsan_default_options() {
    return "fast_unwind_on_malloc=0";
}

class GphotoHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera_.Start());
        host_ = std::make_unique<HostFixture>(hosttest::kLiveViewAndButtonPanel,
                                              std::vector<std::string>{});
        // libgphoto2 keeps its settings under the home folder.
        setenv("HOME", host_->DataFolder().c_str(), 1);
        const std::string driver = host_->ProgramFolder() + "/lmdhost.so";
        fs::remove(driver);
        fs::create_symlink(fs::path(host_->ProgramFolder()) / "lmdhost-gphoto2.so", driver);
        platform::WriteProfileString(host_->DataFolder() + "/lmdhost.ini", "Network", "Camera1",
                                     camera_.PortKey());
        pictures_ = host_->DataFolder() + "/pictures";
        platform::WriteProfileString(host_->OptionsFile(), "FileSave", "FileSaveFolder", pictures_);
        frameSet_ = &host_->Start();
    }
    void TearDown() override {
        host_.reset();
        camera_.Stop();
    }

    ptpip::Camera camera_{ptpip::PortraitScene()};
    std::unique_ptr<HostFixture> host_;
    TFormFrameSet* frameSet_ = nullptr;
    std::string pictures_;
};

TEST_F(GphotoHost, ShowsTheLiveViewAndStoresACapture) {
    ASSERT_NE(hosttest::DriverWindow(*frameSet_), nullptr);
    ASSERT_TRUE(host_->WaitFor([&] { return hosttest::LiveViewPainted(*frameSet_); }));
    EXPECT_GE(camera_.PreviewFramesServed(), 1u);

    auto* capture = frameSet_->findChild<QPushButton*>("CaptureButton");
    auto* status = frameSet_->findChild<QLabel*>("StatusLabel");
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(host_->WaitFor([&] { return status->text() == "Ready"; }))
        << status->text().toStdString();
    capture->click();
    ASSERT_TRUE(host_->WaitFor([&] { return status->text().startsWith("Saved "); }))
        << status->text().toStdString();
    const std::string saved = status->text().mid(6).toStdString();
    const auto pictures = camera_.CapturedPictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(hosttest::ReadText(saved), std::string(pictures[0].begin(), pictures[0].end()));
}

} // namespace
