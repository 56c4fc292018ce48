// The built program on a real X server (Xvfb), driven with real key events (xdotool):
// what the end-to-end tests share.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <string>

namespace xvfb {

QCoreApplication& App();

// The first of Xvfb and xdotool that is not installed, or "".
QString MissingTool();

// One X server on a free display number for the test; stopped with it.
class XvfbServer {
public:
    // The server picks a free display itself and reports it once it accepts clients, so
    // test programs started side by side never share one.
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

ToolRun Tool(const QProcessEnvironment& env, const QString& program, const QStringList& args);

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window's place and size as the X server has it (zeros when it cannot be read).
WindowGeometry Geometry(const QProcessEnvironment& env, const QString& window);

struct GuidePixels {
    int guide = 0; // pure green or red: the crop box
    int face = 0;  // pure yellow: the face found
    int scene = 0; // anything else that is not the window's grey or the black desktop
};

GuidePixels CountGuidePixels(const QImage& image);

// The first visible window of that title, or "" after the bound.
QString FindWindow(const QProcessEnvironment& env, const QString& title, int boundMs = 30000);
bool WindowGone(const QProcessEnvironment& env, const QString& title);
// A key typed into the window, as a user types it.
void Key(const QProcessEnvironment& env, const QString& window, const QString& key);
// A picture of the whole display, written to the file.
QString Screenshot(const QProcessEnvironment& env, const std::filesystem::path& file);
// The screenshot folder of the tests, below the build folder.
std::filesystem::path ScreenshotFolder();

// Waits until the live view is on the screen, with its face guide unless the ID-photo
// processing is off; the last picture taken is left in the file.
GuidePixels WaitForLiveView(const QProcessEnvironment& env, const std::filesystem::path& shot,
                            bool withGuide = true);

// The environment a program on the server gets; the sanitizer's strict string checks
// are relaxed for the X keyboard library.
QProcessEnvironment ServerEnvironment(QProcessEnvironment env, const std::string& display);

// A user of the built program made fresh under root: the data folder as the build ships
// it, a home folder, and the environment a program on the server gets with them (the
// runtime folder is the caller's).
struct ProgramUser {
    std::filesystem::path root;
    QProcessEnvironment env;
    std::filesystem::path DataFolder() const;
};
ProgramUser FreshUser(const std::filesystem::path& root, const std::string& display,
                      const std::filesystem::path& runtime);

// The built program started for that environment (a failure is the test's).
void StartCapdeck(QProcess& capdeck, const QProcessEnvironment& env);
// Alt+X typed into the frame set ends the program with code 0.
void EndWithAltX(const QProcessEnvironment& env, QProcess& capdeck, const QString& window);

} // namespace xvfb
