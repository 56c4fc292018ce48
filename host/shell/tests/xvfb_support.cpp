/*
 * Starts an Xvfb server that reports its own display number, builds a throwaway user folder and an
 * environment aimed at that server, and drives the program with xdotool and a screenshot tool,
 * each run under a timeout. Screenshots are judged by counting pure guide colours and non-grey
 * scene pixels.
 */
#include "xvfb_support.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace xvfb {

QCoreApplication& App() {
    // These are static because QCoreApplication needs argc and argv to outlive it; the application
    // is made once and never destroyed.
    static int argc = 1;
    static char name[] = "capdeck_xvfb_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

QString MissingTool() {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
    return {};
}

// A server that lost its display to another one started at the same moment ends right
// after reporting it: try again.
bool XvfbServer::Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A start counts only if the server is still running 500 ms after it reports its display;
        // otherwise the server is killed and reaped before the next of five attempts.
        if (StartOnce() && !server_.waitForFinished(500)) return true;
        server_.kill();
        server_.waitForFinished();
    }
    return false;
}

bool XvfbServer::StartOnce() {
    // With -displayfd 1, Xvfb picks a free display and writes its number and a newline to standard
    // output once it is ready.
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    QByteArray number;
    while (!number.contains('\n') && timer.elapsed() < 20000) {
        server_.waitForReadyRead(200);
        number += server_.readAllStandardOutput();
    }
    bool ok = false;
    // For example, "42\n" gives ":42". Output that does not parse, including nothing read within
    // 20 s, fails and leaves the process for Start to kill.
    const int display = number.trimmed().toInt(&ok);
    if (!ok) return false;
    display_ = ":" + std::to_string(display);
    return true;
}

XvfbServer::~XvfbServer() {
    server_.kill();
    server_.waitForFinished();
}

ToolRun Tool(const QProcessEnvironment& env, const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ToolRun run;
    // A run over 15 s is killed and returned with code -1 and no output, and a crash also gives
    // -1. Only standard output is kept, trimmed.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return run;
}

WindowGeometry Geometry(const QProcessEnvironment& env, const QString& window) {
    WindowGeometry geometry;
    const QString out = Tool(env, "xdotool", {"getwindowgeometry", "--shell", window}).out;
    for (const QString& line : out.split('\n')) {
        // This is the text after the first '='; a missing or unreadable line leaves that field 0.
        const QString value = line.section('=', 1);
        if (line.startsWith("X=")) geometry.x = value.toInt();
        if (line.startsWith("Y=")) geometry.y = value.toInt();
        if (line.startsWith("WIDTH=")) geometry.width = value.toInt();
        if (line.startsWith("HEIGHT=")) geometry.height = value.toInt();
    }
    return geometry;
}

GuidePixels CountGuidePixels(const QImage& image) {
    GuidePixels count;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // For example, (0,255,0) counts as guide, (200,180,160) as scene, and (128,128,128) is
            // not counted.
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

QString FindWindow(const QProcessEnvironment& env, const QString& title, int boundMs) {
    QElapsedTimer timer;
    timer.start();
    // The bound is checked only between searches, and each search may take up to Tool's 15 s.
    while (timer.elapsed() < boundMs) {
        const ToolRun found = Tool(env, "xdotool", {"search", "--onlyvisible", "--name", title});
        if (found.code == 0 && !found.out.isEmpty()) return found.out.split('\n').first();
        QThread::msleep(100);
    }
    return {};
}

bool WindowGone(const QProcessEnvironment& env, const QString& title) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        // A failing search is taken to mean no visible window has that title.
        if (Tool(env, "xdotool", {"search", "--onlyvisible", "--name", title}).code != 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

void Key(const QProcessEnvironment& env, const QString& window, const QString& key) {
    // --sync waits until the window has focus, because the key goes to whichever window is
    // focused.
    Tool(env, "xdotool", {"windowfocus", "--sync", window});
    Tool(env, "xdotool", {"key", key});
}

fs::path ScreenshotFolder() {
    const fs::path shots = fs::path(CAPDECK_TEST_DIR) / "screenshots";
    fs::create_directories(shots);
    return shots;
}

QString Screenshot(const QProcessEnvironment& env, const fs::path& file) {
    const QString shot = QString::fromStdString(file.string());
    // A failed screenshot is only a non-fatal expectation, so the path is still returned; a QImage
    // read from it is then null and counts zero pixels.
    EXPECT_EQ(Tool(env, QString(CAPDECK_TEST_DIR) + "/capdeck_screenshot", {shot}).code, 0);
    return shot;
}

GuidePixels WaitForLiveView(const QProcessEnvironment& env, const fs::path& shot, bool withGuide) {
    GuidePixels pixels;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        pixels = CountGuidePixels(QImage(Screenshot(env, shot)));
        // Without the guide, only the scene threshold matters. After 30 s, the last counts are
        // returned for the caller to check.
        const bool guide = !withGuide || (pixels.guide > 200 && pixels.face > 50);
        if (guide && pixels.scene > 5000) break;
        QThread::msleep(200);
    }
    return pixels;
}

QProcessEnvironment ServerEnvironment(QProcessEnvironment env, const std::string& display) {
    env.insert("DISPLAY", QString::fromStdString(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The X keyboard library hands strndup a buffer that is not terminated within the
    // length it gives; the sanitizer's strict string checks flag that inside the system
    // library before any of our code runs.
    QString asan = env.value("ASAN_OPTIONS");
    // Only the exact setting is replaced, and an unset variable is not added as an empty one.
    asan.replace("strict_string_checks=1", "strict_string_checks=0");
    if (!asan.isEmpty()) env.insert("ASAN_OPTIONS", asan);
    return env;
}

fs::path ProgramUser::DataFolder() const {
    return root / "share" / "Quorvel" / "Lumetta Capture";
}

ProgramUser FreshUser(const fs::path& root, const std::string& display, const fs::path& runtime) {
    ProgramUser user{root, {}};
    // Everything under root is wiped, so a runtime folder inside it must be made after this call.
    fs::remove_all(root);
    fs::create_directories(root / "share" / "Quorvel");
    fs::create_directories(root / "home");
    // The shipped data folder is copied from the build's share folder beside its bin folder, into
    // a parent made just above.
    fs::copy(fs::path(CAPDECK_BIN_DIR) / ".." / "share" / "Quorvel" / "Lumetta Capture",
             user.DataFolder(), fs::copy_options::recursive);
    user.env = ServerEnvironment(QProcessEnvironment::systemEnvironment(), display);
    // The data folder is found below XDG_DATA_HOME and pictures go below HOME; XDG_PICTURES_DIR is
    // dropped so the caller's setting cannot move them.
    user.env.insert("XDG_DATA_HOME", QString::fromStdString((root / "share").string()));
    user.env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    user.env.insert("HOME", QString::fromStdString((root / "home").string()));
    user.env.remove("XDG_PICTURES_DIR");
    return user;
}

void StartCapdeck(QProcess& capdeck, const QProcessEnvironment& env) {
    capdeck.setProcessEnvironment(env);
    // The program's output goes straight into the test's output. A failed start is a fatal failure
    // that returns from this helper only.
    capdeck.setProcessChannelMode(QProcess::ForwardedChannels);
    capdeck.start(QString(CAPDECK_BIN_DIR) + "/Capdeck", {});
    ASSERT_TRUE(capdeck.waitForStarted(10000));
}

void EndWithAltX(const QProcessEnvironment& env, QProcess& capdeck, const QString& window) {
    Key(env, window, "alt+x");
    // The exit code is checked even when the wait timed out.
    const bool ended = capdeck.waitForFinished(15000);
    EXPECT_TRUE(ended) << "Alt+X ends the program";
    EXPECT_EQ(capdeck.exitCode(), 0);
}

} // namespace xvfb
