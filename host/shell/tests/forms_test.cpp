// The splash and the progress window as a user sees them; pictures of both are kept
// under the build folder.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/load_form.h"
#include "shell/main_form.h"
#include "shell/progress_form.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <filesystem>

using hosttest::HostFixture;

namespace {

// Saved under screenshots in the test build folder, which is created on first use; grab renders
// the widget even when it is not on screen.
void KeepPicture(QWidget& widget, const char* name) {
    const std::string folder = std::string(CAPDECK_TEST_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString(folder + "/" + name));
}

TEST(LoadForm, ShowsTheFrameSetsLoadingTextOnEveryPaint) {
    HostFixture host("[Frame]\nKind=S\n[Frame_11]\nKind=C\nLibrary=knobs2.dll\n", {"knobs2"});
    TFormFrameSet& frameSet = host.Start();
    TLoadForm& splash = *host.Hub().LoadForm();
    EXPECT_EQ(splash.size(), QSize(500, 275));
    EXPECT_EQ(splash.windowTitle(), "LoadForm");
    // The splash is closed once the frame set is built, and stays parked far below the screen.
    EXPECT_FALSE(splash.isVisible()) << "closed once the frame set is built";
    EXPECT_GE(splash.y(), 9000);
    splash.show();
    // repaint paints at once, and the paint is what copies the frame set's loading text into the
    // label read next.
    splash.repaint();
    EXPECT_EQ(splash.LoadingLabel()->text().toStdString(), frameSet.LoadingText());
    EXPECT_EQ(frameSet.LoadingText(), "Loading  knobs2.dll...");
    KeepPicture(splash, "splash.png");
    EXPECT_FALSE(splash.findChild<QLabel*>("NameLabel")->isVisible());
    EXPECT_EQ(splash.findChild<QLabel*>("NameLabel")->text(), "Lumetta Capture 1.0");
}

// The progress window is built with the hub, so no frame set is needed.
TEST(ProgressForm, KeepsItsSizeAndParksOffTheScreenWhenClosed) {
    HostFixture host("", {});
    TMainForm& hub = host.CreateHub();
    TFrameSetProgressForm& progress = *hub.ProgressForm();
    EXPECT_EQ(progress.size(), QSize(266, 48));
    // Four progress messages go through the hub's registered message; after them the window is
    // shown and its bar holds 40.
    SendMessageA(hub.Handle(), RegisterWindowMessageA(hostmsg::kProgress), 2, 6);
    SendMessageA(hub.Handle(), RegisterWindowMessageA(hostmsg::kProgress), 100, 1);
    SendMessageA(hub.Handle(), RegisterWindowMessageA(hostmsg::kProgress), 40, 5);
    SendMessageA(hub.Handle(), RegisterWindowMessageA(hostmsg::kProgress), 0, 4);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.ComProgress()->value(), 40);
    KeepPicture(progress, "progress.png");
    // Closing hides the window and moves it to y 9000, while its 266×48 size is kept.
    progress.close();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(progress.y(), 9000);
}

} // namespace

namespace {

// The icon comes from inside the program, since the temporary folders hold no icon file.
TEST(ApplicationIcon, TheBuiltInIconIsSetWithoutAnIconFile) {
    HostFixture host("", {});
    host.CreateHub();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.availableSizes().isEmpty());
    const std::string folder = std::string(CAPDECK_TEST_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(icon.pixmap(64, 64).save(QString::fromStdString(folder + "/icon.png")));
}

} // namespace
