// TTLCForm: the time-lapse dialog. It takes N pictures, one every D seconds, by asking
// the button panel for each one through its worker, shows the shots done and remaining,
// the countdown and a status line, and lets the user pause, continue and stop. It exists,
// hidden, for the whole life of the process; the hub opens and closes it as dialog 3.
#pragma once

#include "platform/window.h"
#include "shell/plugin_entry_points.h"
#include "shell/tlc_series.h"
#include "shell/tlc_thread.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMainForm;
class TUpDown;

class TTLCForm : public QWidget {
public:
    // The clock is the system's unless a test brings its own.
    explicit TTLCForm(TMainForm& hub, TlcClock& clock = SystemTlcClock());
    ~TTLCForm() override;

    HWND Handle() const { return window_.handle(); }
    TlcSeries& Series() { return *series_; }

    // The frame set's side: the camera went away while the dialog is shown; and, when
    // the rebuilt frame set shows, the series that waited for the camera starts.
    void EnterIdleWithCameraWarning();
    void ClearCameraOnline() { cameraOnline_ = false; }
    bool CameraOnlineAtShow() const { return cameraOnline_; }
    bool TakeResumeRequest();
    void ResumeSeries();

    // Handlers.
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void StartSeries();
    void EnterIdleFromOutside(TlcNote note, bool cameraGone);
    void EndWorker();
    void Refresh();
    void RefreshLater();
    bool CameraIsOnline() const;
    int FieldValue(QLineEdit* field);
    void SavePosition();
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    TMainForm& hub_;
    TlcClock& clock_;
    std::string optionsFile_;
    platform::HostWindowHandle window_;
    HMODULE knobs2_ = nullptr;
    PluginCameraIsOnlineFn cameraIsOnline_ = nullptr;
    bool cameraOnline_ = false;
    UINT msgSetTlcHandle_ = 0;
    UINT msgTransform_ = 0;

    QLineEdit* shotsEdit_ = nullptr;
    QLineEdit* delayEdit_ = nullptr;
    TUpDown* upDown1_ = nullptr;
    TUpDown* upDown2_ = nullptr;
    QLabel* captions_[6] = {};
    QLabel* shotsLabel_ = nullptr;
    QLabel* nextTimeLabel_ = nullptr;
    QLabel* shotsRemLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;

    // The worker goes before the series it works on.
    std::unique_ptr<TlcSeries> series_;
    std::unique_ptr<TTLCThread> worker_;
};
