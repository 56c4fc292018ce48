// The built program on a real X server (Xvfb), driven with real key events (xdotool):
// started on a fresh data folder it shows the frame set with the live view and the face
// guide; F3 shows the settings, F5 stores a picture, Alt+X ends it. Screenshots are kept
// under the build folder.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "capdeck_xvfb_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// One X server on a free display number for the test; stopped with it.
class XvfbServer {
public:
    bool Start() {
        for (int display = 71; display < 100; ++display) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
                fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
                continue;
            server_.start("Xvfb", {QString(":%1").arg(display), "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"});
            if (!server_.waitForStarted(5000)) return false;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            QElapsedTimer timer;
            timer.start();
            while (!fs::exists(socket) && timer.elapsed() < 10000)
                QThread::msleep(20);
            if (!fs::exists(socket)) return false;
            display_ = ":" + std::to_string(display);
            return true;
        }
        return false;
    }
    ~XvfbServer() {
        server_.kill();
        server_.waitForFinished();
    }
    const std::string& Display() const { return display_; }

private:
    QProcess server_;
    std::string display_;
};

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun Tool(const QProcessEnvironment& env, const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ToolRun run;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return run;
}

// The window's height as the X server has it (0 when it cannot be read).
int WindowHeight(const QProcessEnvironment& env, const QString& window) {
    const QString out = Tool(env, "xdotool", {"getwindowgeometry", "--shell", window}).out;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("HEIGHT=")) return line.mid(7).toInt();
    return 0;
}

struct GuidePixels {
    int guide = 0; // pure green or red: the crop box
    int face = 0;  // pure yellow: the face found
    int scene = 0; // anything else that is not the window's grey or the black desktop
};

GuidePixels CountGuidePixels(const QImage& image) {
    GuidePixels count;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if ((r == 0 && g == 255 && b == 0) || (r == 255 && g == 0 && b == 0))
                ++count.guide;
            else if (r == 255 && g == 255 && b == 0)
                ++count.face;
            else if (!(r == g && g == b))
                ++count.scene;
        }
    }
    return count;
}

TEST(CapdeckOnXvfb, LiveViewSettingsCaptureAndExitByKeys) {
    App();
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is missing: scripts/setup installs it";
    }
    XvfbServer server;
    ASSERT_TRUE(server.Start());

    const fs::path root = fs::path(CAPDECK_TEST_DIR) / "xvfb-run";
    fs::remove_all(root);
    fs::create_directories(root / "share" / "Quorvel");
    fs::create_directories(root / "run");
    fs::create_directories(root / "home");
    fs::permissions(root / "run", fs::perms::owner_all);
    // A fresh data folder, as the build ships it.
    fs::copy(fs::path(CAPDECK_BIN_DIR) / ".." / "share" / "Quorvel" / "Lumetta Capture",
             root / "share" / "Quorvel" / "Lumetta Capture", fs::copy_options::recursive);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.Display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", QString::fromStdString((root / "share").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
    env.insert("HOME", QString::fromStdString((root / "home").string()));
    env.remove("XDG_PICTURES_DIR");
    // The X keyboard library hands strndup a buffer that is not terminated within the
    // length it gives; the sanitizer's strict string checks flag that inside the system
    // library before any of our code runs.
    QString asan = env.value("ASAN_OPTIONS");
    asan.replace("strict_string_checks=1", "strict_string_checks=0");
    if (!asan.isEmpty()) env.insert("ASAN_OPTIONS", asan);

    QProcess capdeck;
    capdeck.setProcessEnvironment(env);
    capdeck.setProcessChannelMode(QProcess::ForwardedChannels);
    capdeck.start(QString(CAPDECK_BIN_DIR) + "/Capdeck", {});
    ASSERT_TRUE(capdeck.waitForStarted(10000));

    QString window;
    QElapsedTimer timer;
    timer.start();
    while (window.isEmpty() && timer.elapsed() < 30000) {
        const ToolRun found =
            Tool(env, "xdotool", {"search", "--onlyvisible", "--name", "Lumetta Capture"});
        if (found.code == 0) window = found.out.split('\n').first();
        QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "no frame set on the screen";
    EXPECT_EQ(Tool(env, "xdotool", {"getwindowname", window}).out, "Lumetta Capture");

    const fs::path shots = fs::path(CAPDECK_TEST_DIR) / "screenshots";
    fs::create_directories(shots);
    const QString shot = QString::fromStdString((shots / "capdeck-xvfb.png").string());
    GuidePixels pixels;
    timer.restart();
    while (timer.elapsed() < 30000) {
        ASSERT_EQ(Tool(env, QString(CAPDECK_TEST_DIR) + "/capdeck_screenshot", {shot}).code, 0);
        pixels = CountGuidePixels(QImage(shot));
        if (pixels.guide > 200 && pixels.face > 50 && pixels.scene > 5000) break;
        QThread::msleep(200);
    }
    EXPECT_GT(pixels.scene, 5000)
        << "the portrait is in the live view (in colour inside the crop box)";
    EXPECT_GT(pixels.guide, 200) << "the crop guide is drawn";
    EXPECT_GT(pixels.face, 50) << "the face was found";

    // Show Settings (F3): the button panel answers and the window grows to show the
    // configuration panel below the live view.
    const int cutHeight = WindowHeight(env, window);
    Tool(env, "xdotool", {"windowfocus", "--sync", window});
    Tool(env, "xdotool", {"key", "F3"});
    timer.restart();
    while (WindowHeight(env, window) <= cutHeight && timer.elapsed() < 15000)
        QThread::msleep(100);
    EXPECT_GT(WindowHeight(env, window), cutHeight) << "F3 shows the settings area";
    QThread::msleep(500);
    const QString settingsShot =
        QString::fromStdString((shots / "capdeck-xvfb-settings.png").string());
    ASSERT_EQ(Tool(env, QString(CAPDECK_TEST_DIR) + "/capdeck_screenshot", {settingsShot}).code, 0);

    // Capture to File (F5): the picture lands in the user's picture folder.
    const fs::path picture = root / "home" / "Pictures" / "0001.jpg";
    Tool(env, "xdotool", {"windowfocus", "--sync", window});
    Tool(env, "xdotool", {"key", "F5"});
    timer.restart();
    while (!fs::exists(picture) && timer.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_TRUE(fs::exists(picture)) << "F5 stores a picture";
    EXPECT_GT(fs::file_size(picture), 100000u);

    // File > Exit by its hot key, typed as a user types it.
    Tool(env, "xdotool", {"windowfocus", "--sync", window});
    Tool(env, "xdotool", {"key", "alt+x"});
    const bool ended = capdeck.waitForFinished(15000);
    if (!ended) capdeck.kill();
    EXPECT_TRUE(ended) << "Alt+X ends the program";
    EXPECT_EQ(capdeck.exitCode(), 0);
}

} // namespace
