// Two real processes: this test program as the running instance and the built Capdeck
// started a second time, which only asks the first to come to the front.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/startup.h"

#include "platform/broadcast.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using hosttest::HostFixture;

namespace {

// Named objects and the broadcast sockets live in the runtime folder: a private one keeps
// the other tests' programs out of this conversation.
std::string PrivateRuntimeFolder() {
    const std::string folder = "/tmp/capdeck-instance-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

// Starts the built program as a second instance; returns its exit code (-1 when it did
// not end within the bound) and how long it ran.
int StartSecondInstance(const std::string& runtime, const std::string& dataHome, qint64& ms) {
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    second.start(QString(CAPDECK_BIN_DIR) + "/Capdeck", {});
    const bool ended = second.waitForFinished(15000);
    ms = timer.elapsed();
    if (!ended) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

TEST(SingleInstance, ASecondStartOnlyBringsTheRunningFrameSetBack) {
    const std::string runtime = PrivateRuntimeFolder();
    HostFixture host("", {});
    ASSERT_FALSE(AnotherInstanceRunning()) << "this process becomes the instance";
    ASSERT_TRUE(platform::StartBroadcastListener());
    TFormFrameSet& frameSet = host.Start();
    // Hidden as the button panel hides it (no tray icon either).
    SendMessageA(frameSet.Handle(), RegisterWindowMessageA(hostmsg::kFormFrameSet), 0, 0);
    ASSERT_FALSE(frameSet.isVisible());

    const std::string secondData = runtime + "/second-data";
    qint64 ms = 0;
    EXPECT_EQ(StartSecondInstance(runtime, secondData, ms), 0);
    std::printf("second start ended after %lld ms\n", static_cast<long long>(ms));
    EXPECT_FALSE(std::filesystem::exists(secondData)) << "the second start built nothing";
    EXPECT_TRUE(host.WaitFor([&] { return frameSet.isVisible(); }));
    platform::StopBroadcastListener();
    std::filesystem::remove_all(runtime);
}

} // namespace
