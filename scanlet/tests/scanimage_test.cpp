// The backend under a real scanning program (scanimage from sane-utils) with the built
// program on Xvfb and the simulated camera: the device is listed while the program runs,
// Capture to TWAIN is enabled exactly while scanimage holds the device, the picture
// scanimage writes is the captured JPEG (F4 or the program asked), the program ending
// ends a waiting scanimage with an error, and a cancelled scanimage leaves the program
// working and nothing in the hand-off folder. SANE is pointed at the build folder.
#include "test_support.h"
#include "xvfb_support.h"

#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using namespace xvfb;

namespace {

// A scanimage left waiting ends within this bound, never later (no hang).
constexpr int kEndBoundMs = 15000;

// The darkest grey level of each text line in the column where the Camera menu's item
// texts are, top first (a line is a run of rows with something darker than the menu).
std::vector<int> MenuTextLines(const QImage& shot, int left, int top) {
    std::vector<int> lines;
    int darkest = 256;
    for (int y = top + 20; y < std::min(top + 130, shot.height()); ++y) {
        int row = 256;
        for (int x = left + 60; x < std::min(left + 170, shot.width()); ++x)
            row = std::min(row, qGray(shot.pixel(x, y)));
        if (row < 215) {
            darkest = std::min(darkest, row);
        } else if (darkest < 256) {
            lines.push_back(darkest);
            darkest = 256;
        }
    }
    return lines;
}

class ScanimageWithCapdeck : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        if (const QString tool = MissingTool(); !tool.isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is missing: scripts/setup installs it";
        if (QStandardPaths::findExecutable("scanimage").isEmpty())
            GTEST_SKIP() << "scanimage is missing: scripts/setup installs sane-utils";
        ASSERT_TRUE(server.Start());
        // Short: the program's message sockets live in the runtime folder.
        char shortFolder[] = "/tmp/scanlet-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(shortFolder), nullptr);
        runtime = shortFolder;
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = fs::path(CAPDECK_TEST_DIR) / ("scanlet-" + name);
        const ProgramUser user = FreshUser(root, server.Display(), runtime);
        // The picture window would wait for the user after a picture without a face.
        std::ofstream(user.DataFolder() / "options.ini", std::ios::app)
            << "[idPhoto]\nImageProcessing=0\n";
        env = user.env;
        sane = env;
        sane.insert("SANE_CONFIG_DIR", SCANLET_SANE_CONFIG);
        sane.insert("LD_LIBRARY_PATH", SCANLET_BACKEND_DIR);
        if (std::string(SCANLET_SANITIZER_RUNTIME).size() > 0) {
            // scanimage is not built with the sanitizers; the backend is.
            sane.insert("LD_PRELOAD", SCANLET_SANITIZER_RUNTIME);
            sane.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        }
    }
    void TearDown() override {
        for (QProcess* process : {&scanimage, &capdeck}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        if (!runtime.empty()) {
            std::error_code ignored;
            fs::remove_all(runtime, ignored);
        }
    }

    void Start() { StartCapdeck(capdeck, env); }
    void Key(const QString& window, const QString& key) { xvfb::Key(env, window, key); }
    QString Screenshot(const char* name) {
        return xvfb::Screenshot(env, ScreenshotFolder() / name);
    }
    void EndWithAltX(const QString& window) { xvfb::EndWithAltX(env, capdeck, window); }

    QString StartProgram() {
        Start();
        const QString window = FindWindow(env, "Lumetta Capture");
        if (!window.isEmpty())
            WaitForLiveView(env, ScreenshotFolder() / "scanlet-liveview.png", false);
        return window;
    }
    ToolRun Scan(const QStringList& args) { return Tool(sane, "scanimage", args); }
    void StartScan(const QStringList& args) {
        scanimage.setProcessEnvironment(sane);
        scanimage.start("scanimage", args);
        ASSERT_TRUE(scanimage.waitForStarted(10000));
    }
    // Whether Capture to TWAIN is enabled, read off the opened Camera menu (nothing when
    // the menu could not be read).
    std::optional<bool> CaptureToTwainEnabled(const QString& window) {
        const WindowGeometry geometry = Geometry(env, window);
        Tool(env, "xdotool", {"mousemove", "--window", window, "68", "9", "click", "1"});
        QThread::msleep(300);
        const QImage shot(Screenshot("scanlet-camera-menu.png"));
        Tool(env, "xdotool", {"key", "Escape"});
        QThread::msleep(200);
        const std::vector<int> lines = MenuTextLines(shot, geometry.x, geometry.y);
        // Capture to File, the second item, is always enabled: the menu is what was read.
        if (lines.size() < 2 || lines[1] > 100) return std::nullopt;
        return lines[0] < 100;
    }
    bool TwainItemBecomes(const QString& window, bool enabled) {
        for (int look = 0; look < 30; ++look) {
            if (CaptureToTwainEnabled(window) == enabled) return true;
            QThread::msleep(200);
        }
        return false;
    }
    fs::path Pictures() const { return root / "home" / "Pictures"; }
    bool WaitForFile(const fs::path& file) {
        for (int look = 0; look < 300 && !fs::exists(file); ++look)
            QThread::msleep(100);
        return fs::exists(file);
    }
    std::vector<std::string> HandOffFolder() {
        return scanlettest::FilesIn((runtime / "scanlet").string());
    }
    // The scanned picture against the stored JPEG decoded by libjpeg.
    void ExpectScanIsPicture(const fs::path& png, const fs::path& jpeg) {
        QImage scanned(QString::fromStdString(png.string()));
        ASSERT_FALSE(scanned.isNull()) << png;
        scanned = scanned.convertToFormat(QImage::Format_RGB888);
        const scanlettest::RgbImage reference =
            scanlettest::DecodeJpeg(scanlettest::ReadBytes(jpeg));
        ASSERT_EQ(scanned.width(), reference.width);
        ASSERT_EQ(scanned.height(), reference.height);
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < scanned.height(); ++y)
            rgb.insert(rgb.end(), scanned.constScanLine(y),
                       scanned.constScanLine(y) + scanned.width() * 3);
        EXPECT_LE(scanlettest::LargestDifference(rgb, reference.rgb), 2) << "within JPEG rounding";
    }

    XvfbServer server;
    fs::path root;
    // The user's runtime folder.
    fs::path runtime;
    QProcessEnvironment env;
    QProcessEnvironment sane;
    QProcess capdeck;
    QProcess scanimage;
};

TEST_F(ScanimageWithCapdeck, AcquiresTheCapturedPictureWhileCaptureToTwainFollowsTheClient) {
    EXPECT_EQ(Scan({"-L"}).out.indexOf("scanlet:"), -1) << "no device without the program";
    const QString window = StartProgram();
    ASSERT_FALSE(window.isEmpty()) << "no frame set on the screen";
    EXPECT_NE(Scan({"-L"}).out.indexOf("scanlet:capdeck"), -1) << "the device is listed";
    EXPECT_TRUE(TwainItemBecomes(window, false)) << "no client: Capture to TWAIN is disabled";

    // The user takes the picture (F4) while scanimage holds the device and waits.
    const fs::path first = root / "first.png";
    StartScan({"-d", "scanlet", "--request-capture=no", "--format=png", "-o",
               QString::fromStdString(first.string())});
    EXPECT_TRUE(TwainItemBecomes(window, true)) << "scanimage holds the device";
    Key(window, "F4");
    ASSERT_TRUE(scanimage.waitForFinished(60000));
    EXPECT_EQ(scanimage.exitCode(), 0) << scanimage.readAllStandardError().toStdString();
    ExpectScanIsPicture(first, Pictures() / "0001.jpg");
    EXPECT_TRUE(TwainItemBecomes(window, false)) << "scanimage let go of the device";

    // scanimage asks for the picture itself.
    const fs::path second = root / "second.png";
    const ToolRun asked =
        Scan({"-d", "scanlet", "--format=png", "-o", QString::fromStdString(second.string())});
    EXPECT_EQ(asked.code, 0);
    ASSERT_TRUE(fs::exists(Pictures() / "0002.jpg")) << "the program took a picture when asked";
    ExpectScanIsPicture(second, Pictures() / "0002.jpg");
    EXPECT_TRUE(HandOffFolder().empty()) << "nothing stays in the hand-off folder";
    EXPECT_TRUE(TwainItemBecomes(window, false));
    EndWithAltX(window);
}

TEST_F(ScanimageWithCapdeck, TheProgramEndingEndsAWaitingScanimageWithAnError) {
    const QString window = StartProgram();
    ASSERT_FALSE(window.isEmpty());
    StartScan({"-d", "scanlet", "--request-capture=no", "--format=png", "-o",
               QString::fromStdString((root / "never.png").string())});
    ASSERT_TRUE(TwainItemBecomes(window, true)) << "scanimage holds the device and waits";
    EndWithAltX(window);
    ASSERT_TRUE(scanimage.waitForFinished(kEndBoundMs)) << "scanimage does not hang";
    EXPECT_EQ(scanimage.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(scanimage.exitCode(), 0) << "an error exit";
    EXPECT_NE(scanimage.readAllStandardError().indexOf("went away"), -1);
}

TEST_F(ScanimageWithCapdeck, ACancelledScanimageLeavesTheProgramWorkingAndNothingHanded) {
    const QString window = StartProgram();
    ASSERT_FALSE(window.isEmpty());
    StartScan({"-d", "scanlet", "--format=png", "-o",
               QString::fromStdString((root / "cut.png").string())});
    // Cancelled while the picture it asked for comes from the camera.
    bool transferring = false;
    for (int look = 0; look < 600 && !transferring && scanimage.state() == QProcess::Running;
         ++look) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Pictures(), ec))
            transferring =
                transferring || entry.path().filename().string().starts_with(".knobs2-capture-");
        if (!transferring) QThread::msleep(20);
    }
    ::kill(static_cast<pid_t>(scanimage.processId()), SIGINT);
    ASSERT_TRUE(scanimage.waitForFinished(kEndBoundMs)) << "scanimage ends when cancelled";
    ASSERT_TRUE(WaitForFile(Pictures() / "0001.jpg")) << "the capture still completes";
    EXPECT_TRUE(TwainItemBecomes(window, false));
    EXPECT_TRUE(HandOffFolder().empty()) << "no picture is left half-handed";
    EXPECT_EQ(capdeck.state(), QProcess::Running);

    Key(window, "F5");
    EXPECT_TRUE(WaitForFile(Pictures() / "0002.jpg")) << "F5 still stores pictures";
    EndWithAltX(window);
}

} // namespace
