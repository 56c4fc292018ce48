// TFormFrameSet: the main window. Its client area is cut into plug-in panels by the
// layout in Capdeck.ini; it owns the menu, reacts to the camera's and the plug-ins'
// registered messages, and restarts the driver.
#pragma once

#include "platform/window.h"
#include "shell/plugin_entry_points.h"

#include <QMainWindow>

#include <array>
#include <optional>
#include <string>

class QAction;
class QGroupBox;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class TMainForm;
class TPluginPanel;
class TTLCForm;

// The driver's entry points, bound only for a library named exactly "lmdhost.dll".
struct FrameSetDriverEntries {
    PluginDestroyModuleWindowFn DestroyModuleWindow = nullptr;
    PluginCameraIsOnlineFn CameraIsOnline = nullptr;
    std::int32_t (*EnumParameterValues)(const char*, const char*, const char*) = nullptr;
    std::uint8_t (*SetApplicationParameter)(const char*, std::intptr_t) = nullptr;
};

struct DestroyListSlot {
    PluginDestroyModuleWindowFn DestroyModuleWindow = nullptr;
    HMODULE Module = nullptr;
};

class TFormFrameSet : public QMainWindow {
public:
    static constexpr int kMaxLibraries = 20;

    explicit TFormFrameSet(TMainForm& hub);
    ~TFormFrameSet() override;

    HWND Handle() const { return window_.handle(); }
    // The container of the top-level panels (the client area below the menu bar).
    QWidget* ClientArea() const { return client_; }

    // Options, layout, plug-in libraries, menus.
    void Build();

    const std::string& LoadingText() const { return loadingText_; }
    std::string LayoutFile() const { return layoutFile_; }
    std::string OptionsFile() const { return optionsFile_; }

    int LibraryCount() const { return libraryCount_; }
    const DestroyListSlot& DestroyListEntry(int slot) const { return destroyList_.at(slot - 1); }
    const FrameSetDriverEntries& Driver() const { return driver_; }
    HWND ButtonPanelWindow() const { return buttonPanel_; }
    HWND ConfigurationPanelWindow() const { return configurationPanel_; }
    QTabWidget* TabControl() const { return tabs_; }
    QGroupBox* SettingsBox() const { return settingsBox_; }
    bool SettingsHidden() const { return settingsHidden_; }

    bool CameraOff() const { return cameraOff_; }
    bool RestartPending() const { return restartPending_; }
    bool HiddenToTray() const { return hiddenToTray_; }
    bool CameraOffWhileHidden() const { return cameraOffWhileHidden_; }
    bool Exiting() const { return exiting_; }
    static bool PreviewShotCamera();

    QAction* MenuItem(const char* name) const;
    QMenu* TrayMenu() const { return trayMenu_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

    // The notification-area callback message and what it carries.
    static constexpr UINT kTrayMessage = 1147;
    // Whether the desktop has a notification area; tests decide it (an empty optional
    // asks the desktop again).
    static void SetTrayAvailableForTests(std::optional<bool> available);
    static bool TrayAvailable();

    // Commands and states the hub, the menu and the exception hook reach.
    void RestartDriver();
    void EnterCameraOffState();
    void ConnectionErrorChoice();
    void ExitCommand();
    void ReconnectCommand();
    // Windows shutting down or the user logging off: agree after shutting the plug-ins.
    bool QueryEndSession();
    // Calls every loaded library's DestroyModuleWindow, last loaded first.
    void DestroyModuleWindows();
    // Show-dialog and Invoke for the menu.
    void InvokeButtonPanel(const char* command);
    void SetCaptureToTwainEnabled(bool enabled);
    // The data source's request for a picture: Capture to TWAIN, when it is enabled.
    void RequestCaptureToTwain();
    void HelpCommand();
    void ChooseOrientation(QAction* chosen);
    void ChooseViewfinder(QAction* chosen);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FrameSetBuilder;

    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool HandleHostMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void CreateMenu();
    void CreateTrayMenu();
    void ConnectCommands();
    void ReadPreviewCheckMarks();
    void PreviewShotCommand(const char* item, LPARAM command);
    void TrayClick(LPARAM mouseMessage);
    void TrayExit();
    void SendOptionsTrackingSettings();
    void ApplyMenuTexts();
    void RegisterMessages();
    void PlaceWindow();
    void ApplySettingsHidden();
    void ReadSettingsHiddenAtStart();
    void ApplyPendingSettingsLayout();
    void HideBottomFrame(WPARAM hidden);
    void CameraGoingToShutdown();
    void CloseReloadFrameset();
    void FormFrameSetMessage(WPARAM show, LPARAM flags);
    void PushIdPhotoSettings();
    void SetSdkParameters(WPARAM cameraClass);
    void OlympusBusyState(WPARAM state);
    void SelectCameraMessage();
    void BringToFront();
    void SendFrameParameter(WPARAM number, LPARAM value);
    void SendToPanels(UINT msg);
    void HideToTray();
    void MinimizeApplication();
    LRESULT CloseRequest(HWND hwnd, WPARAM wParam, LPARAM lParam);
    void ShowFromTray();
    bool TimeLapseShowing() const;
    TTLCForm* TimeLapseForm() const;
    void ResumeTimeLapse();

    TMainForm& hub_;
    platform::HostWindowHandle window_;
    QWidget* client_;
    std::string layoutFile_;
    std::string optionsFile_;
    std::string loadingText_;
    QTabWidget* tabs_ = nullptr;
    QGroupBox* settingsBox_ = nullptr;
    bool settingsHidden_ = true;
    bool settingsLayoutPending_ = false;
    int libraryCount_ = 0;
    std::array<DestroyListSlot, kMaxLibraries> destroyList_{};
    HWND buttonPanel_ = nullptr;
    HWND configurationPanel_ = nullptr;
    FrameSetDriverEntries driver_;
    PresetsDisableControlsFn presetsDisableControls_ = nullptr;

    bool shownOnce_ = false;
    bool hiddenToTray_ = false;
    bool cameraOffWhileHidden_ = false;
    bool exiting_ = false;
    bool restartPending_ = false;
    bool cameraOff_ = false;
    int rememberedCameraIndex_ = 0;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;

    struct Messages {
        UINT hideBottomFrame, closeApplication, applicationStart, repaintLoadForm,
            cameraGoingToShutdown, formFrameSet, progress, closeReloadFrameset, retry,
            imageProcessingWindow, closeFrameSet, enableMenuRelease, showDialog, selectCamera,
            processImageWindow, setSdkParameters, olympusSlrPresent, setFrameParameter,
            disableAllCameraControls, cameraChangedByUI, reloadMainframe;
    } msg_{};
};
