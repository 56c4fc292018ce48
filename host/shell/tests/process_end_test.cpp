// How the program ends or stays: closing the frame set, the hub's close message, the
// session end, and exceptions raised inside Qt's event handlers.
#include "host_test_support.h"

#include "shell/exception_hook.h"
#include "shell/frame_set.h"
#include "shell/host_exceptions.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "platform/profile.h"

#include <QAction>
#include <QEvent>

#include <gtest/gtest.h>

using hosttest::EventsOf;
using hosttest::HostFixture;

namespace {

// Load order lmdhost, knobs2, Setupdesk; the session end is checked against its reverse.
constexpr const char* kThreePlugins = "[Frame]\nKind=S\nHSplit=3\n"
                                      "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                      "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n"
                                      "[Frame_31]\nKind=C\nLibrary=Setupdesk.dll\n";

TEST(FrameSetClose, WithoutHideInsteadCloseTheProgramEnds) {
    HostFixture host("", {});
    // Written before Start so the frame set reads it when built; closing then ends the program.
    platform::WriteProfileString(host.OptionsFile(), "Main", "HideInsteadClose", "0");
    TFormFrameSet& frameSet = host.Start();
    frameSet.move(123, 45);
    frameSet.close();
    // Closing saves the window position to Main/Left and Main/Top of the options file, which the
    // checks below read back.
    EXPECT_TRUE(host.WaitFor([&] { return host.Hub().TerminationRequested(); }));
    EXPECT_EQ(platform::ProfileString(host.OptionsFile(), "Main", "Left", "?"), "123");
    EXPECT_EQ(platform::ProfileString(host.OptionsFile(), "Main", "Top", "?"), "45");
}

TEST(FrameSetClose, HideInsteadCloseKeepsTheProgramWithAWayBack) {
    // No HideInsteadClose is written, and closing still leaves the program running, so hiding is
    // the default here.
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    frameSet.close();
    host.Pump(50);
    EXPECT_FALSE(host.Hub().TerminationRequested());
    // The offscreen desktop has no notification area: the window is minimised instead
    // of hidden, so it can always be brought back.
    EXPECT_TRUE(frameSet.HiddenToTray() || frameSet.isMinimized());
    // The kApplicationStart message brings the window back visible and not minimised.
    SendMessageA(frameSet.Handle(), RegisterWindowMessageA(hostmsg::kApplicationStart), 0, 0);
    EXPECT_TRUE(frameSet.isVisible());
    EXPECT_FALSE(frameSet.isMinimized());
}

TEST(FrameSetClose, CloseApplicationIsRefusedWhileATimeLapseSeriesIsShown) {
    HostFixture host("", {});
    platform::WriteProfileString(host.OptionsFile(), "Main", "HideInsteadClose", "0");
    TFormFrameSet& frameSet = host.Start();
    QWidget timeLapse;
    // The hub knows this widget as the time-lapse dialog; while it is shown, the close message is
    // refused and the program keeps running.
    host.Hub().SetDialog(hostmsg::kTimeLapseDialog, &timeLapse);
    timeLapse.show();
    SendMessageA(frameSet.Handle(), RegisterWindowMessageA(hostmsg::kCloseApplication), 0, 0);
    host.Pump(20);
    EXPECT_TRUE(frameSet.isVisible());
    EXPECT_FALSE(host.Hub().TerminationRequested());
}

TEST(FrameSetClose, ExitEndsTheProgram) {
    HostFixture host("", {});
    TFormFrameSet& frameSet = host.Start();
    // Termination is requested within trigger itself, without pumping events.
    frameSet.MenuItem("ExitMeniItem")->trigger();
    EXPECT_TRUE(frameSet.Exiting());
    EXPECT_TRUE(host.Hub().TerminationRequested());
}

TEST(SessionEnd, EveryPluginIsShutDownLastFirstAndTheEndIsAgreed) {
    HostFixture host(kThreePlugins, {"lmdhost", "knobs2", "Setupdesk"});
    TFormFrameSet& frameSet = host.Start();
    // Cleared so that only the events of the session end are compared.
    hosttest::Events().clear();
    // Returning 1 agrees to the end of the session; the plug-ins are destroyed in the reverse of
    // their load order.
    EXPECT_EQ(SendMessageA(frameSet.Handle(), WM_QUERYENDSESSION, 0, 0), 1);
    const std::vector<std::string> expected = {"Setupdesk: DestroyModuleWindow",
                                               "knobs2: DestroyModuleWindow",
                                               "lmdhost: DestroyModuleWindow"};
    EXPECT_EQ(hosttest::Events(), expected);
}

// An object whose event handler raises what the frame set raises when the camera goes.
class CameraGoneOnEvent : public QObject {
protected:
    bool event(QEvent* event) override {
        // Only QEvent::User raises; every other event goes to the base handler.
        if (event->type() == QEvent::User) throw ECameraOFFException("Camera shutdown ");
        return QObject::event(event);
    }
};

TEST(ExceptionHook, ARaiseInsideAnEventHandlerGivesTheConnectionChoice) {
    HostFixture host(kThreePlugins, {"lmdhost", "knobs2", "Setupdesk"});
    TFormFrameSet& frameSet = host.Start();
    // Queued before sendEvent, since the box is shown while the event is still being handled.
    host.Answers().push_back(IDIGNORE);
    CameraGoneOnEvent target;
    QEvent event(QEvent::User);
    QApplication::sendEvent(&target, &event);
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].text, "Cannot connect camera.");
    EXPECT_TRUE(frameSet.CameraOff());
}

TEST(ExceptionHook, RetryInTheConnectionChoiceRestartsTheDriver) {
    HostFixture host(kThreePlugins, {"lmdhost", "knobs2", "Setupdesk"});
    TFormFrameSet& frameSet = host.Start();
    host.Answers().push_back(IDRETRY);
    hosttest::Events().clear();
    // Retry restarts the driver: lmdhost is told Restarting 0 once, and a second frame set gets
    // built.
    PostMessageA(frameSet.Handle(), RegisterWindowMessageA(hostmsg::kCloseReloadFrameset), 0, 0);
    ASSERT_TRUE(host.WaitFor(
        [&] { return host.Hub().FrameSetsBuilt() == 2 && host.FrameSet() != nullptr; }));
    EXPECT_EQ(EventsOf("lmdhost", "SetApplicationParameter"),
              std::vector<std::string>{"SetApplicationParameter Restarting 0"});
}

TEST(ExceptionHook, OtherExceptionsAreReportedAndTheProgramGoesOn) {
    HostFixture host("", {});
    host.Start();
    // Called directly with an exception other than the camera one: the box carries the generic
    // text and the message, and termination is not requested.
    HandleHostException(std::make_exception_ptr(std::runtime_error("disk on fire")));
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_NE(host.Boxes()[0].text.find("An error occurred in the application"), std::string::npos);
    EXPECT_NE(host.Boxes()[0].text.find("disk on fire"), std::string::npos);
    EXPECT_FALSE(host.Hub().TerminationRequested());
}

} // namespace
