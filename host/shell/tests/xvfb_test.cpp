// The built program on a real X server (Xvfb), driven with real key events (xdotool):
// started on a fresh data folder it shows the frame set with the live view and the face
// guide; F3 shows the settings, F5 stores a picture, Alt+O opens the options (in the
// language chosen), Alt+X ends it. Screenshots are kept under the build folder.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The server picks a free display itself and reports it once it accepts clients, so
    // test programs started side by side never share one.
    // A server that lost its display to another one started at the same moment ends
    // right after reporting it: try again.
    bool Start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (StartOnce() && !server_.waitForFinished(500)) return true;
            server_.kill();
            server_.waitForFinished();
        }
        return false;
    }

    bool StartOnce() {
        server_.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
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

// The built program on its own X server and a fresh data folder, as the build ships it.
class CapdeckOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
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
        fs::create_directories(root / "run");
        fs::create_directories(root / "home");
        fs::permissions(root / "run", fs::perms::owner_all);
        fs::copy(fs::path(CAPDECK_BIN_DIR) / ".." / "share" / "Quorvel" / "Lumetta Capture",
                 DataFolder(), fs::copy_options::recursive);

        env = QProcessEnvironment::systemEnvironment();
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
    }
    void TearDown() override {
        if (capdeck.state() != QProcess::NotRunning) {
            capdeck.kill();
            capdeck.waitForFinished();
        }
    }

    fs::path DataFolder() const { return root / "share" / "Quorvel" / "Lumetta Capture"; }

    void Start() {
        capdeck.setProcessEnvironment(env);
        capdeck.setProcessChannelMode(QProcess::ForwardedChannels);
        capdeck.start(QString(CAPDECK_BIN_DIR) + "/Capdeck", {});
        ASSERT_TRUE(capdeck.waitForStarted(10000));
    }

    // The first visible window of that title, or "" after the bound.
    QString FindWindow(const QString& title, int boundMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < boundMs) {
            const ToolRun found =
                Tool(env, "xdotool", {"search", "--onlyvisible", "--name", title});
            if (found.code == 0 && !found.out.isEmpty()) return found.out.split('\n').first();
            QThread::msleep(100);
        }
        return {};
    }

    bool WindowGone(const QString& title) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            if (Tool(env, "xdotool", {"search", "--onlyvisible", "--name", title}).code != 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // A key typed into the window, as a user types it.
    void Key(const QString& window, const QString& key) {
        Tool(env, "xdotool", {"windowfocus", "--sync", window});
        Tool(env, "xdotool", {"key", key});
    }

    QString Screenshot(const char* name) {
        const fs::path shots = fs::path(CAPDECK_TEST_DIR) / "screenshots";
        fs::create_directories(shots);
        const QString shot = QString::fromStdString((shots / name).string());
        EXPECT_EQ(Tool(env, QString(CAPDECK_TEST_DIR) + "/capdeck_screenshot", {shot}).code, 0);
        return shot;
    }

    // Waits until the live view is on the screen, with its face guide unless the
    // ID-photo processing is off.
    GuidePixels WaitForLiveView(const char* shotName, bool withGuide = true) {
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

    void EndWithAltX(const QString& window) {
        Key(window, "alt+x");
        const bool ended = capdeck.waitForFinished(15000);
        EXPECT_TRUE(ended) << "Alt+X ends the program";
        EXPECT_EQ(capdeck.exitCode(), 0);
    }

    XvfbServer server;
    fs::path root;
    QProcessEnvironment env;
    QProcess capdeck;
};

TEST_F(CapdeckOnXvfb, LiveViewSettingsCaptureAndExitByKeys) {
    Start();
    const QString window = FindWindow("Lumetta Capture");
    ASSERT_FALSE(window.isEmpty()) << "no frame set on the screen";
    EXPECT_EQ(Tool(env, "xdotool", {"getwindowname", window}).out, "Lumetta Capture");
    const GuidePixels pixels = WaitForLiveView("capdeck-xvfb.png");
    EXPECT_GT(pixels.scene, 5000)
        << "the portrait is in the live view (in colour inside the crop box)";
    EXPECT_GT(pixels.guide, 200) << "the crop guide is drawn";
    EXPECT_GT(pixels.face, 50) << "the face was found";

    // Show Settings (F3): the button panel answers and the window grows to show the
    // configuration panel below the live view.
    const int cutHeight = WindowHeight(env, window);
    Key(window, "F3");
    QElapsedTimer timer;
    timer.start();
    while (WindowHeight(env, window) <= cutHeight && timer.elapsed() < 15000)
        QThread::msleep(100);
    EXPECT_GT(WindowHeight(env, window), cutHeight) << "F3 shows the settings area";
    QThread::msleep(500);
    Screenshot("capdeck-xvfb-settings.png");

    // Capture to File (F5): the picture lands in the user's picture folder.
    const fs::path picture = root / "home" / "Pictures" / "0001.jpg";
    Key(window, "F5");
    timer.restart();
    while (!fs::exists(picture) && timer.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_TRUE(fs::exists(picture)) << "F5 stores a picture";
    EXPECT_GT(fs::file_size(picture), 100000u);
    EndWithAltX(window);
}

bool CompleteJpeg(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 &&
           bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

void WriteIni(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

TEST_F(CapdeckOnXvfb, F5SavesAPictureAsTheOptionsSayAndAltOShowsTheOptionsInGerman) {
    const fs::path pictures = root / "pictures";
    WriteIni(DataFolder() / "options.ini", "[FileSave]\nFileSaveFolder=" + pictures.string() +
                                               "\nFileNamePrefix=IMG\nYearDir=1\nFileNumber=7\n"
                                               "[idPhoto]\nImageProcessing=0\n");
    WriteIni(DataFolder() / "local.ini", "[LangID]\nValue=1031\n");
    Start();
    const QString window = FindWindow("Lumetta Capture");
    ASSERT_FALSE(window.isEmpty()) << "no frame set on the screen";
    EXPECT_GT(WaitForLiveView("capdeck-xvfb-de.png", false).scene, 5000) << "the camera is on";

    Key(window, "F5");
    const fs::path picture = pictures / std::to_string(QDate::currentDate().year()) / "IMG0007.jpg";
    QElapsedTimer timer;
    timer.start();
    while (!(fs::exists(picture) && CompleteJpeg(picture)) && timer.elapsed() < 60000)
        QThread::msleep(100);
    EXPECT_TRUE(CompleteJpeg(picture)) << picture << ": the button panel stored the capture";

    Key(window, "alt+o");
    const QString options = FindWindow("Optionen", 15000);
    ASSERT_FALSE(options.isEmpty()) << "the options dialog opens, in German";
    QThread::msleep(300);
    const QImage shot(Screenshot("options-xvfb-de.png"));
    EXPECT_FALSE(shot.isNull());
    // The dialog is wider than the frame set near the screen's edge; it stays on the screen.
    int left = -1;
    for (const QString& line :
         Tool(env, "xdotool", {"getwindowgeometry", "--shell", options}).out.split('\n'))
        if (line.startsWith("X=")) left = line.mid(2).toInt();
    EXPECT_GE(left, 0);
    Key(options, "Escape");
    EXPECT_TRUE(WindowGone("Optionen")) << "Escape closes the options dialog";
    EndWithAltX(window);
}

} // namespace
