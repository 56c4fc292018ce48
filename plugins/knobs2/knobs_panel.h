// The button panel: Capture (and Capture to TWAIN while the data source waits), a
// Settings toggle, the last picture as a thumbnail with its file name, and a status
// line. It takes the pictures for the host (Invoke), stores them under the FileSave
// options, drives the host's progress window and reports time-lapse progress.
#pragma once

#include "plugins/plugin_window.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QLabel;
class QPushButton;

namespace knobs2 {

// Asks for a file name before a picture is stored: gets the proposed name, gives the
// chosen one (empty: the picture is not stored).
using SaveNameAsker = std::function<std::string(const std::string& proposed)>;
void SetSaveNameAsker(SaveNameAsker asker);

class TKnobsPanel : public plugins::PanelWindow {
public:
    TKnobsPanel(HWND panel, const std::string& settingsPath);
    ~TKnobsPanel() override;

    enum class Capture { File, Twain, TimeLapse };
    // One command of the host; GUI thread.
    void Invoke(const std::string& command);
    bool CameraOnline() const;
    bool Busy() const { return job_.has_value(); }

protected:
    bool OnRegisteredMessage(const std::string& name, WPARAM wParam, LPARAM lParam,
                             LRESULT* result) override;

private:
    struct Job {
        Capture kind = Capture::File;
        HWND timeLapse = nullptr; // receives the progress events of this picture
        std::string pictureFolder;
        std::string staging; // the prefix the driver numbers its file after
        int percent = 0;
        bool fullImageDone = false;
        QElapsedTimer quiet; // since the driver was last heard of
    };

    void BuildControls();
    void StartCapture(Capture kind);
    void OnProgress(int percent);
    void OnFileReceived(long number);
    void CheckCapture();
    void FailCapture(const std::string& why);
    void EndCapture();
    bool StorePicture(const std::string& staged, std::string* stored, std::string* why);
    void AfterStored(const std::string& path);
    // The status line's text after the picture went (or did not go) to the data source.
    std::string HandToDataSource(const std::string& path);
    void ShowThumbnail(const std::optional<QImage>& picture);
    void SetFrameParameter(WPARAM number, LPARAM value);
    void EndOfLoadSequence();
    void PreviewCommand(LPARAM command);
    void DisableControls();
    void TimeLapseEvent(HWND window, WPARAM event);
    void Status(const std::string& text);
    std::uint8_t DriverParameter(const char* name, std::intptr_t value);

    lensport::DriverExports driver_;
    std::string dataFolder_;
    std::string optionsFile_;
    QPushButton* capture_ = nullptr;
    QPushButton* twain_ = nullptr;
    QPushButton* settings_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer watchdog_;
    std::optional<Job> job_;
    HWND timeLapseWindow_ = nullptr;
    std::string abandonedStaging_;       // of a capture given up on
    std::set<std::string> sweptFolders_; // cleared of earlier panels' staged files
    bool disabled_ = false;
    bool settingsHidden_ = false;
    bool imageProcessing_ = false;
    bool autoFaceDetection_ = true;
    bool faceOnPreview_ = true;
    int cameraIndex_ = 0;
};

} // namespace knobs2
