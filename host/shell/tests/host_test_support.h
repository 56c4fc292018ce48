// The host's forms built in-process, offscreen, on a temporary data folder and a
// temporary program folder: the real modules of the build plus copies of the recording
// plug-in under the names a test gives them.
#pragma once

#include "platform/dialogs.h"
#include "platform/types.h"

#include <QApplication>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TMainForm;
class TFormFrameSet;

namespace hosttest {

// The live view of the real Canon driver with the button panel beside it.
inline constexpr const char* kLiveViewAndButtonPanel = "[Frame]\nKind=S\nHSplit=2\nx1k=0\nx1=320\n"
                                                       "[Frame_11]\nKind=C\nLibrary=lmdhost.dll\n"
                                                       "[Frame_21]\nKind=C\nLibrary=knobs2.dll\n";

QApplication& Application();

// What the recording plug-ins reported, in order: "<module>: <event>".
std::vector<std::string>& Events();
// Events of one module, or those starting with a prefix.
std::vector<std::string> EventsOf(const std::string& module, const std::string& prefix = "");
// Answers the recording plug-ins read ("<module>/<key>" -> values): each read takes the
// first value; the last one stays for every later read.
std::map<std::string, std::deque<std::string>>& Controls();

class HostFixture {
public:
    // layout: the text of Capdeck.ini; plugins: the file names (without .so) under which
    // the recording plug-in is copied into the program folder; languages: copy the
    // shipped language files.
    // root: the folder to work in (made when missing); a new temporary one when empty.
    HostFixture(const std::string& layout, const std::vector<std::string>& plugins,
                bool languages = true, const std::string& root = "");
    ~HostFixture();

    std::string DataFolder() const { return data_; }
    std::string ProgramFolder() const { return program_; }
    std::string LayoutFile() const { return data_ + "/Capdeck.ini"; }
    std::string OptionsFile() const { return data_ + "/options.ini"; }

    // The hub with its splash and progress window (start steps 3 and 4).
    TMainForm& CreateHub();
    // CreateHub, then the frame set brought up and shown.
    TFormFrameSet& Start();
    TMainForm& Hub() { return *hub_; }
    TFormFrameSet* FrameSet() const;

    // Message boxes are answered from this queue (IDOK once it is empty) and recorded.
    std::deque<int>& Answers() { return answers_; }
    const std::vector<platform::MessageBoxCall>& Boxes() const { return boxes_; }

    // Runs the event loop until pred holds (false after a generous bound).
    bool WaitFor(const std::function<bool()>& pred, int boundMs = 20000);
    void Pump(int ms);

private:
    std::string root_;
    std::string data_;
    std::string program_;
    std::unique_ptr<TMainForm> hub_;
    std::deque<int> answers_;
    std::vector<platform::MessageBoxCall> boxes_;
};

void PumpOnce();
// The camera driver's live-view window in the frame set, or null.
HWND DriverWindow(TFormFrameSet& frameSet);
// A frame of the scene is painted there: its backing image is far from one colour.
bool LiveViewPainted(TFormFrameSet& frameSet);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

} // namespace hosttest
