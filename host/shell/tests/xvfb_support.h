// Running the built program on a real X server (Xvfb) for end-to-end tests: the
// server on a free display, the program on a fresh data folder as the build ships it,
// and the X tools (xdotool, screenshots) that drive and look at it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace xvfbtest {

QCoreApplication& App();

// One X server on a free display number for the test; stopped with it.
class XvfbServer {
public:
    // The server picks a free display itself and reports it once it accepts clients, so
    // test programs started side by side never share one. A server that lost its display
    // to another one started at the same moment ends right after reporting it: try again.
    bool Start();
    ~XvfbServer();
    const std::string& Display() const { return display_; }

private:
    bool StartOnce();
    QProcess server_;
    std::string display_;
};

struct ToolRun {
    int code = -1;
    QString out;
};

// A tool run to its end (bounded); code -1 when it did not end normally.
ToolRun Tool(const QProcessEnvironment& env, const QString& program, const QStringList& args);

// The window's height as the X server has it (0 when it cannot be read).
int WindowHeight(const QProcessEnvironment& env, const QString& window);

struct GuidePixels {
    int guide = 0; // pure green or red: the crop box
    int face = 0;  // pure yellow: the face found
    int scene = 0; // anything else that is not the window's grey or the black desktop
};
GuidePixels CountGuidePixels(const QImage& image);

// The built program on its own X server and a fresh data folder, as the build ships it.
// Skips the test when Xvfb or xdotool is missing.
class CapdeckOnXvfb : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path DataFolder() const;
    void Start();
    // The first visible window of that title, or "" after the bound.
    QString FindWindow(const QString& title, int boundMs = 30000);
    bool WindowGone(const QString& title);
    // A key typed into the window, as a user types it.
    void Key(const QString& window, const QString& key);
    QString Screenshot(const char* name);
    // Waits until the live view is on the screen, with its face guide unless the
    // ID-photo processing is off.
    GuidePixels WaitForLiveView(const char* shotName, bool withGuide = true);
    void EndWithAltX(const QString& window);

    XvfbServer server;
    std::filesystem::path root;
    // The user's runtime folder: short, since the program's message sockets live there.
    std::filesystem::path runtime;
    QProcessEnvironment env;
    QProcess capdeck;
};

} // namespace xvfbtest
