// TMainForm: the hidden message hub and the application's main form. It lives for the
// whole process, owns the splash, the progress window and the host's dialogs, and
// builds, releases and rebuilds the frame set on request.
#pragma once

#include "platform/window.h"
#include "shell/plugin_entry_points.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class TLoadForm;
class TFrameSetProgressForm;
class TFormFrameSet;
class TFormAbout;
class TOptions;
class TFormChooseCamera;

class TMainForm : public QWidget {
public:
    // Registers the hub's messages, installs the Escape hook, loads the icon and the
    // language and publishes the language document's address.
    TMainForm();
    ~TMainForm() override;

    // The one hub of the process (null before it is built and after it is gone).
    static TMainForm* Instance();

    HWND Handle() const { return window_.handle(); }

    // Start steps 3 and 5: the splash and the progress window, then the frame set shown
    // (after the dialogs that live as long as the process).
    void CreateLoadAndProgressForms();
    void BringUpFrameSet();

    TLoadForm* LoadForm() const { return loadForm_.get(); }
    TFrameSetProgressForm* ProgressForm() const { return progress_.get(); }
    TFormFrameSet* FrameSet() const { return frameSet_; }
    // How many frame sets were built so far (a rebuilt one may reuse the old address).
    int FrameSetsBuilt() const { return frameSetsBuilt_; }

    // The host's dialogs by show-dialog number (options 1, About 2, time lapse 3, camera
    // selection 6). Each exists for the life of the process once set; hiding one always
    // enables the frame set again.
    void SetDialog(WPARAM number, QWidget* dialog);
    QWidget* Dialog(WPARAM number) const;
    bool DialogShowing(WPARAM number) const;

    // Camera-ignored flag (the user chose Ignore after a camera error) and progress mode.
    bool CameraIgnored() const { return cameraIgnored_; }
    void SetCameraIgnored(bool ignored) { cameraIgnored_ = ignored; }
    int ProgressMode() const { return progressMode_; }

    ProcessImageWithWindowFn ProcessImageEntry() const { return processImage_; }
    void LoadImageProcessingLibrary();

    // Ends the message loop (the program ends when it returns); asked before the loop
    // runs, the loop is not entered.
    void TerminateApplication();
    bool TerminationRequested() const { return terminationRequested_; }

    // The hub's reactions, also called directly by the frame set.
    void ShowDialogMessage(WPARAM dialog, LPARAM action);
    void ProgressMessage(WPARAM value, LPARAM operation);

private:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void ReloadMainframe(WPARAM which);
    void BuildNewFrameSet(bool showSplash);
    void ReleaseFrameSet();
    void SetTwainCapture(bool enabled, UINT msg);
    void ProcessImageWindow(WPARAM pathAddress, LPARAM argument);
    void PlaceDialogOverFrameSet(QWidget* dialog);
    void ShowTimeLapseDialog(QWidget* dialog, LPARAM action);
    void UpdateProgressInfo();
    void ShowProgressForm();
    void LoadApplicationIcon();
    void CreateDialogs();

    platform::HostWindowHandle window_;
    std::unique_ptr<TLoadForm> loadForm_;
    std::unique_ptr<TFrameSetProgressForm> progress_;
    std::unique_ptr<TFormAbout> about_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TFormChooseCamera> chooseCamera_;
    TFormFrameSet* frameSet_ = nullptr;
    std::map<WPARAM, QPointer<QWidget>> dialogs_;
    bool cameraIgnored_ = false;
    bool terminationRequested_ = false;
    int frameSetsBuilt_ = 0;
    int progressMode_ = 0;
    ProcessImageWithWindowFn processImage_ = nullptr;

    UINT msgShowDialog_, msgProgress_, msgReload_, msgEnableTwain_, msgDisableTwain_,
        msgRequestTwain_, msgProcessImage_, msgCloseApplication_, msgCloseAfterCapture_;
};
