// The camera selection dialog: the list the driver publishes, the choice handed to the
// button panel, and the driver restart only when the loaded camera changes.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "platform/profile.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using hosttest::HostFixture;

namespace {

// This layout loads the driver frame and the button-panel frame side by side, so the events of
// both plugins can be read.
constexpr const char* kLayout = "[Frame]\nKind=S\nHSplit=2\n"
                                "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n";

class CameraSelection : public ::testing::Test {
protected:
    CameraSelection() : host(kLayout, {"lmdhost", "knobs2"}) {}

    // This is the driver's settings file in the fixture's data folder, and the tests write its
    // camera list and active camera here before Start.
    std::string DriverIni() const { return host.DataFolder() + "/lmdhost.ini"; }
    void Write(const char* section, const char* key, const char* value) {
        platform::WriteProfileString(DriverIni(), section, key, value);
    }
    // The driver's list of two cameras, A and B.
    void WriteTwoCameras() {
        Write("Camera_items", "CommaText", "cam0,cam1");
        Write("Camera_items", "cam0", "A");
        Write("Camera_items", "cam1", "B");
    }
    QWidget& Dialog() { return *host.Hub().Dialog(hostmsg::kCameraDialog); }
    QComboBox& List() { return *Dialog().findChild<QComboBox*>("ComboBox1"); }
    QPushButton& Button(const char* name) { return *Dialog().findChild<QPushButton*>(name); }

    // Camera > Select, as the menu does it.
    void Select() {
        // Clearing the events here means later checks see only what the selection and the OK or
        // Cancel produce.
        hosttest::Events().clear();
        host.FrameSet()->MenuItem("MenuItemSelect")->trigger();
        ASSERT_TRUE(Dialog().isVisible());
    }
    std::vector<std::string> Restarts() const {
        // Each driver restart shows up as this event, so the count tells whether the host
        // restarted the driver.
        return hosttest::EventsOf("lmdhost", "SetApplicationParameter Restarting");
    }

    HostFixture host;
};

TEST_F(CameraSelection, ListsTheDriversCamerasAndSelectsTheActiveOne) {
    WriteTwoCameras();
    // CameraNum 1 picks B, the second entry, so the list must come up with currentIndex 1.
    Write("ActiveCamera", "CameraNum", "1");
    // EnumResult 2 makes the driver's enumeration answer two, and with that answer the dialog
    // enables the list; without it the list stays disabled, as the out-of-range test shows.
    hosttest::Controls()["lmdhost/EnumResult"] = {"2"};
    TFormFrameSet& frameSet = host.Start();
    Select();
    EXPECT_EQ(hosttest::EventsOf("lmdhost", "EnumParameterValues"),
              std::vector<std::string>{"EnumParameterValues Camera lmdhost.ini Camera_items"});
    ASSERT_EQ(List().count(), 2);
    EXPECT_EQ(List().itemText(0), "A");
    EXPECT_EQ(List().itemText(1), "B");
    EXPECT_EQ(List().currentIndex(), 1);
    EXPECT_TRUE(List().isEnabled());
    EXPECT_EQ(Dialog().windowTitle(), "Select camera");
    EXPECT_EQ(Button("Button2").text(), "Cancel");
    EXPECT_FALSE(frameSet.isEnabled());
    const QRect frame = frameSet.frameGeometry();
    // The dialog is centred vertically over the frame set, and half a pixel allows for the
    // rounding of the division.
    EXPECT_NEAR(Dialog().y(), frame.top() + (frame.height() - Dialog().height()) / 2.0, 0.5);
}

TEST_F(CameraSelection, ChoosingTheActiveCameraTellsTheButtonPanelWithoutARestart) {
    WriteTwoCameras();
    // The value written here is left unchanged by the click, so OK sends index 0 without causing a
    // restart or a rebuilt frame set.
    Write("ActiveCamera", "LoadCameraInteg", "5");
    hosttest::Controls()["lmdhost/EnumResult"] = {"2"};
    host.Start();
    const int built = host.Hub().FrameSetsBuilt();
    Select();
    QTest::mouseClick(&Button("Button1"), Qt::LeftButton);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(host.FrameSet()->isEnabled());
    EXPECT_EQ(hosttest::EventsOf("knobs2", "msg SetFrameParameter 18"),
              std::vector<std::string>{"msg SetFrameParameter 18 0"});
    // Pumping for 50 gives any deferred restart time to appear before the test checks that none
    // did.
    host.Pump(50);
    EXPECT_TRUE(Restarts().empty());
    EXPECT_EQ(host.Hub().FrameSetsBuilt(), built);
}

TEST_F(CameraSelection, AnotherLoadedCameraRestartsTheDriver) {
    WriteTwoCameras();
    hosttest::Controls()["lmdhost/EnumResult"] = {"2"};
    host.Start();
    Select();
    List().setCurrentIndex(1);
    // Whoever takes parameter 18 points the driver at the other camera.
    Write("ActiveCamera", "LoadCameraInteg", "1");
    QTest::mouseClick(&Button("Button1"), Qt::LeftButton);
    EXPECT_EQ(hosttest::EventsOf("knobs2", "msg SetFrameParameter 18"),
              std::vector<std::string>{"msg SetFrameParameter 18 1"});
    // The restart follows the click asynchronously, so the test waits for it rather than checking
    // at once.
    EXPECT_TRUE(host.WaitFor([&] { return !Restarts().empty(); }));
}

TEST_F(CameraSelection, WithoutCamerasTheListSaysNotAvailableAndOkStillSendsTheFirst) {
    // EnumResult 0 with no list written leaves a single disabled N/A entry, and OK still sends
    // index 0.
    hosttest::Controls()["lmdhost/EnumResult"] = {"0"};
    host.Start();
    Select();
    ASSERT_EQ(List().count(), 1);
    EXPECT_EQ(List().itemText(0), "N/A");
    EXPECT_FALSE(List().isEnabled());
    QTest::mouseClick(&Button("Button1"), Qt::LeftButton);
    EXPECT_EQ(hosttest::EventsOf("knobs2", "msg SetFrameParameter 18"),
              std::vector<std::string>{"msg SetFrameParameter 18 0"});
}

TEST_F(CameraSelection, AnActiveIndexOutsideTheListSelectsNothing) {
    Write("Camera_items", "CommaText", "cam0");
    Write("Camera_items", "cam0", "A");
    // CameraNum 4 lies past the single entry, so nothing is selected and OK sends -1.
    Write("ActiveCamera", "CameraNum", "4");
    host.Start();
    Select();
    EXPECT_FALSE(List().isEnabled()) << "the driver listed nothing itself";
    EXPECT_EQ(List().itemText(0), "A");
    EXPECT_EQ(List().currentIndex(), -1);
    QTest::mouseClick(&Button("Button1"), Qt::LeftButton);
    EXPECT_EQ(hosttest::EventsOf("knobs2", "msg SetFrameParameter 18"),
              std::vector<std::string>{"msg SetFrameParameter 18 -1"});
}

TEST_F(CameraSelection, CancelAndEscapeCloseWithoutAMessage) {
    host.Start();
    Select();
    QTest::mouseClick(&Button("Button2"), Qt::LeftButton);
    EXPECT_FALSE(Dialog().isVisible());
    Select();
    QTest::keyClick(&Dialog(), Qt::Key_Escape);
    // Escape hides the dialog only after the key click returns, so the test waits for it.
    EXPECT_TRUE(host.WaitFor([&] { return !Dialog().isVisible(); }));
    EXPECT_TRUE(host.FrameSet()->isEnabled());
    EXPECT_TRUE(hosttest::EventsOf("knobs2", "msg SetFrameParameter 18").empty());
}

TEST_F(CameraSelection, ReconnectClosesTheDialog) {
    host.Start();
    Select();
    // Reconnect hides the open dialog and restarts the driver exactly once.
    host.FrameSet()->ReconnectCommand();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Restarts().size(), 1u);
}

} // namespace
