// The built program on a real X server (Xvfb), driven with real key events (xdotool):
// started on a fresh data folder it shows the frame set with the live view and the face
// guide; F3 shows the settings, F5 stores a picture, Alt+O opens the options (in the
// language chosen), Alt+X ends it. Screenshots are kept under the build folder.
#include "xvfb_support.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace xvfb;

// The built program on its own X server and a fresh data folder, as the build ships it.
class CapdeckOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        if (const QString tool = MissingTool(); !tool.isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is missing: scripts/setup installs it";
        ASSERT_TRUE(server.Start());
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = fs::path(CAPDECK_TEST_DIR) / ("xvfb-" + name);
        const ProgramUser user = FreshUser(root, server.Display(), root / "run");
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        env = user.env;
    }
    void TearDown() override {
        if (capdeck.state() != QProcess::NotRunning) {
            capdeck.kill();
            capdeck.waitForFinished();
        }
    }

    fs::path DataFolder() const { return ProgramUser{root, {}}.DataFolder(); }

    void Start() { StartCapdeck(capdeck, env); }

    QString FindWindow(const QString& title, int boundMs = 30000) {
        return xvfb::FindWindow(env, title, boundMs);
    }
    void Key(const QString& window, const QString& key) { xvfb::Key(env, window, key); }
    QString Screenshot(const char* name) {
        return xvfb::Screenshot(env, ScreenshotFolder() / name);
    }
    GuidePixels WaitForLiveView(const char* shotName, bool withGuide = true) {
        return xvfb::WaitForLiveView(env, ScreenshotFolder() / shotName, withGuide);
    }

    void EndWithAltX(const QString& window) { xvfb::EndWithAltX(env, capdeck, window); }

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
    const int cutHeight = Geometry(env, window).height;
    Key(window, "F3");
    QElapsedTimer timer;
    timer.start();
    while (Geometry(env, window).height <= cutHeight && timer.elapsed() < 15000)
        QThread::msleep(100);
    EXPECT_GT(Geometry(env, window).height, cutHeight) << "F3 shows the settings area";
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
    EXPECT_TRUE(WindowGone(env, "Optionen")) << "Escape closes the options dialog";
    EndWithAltX(window);
}

} // namespace
