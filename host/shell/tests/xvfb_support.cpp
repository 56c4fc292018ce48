#include "xvfb_support.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>

namespace fs = std::filesystem;

namespace xvfbtest {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "capdeck_xvfb_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

bool XvfbServer::Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StartOnce() && !server_.waitForFinished(500)) return true;
        server_.kill();
        server_.waitForFinished();
    }
    return false;
}

bool XvfbServer::StartOnce() {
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
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return run;
}

int WindowHeight(const QProcessEnvironment& env, const QString& window) {
    const QString out = Tool(env, "xdotool", {"getwindowgeometry", "--shell", window}).out;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("HEIGHT=")) return line.mid(7).toInt();
    return 0;
}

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

void CapdeckOnXvfb::SetUp() {
    App();
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is missing: scripts/setup installs it";
    }
    ASSERT_TRUE(server.Start());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = fs::path(CAPDECK_TEST_DIR) / ("xvfb-" + name);
    fs::remove_all(root);
    fs::create_directories(root / "share" / "Quorvel");
    fs::create_directories(root / "home");
    char shortFolder[] = "/tmp/capdeck-xvfb-XXXXXX";
    ASSERT_NE(mkdtemp(shortFolder), nullptr);
    runtime = shortFolder;
    fs::copy(fs::path(CAPDECK_BIN_DIR) / ".." / "share" / "Quorvel" / "Lumetta Capture",
             DataFolder(), fs::copy_options::recursive);

    env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.Display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", QString::fromStdString((root / "share").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("HOME", QString::fromStdString((root / "home").string()));
    env.remove("XDG_PICTURES_DIR");
    // The X keyboard library hands strndup a buffer that is not terminated within the
    // length it gives; the sanitizer's strict string checks flag that inside the system
    // library before any of our code runs.
    QString asan = env.value("ASAN_OPTIONS");
    asan.replace("strict_string_checks=1", "strict_string_checks=0");
    if (!asan.isEmpty()) env.insert("ASAN_OPTIONS", asan);
}

void CapdeckOnXvfb::TearDown() {
    if (capdeck.state() != QProcess::NotRunning) {
        capdeck.kill();
        capdeck.waitForFinished();
    }
    if (!runtime.empty()) {
        std::error_code ignored;
        fs::remove_all(runtime, ignored);
    }
}

fs::path CapdeckOnXvfb::DataFolder() const {
    return root / "share" / "Quorvel" / "Lumetta Capture";
}

void CapdeckOnXvfb::Start() {
    capdeck.setProcessEnvironment(env);
    capdeck.setProcessChannelMode(QProcess::ForwardedChannels);
    capdeck.start(QString(CAPDECK_BIN_DIR) + "/Capdeck", {});
    ASSERT_TRUE(capdeck.waitForStarted(10000));
}

QString CapdeckOnXvfb::FindWindow(const QString& title, int boundMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < boundMs) {
        const ToolRun found = Tool(env, "xdotool", {"search", "--onlyvisible", "--name", title});
        if (found.code == 0 && !found.out.isEmpty()) return found.out.split('\n').first();
        QThread::msleep(100);
    }
    return {};
}

bool CapdeckOnXvfb::WindowGone(const QString& title) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (Tool(env, "xdotool", {"search", "--onlyvisible", "--name", title}).code != 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

void CapdeckOnXvfb::Key(const QString& window, const QString& key) {
    Tool(env, "xdotool", {"windowfocus", "--sync", window});
    Tool(env, "xdotool", {"key", key});
}

QString CapdeckOnXvfb::Screenshot(const char* name) {
    const fs::path shots = fs::path(CAPDECK_TEST_DIR) / "screenshots";
    fs::create_directories(shots);
    const QString shot = QString::fromStdString((shots / name).string());
    EXPECT_EQ(Tool(env, QString(CAPDECK_TEST_DIR) + "/capdeck_screenshot", {shot}).code, 0);
    return shot;
}

GuidePixels CapdeckOnXvfb::WaitForLiveView(const char* shotName, bool withGuide) {
    GuidePixels pixels;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        pixels = CountGuidePixels(QImage(Screenshot(shotName)));
        const bool guide = !withGuide || (pixels.guide > 200 && pixels.face > 50);
        if (guide && pixels.scene > 5000) break;
        QThread::msleep(200);
    }
    return pixels;
}

void CapdeckOnXvfb::EndWithAltX(const QString& window) {
    Key(window, "alt+x");
    const bool ended = capdeck.waitForFinished(15000);
    EXPECT_TRUE(ended) << "Alt+X ends the program";
    EXPECT_EQ(capdeck.exitCode(), 0);
}

} // namespace xvfbtest
