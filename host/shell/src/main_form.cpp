/*
 * Runs the host's hub window. It registers named window messages, attaches a native window
 * procedure, and turns those messages into work on the frame set, the progress form, the dialogs
 * and an optional image-processing library. Start-up order matters: the constructor, then
 * CreateLoadAndProgressForms, then BringUpFrameSet, because building a frame set uses the splash
 * and the progress form. ReloadMainframe can tear the frame set down and rebuild it, so message
 * handlers that use an existing frame set check frameSet_ for null first. Dialogs are kept in a
 * map keyed by their message number, and one shared watcher re-enables the frame set whenever any
 * of them is hidden.
 */
#include "shell/main_form.h"

#include "shell/app_icon.h"
#include "shell/branding.h"
#include "shell/choose_camera.h"
#include "shell/data_folder.h"
#include "shell/escape_hook.h"
#include "shell/exception_hook.h"
#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/load_form.h"
#include "shell/plugin_panel.h"
#include "shell/progress_form.h"
#include "shell/tlc_form.h"

#include "settings/about_form.h"
#include "settings/catalogue.h"
#include "settings/language.h"
#include "settings/options_form.h"

#include "platform/dialogs.h"
#include "platform/module.h"
#include "platform/profile.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Points at the hub from its constructor until its destructor; Instance returns it, and it is null
// before the hub exists or after it goes.
TMainForm* g_instance = nullptr;

// Re-enables the frame set whenever one of the host's dialogs is hidden, however it was
// closed (the close action, its own buttons, the window manager).
class DialogHideWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns the base result, so the hide event still reaches the dialog; the frame set is only
    // re-enabled while both a hub and a frame set exist.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && TMainForm::Instance() != nullptr) {
            if (TFormFrameSet* frameSet = TMainForm::Instance()->FrameSet())
                frameSet->setEnabled(true);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Full path of the options file in the data folder, read for the time-lapse dialog position and
// the close-on-capture setting.
std::string OptionsIni() {
    return GetDataFolder() + "/options.ini";
}

// Handed to StartLanguageManager; shows the catalogue's XML error text in an error box titled with
// the product name.
void ShowNoLanguageBox() {
    const std::string text = catalogue::ErrorXMLString();
    MessageBoxA(nullptr, text.c_str(), branding::kProductDisplayName, MB_OK | MB_ICONERROR);
}

} // namespace

TMainForm* TMainForm::Instance() {
    return g_instance;
}

TMainForm::TMainForm() {
    setObjectName("MainForm");
    setWindowFlag(Qt::FramelessWindowHint);
    // Set first so code run later in the constructor can already reach the hub through Instance.
    g_instance = this;
    // Each name is registered before the window procedure is attached, so WindowProc compares
    // against registered numbers from its first call. The same name yields the same number in
    // every process, which lets other programs send these messages.
    msgShowDialog_ = hostmsg::Number(hostmsg::kShowDialog);
    msgProgress_ = hostmsg::Number(hostmsg::kProgress);
    msgReload_ = hostmsg::Number(hostmsg::kReloadMainframe);
    msgEnableTwain_ = hostmsg::Number(hostmsg::kEnableTwain);
    msgDisableTwain_ = hostmsg::Number(hostmsg::kDisableTwain);
    msgRequestTwain_ = hostmsg::Number(hostmsg::kRequestTwain);
    msgProcessImage_ = hostmsg::Number(hostmsg::kProcessImageWindow);
    msgCloseApplication_ = hostmsg::Number(hostmsg::kCloseApplication);
    msgCloseAfterCapture_ = hostmsg::Number(hostmsg::kCloseAfterCapture);
    window_.Attach(this, [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return WindowProc(hwnd, msg, wParam, lParam);
    });
    InstallEscapeHook(Handle());
    LoadApplicationIcon();
    StartLanguageManager(ShowNoLanguageBox);
}

TMainForm::~TMainForm() {
    RemoveEscapeHook();
    window_.Destroy();
    // The frame set is held through a raw pointer, so it is deleted here unless ReleaseFrameSet
    // already handed it to deleteLater and cleared the pointer.
    delete frameSet_;
    frameSet_ = nullptr;
    // Cleared only when it still points here, so a later hub's pointer is left alone.
    if (g_instance == this) g_instance = nullptr;
}

namespace {

// The icon built into the program, at the usual sizes.
QIcon BuiltInIcon() {
    // One pixmap per size in kWindowIconSizes, each drawn in code, so QIcon can choose a size for
    // each use.
    QIcon icon;
    for (int size : kWindowIconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawApplicationIcon(size)));
    return icon;
}

} // namespace

void TMainForm::LoadApplicationIcon() {
    // The built-in icon is set first so the application has an icon even when no file is named.
    QApplication::setWindowIcon(BuiltInIcon());
    if (std::strlen(branding::kIconFile) == 0) return;
    // A missing or unreadable icon file leaves the built-in icon.
    QIcon icon(QString::fromStdString(GetDataFolder() + "/" + branding::kIconFile));
    // QIcon reports no sizes for a file it cannot load, which is the test used here.
    if (!icon.availableSizes().isEmpty()) QApplication::setWindowIcon(icon);
}

// Must run before BringUpFrameSet, since BuildNewFrameSet uses loadForm_ and progress_ without
// checking them.
void TMainForm::CreateLoadAndProgressForms() {
    InstallExceptionHook();
    loadForm_ = std::make_unique<TLoadForm>();
    progress_ = std::make_unique<TFrameSetProgressForm>();
}

void TMainForm::BringUpFrameSet() {
    progress_->setWindowTitle(QString::fromStdString(catalogue::ProgressString()));
    // The frame set is built with the splash shown; the dialogs are created and the library loaded
    // before the frame set is shown.
    BuildNewFrameSet(true);
    CreateDialogs();
    LoadImageProcessingLibrary();
    frameSet_->show();
}

void TMainForm::CreateDialogs() {
    // Guard against a second call: dialogs are created once and outlive frame set rebuilds.
    if (about_ != nullptr) return;
    about_ = std::make_unique<TFormAbout>();
    OptionsLinks links;
    // The links are lambdas that read frameSet_ when called, so the options dialog follows each
    // rebuilt frame set and gets null while there is none.
    links.buttonPanel = [this] {
        return frameSet_ != nullptr ? frameSet_->ButtonPanelWindow() : nullptr;
    };
    links.previewShotCamera = [] { return TFormFrameSet::PreviewShotCamera(); };
    links.applicationWindow = [this] { return Handle(); };
    options_ = std::make_unique<TOptions>(std::move(links));
    // A child of the hub: it goes with it, after the frame set.
    SetDialog(hostmsg::kTimeLapseDialog, new TTLCForm(*this));
    chooseCamera_ = std::make_unique<TFormChooseCamera>();
    SetDialog(hostmsg::kAboutDialog, about_.get());
    SetDialog(hostmsg::kOptionsDialog, options_.get());
    SetDialog(hostmsg::kCameraDialog, chooseCamera_.get());
}

void TMainForm::BuildNewFrameSet(bool showSplash) {
    frameSet_ = new TFormFrameSet(*this);
    // Counts every build, the first one and each reload.
    ++frameSetsBuilt_;
    // The splash is shown before Build and taken down after it, so it is up while the frame set
    // builds.
    if (showSplash) {
        loadForm_->show();
    }
    frameSet_->Build();
    if (showSplash) {
        loadForm_->CloseSplash();
    } else {
        // On a reload the splash was never shown; it is only moved away.
        loadForm_->MoveOffScreen();
    }
    // Any progress display left open by the build is closed once it finishes.
    progress_->CloseProgress();
}

void TMainForm::LoadImageProcessingLibrary() {
    HMODULE library = LoadLibraryA("Retouchview.dll");
    // When the library doesn't load, processImage_ keeps its value; a missing export makes
    // GetProcAddress return null. While it is null, ProcessImageWindow does nothing.
    if (library == nullptr) return;
    processImage_ = reinterpret_cast<ProcessImageWithWindowFn>(
        GetProcAddress(library, "ProcessImageWithWindow"));
}

void TMainForm::SetDialog(WPARAM number, QWidget* dialog) {
    // One watcher, made on first use, serves every dialog for the life of the program.
    static DialogHideWatcher watcher;
    // A number already in the map is replaced. A null dialog is stored but not watched, and Dialog
    // then returns null for it, so ShowDialogMessage ignores it.
    dialogs_[number] = dialog;
    if (dialog != nullptr) dialog->installEventFilter(&watcher);
}

QWidget* TMainForm::Dialog(WPARAM number) const {
    const auto it = dialogs_.find(number);
    return it == dialogs_.end() ? nullptr : it->second;
}

bool TMainForm::DialogShowing(WPARAM number) const {
    QWidget* dialog = Dialog(number);
    return dialog != nullptr && dialog->isVisible();
}

void TMainForm::TerminateApplication() {
    terminationRequested_ = true;
    QApplication::quit();
}

LRESULT TMainForm::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The numbers are only known at run time, so they are matched in a chain of comparisons rather
    // than a switch. Handled messages return 0 and anything else goes to the default procedure.
    if (msg == msgShowDialog_) {
        ShowDialogMessage(wParam, lParam);
    } else if (msg == msgProgress_) {
        ProgressMessage(wParam, lParam);
    } else if (msg == msgReload_) {
        ReloadMainframe(wParam);
    } else if (msg == msgEnableTwain_) {
        SetTwainCapture(true, msg);
    } else if (msg == msgDisableTwain_) {
        SetTwainCapture(false, msg);
    } else if (msg == msgRequestTwain_) {
        if (frameSet_ != nullptr) frameSet_->RequestCaptureToTwain();
    } else if (msg == msgProcessImage_) {
        ProcessImageWindow(wParam, lParam);
    } else if (msg == msgCloseApplication_) {
        // The hub is closed first; the event loop is then asked to quit with terminationRequested_
        // set.
        close();
        TerminateApplication();
    } else {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return 0;
}

// Centred over the frame set; a dialog wider or taller than the room left beside the
// frame set is kept inside the screen, so none of its controls is out of reach.
void TMainForm::PlaceDialogOverFrameSet(QWidget* dialog) {
    if (frameSet_ == nullptr) return;
    const QRect frame = frameSet_->frameGeometry();
    // Example: a frame at left 100 and 800 wide with a dialog 300 wide gives left 100 + 250 = 350;
    // half pixels are settled by RoundToNearest.
    int top = RoundToNearest(frame.top() + (frame.height() - dialog->height()) / 2.0);
    int left = RoundToNearest(frame.left() + (frame.width() - dialog->width()) / 2.0);
    if (const QScreen* screen = frameSet_->screen()) {
        const QRect room = screen->availableGeometry();
        // The right edge is clamped first, then the left. A dialog with frame width 310 in a room
        // whose right is 1919 gets left at most 1610. A dialog wider than the room ends with its
        // left edge at room.left().
        left = std::max(std::min(left, room.right() + 1 - dialog->frameGeometry().width()),
                        room.left());
        top = std::max(std::min(top, room.bottom() + 1 - dialog->frameGeometry().height()),
                       room.top());
    }
    dialog->move(left, top);
}

void TMainForm::ShowTimeLapseDialog(QWidget* dialog, LPARAM action) {
    // Placed over the frame set first so that, when the options file holds no saved position,
    // these coordinates become the defaults.
    PlaceDialogOverFrameSet(dialog);
    const std::string options = OptionsIni();
    const int left = platform::ProfileInt(options, "TLCapture", "TLCLeft", dialog->x());
    const int top = platform::ProfileInt(options, "TLCapture", "TLCTop", dialog->y());
    dialog->move(left, top);
    // The frame set is disabled before the dialog shows; the hide watcher turns it back on when
    // the dialog is hidden.
    if (action == hostmsg::kShowDisabling && frameSet_ != nullptr) frameSet_->setEnabled(false);
    dialog->show();
}

// wParam names the dialog and lParam the action; unknown dialogs and unknown actions do nothing.
void TMainForm::ShowDialogMessage(WPARAM number, LPARAM action) {
    QWidget* dialog = Dialog(number);
    if (dialog == nullptr) return;
    const bool known = number == hostmsg::kOptionsDialog || number == hostmsg::kAboutDialog ||
                       number == hostmsg::kTimeLapseDialog || number == hostmsg::kCameraDialog;
    if (!known) return;
    // Closing hides the dialog, and the watcher turns that hide into re-enabling the frame set.
    if (action == hostmsg::kCloseDialog) {
        dialog->close();
        return;
    }
    if (action != hostmsg::kShowDisabling && action != hostmsg::kShowCentred) return;
    if (number == hostmsg::kTimeLapseDialog) {
        ShowTimeLapseDialog(dialog, action);
        return;
    }
    dialog->show();
    PlaceDialogOverFrameSet(dialog);
    if (action == hostmsg::kShowDisabling && frameSet_ != nullptr) frameSet_->setEnabled(false);
}

void TMainForm::ShowProgressForm() {
    if (!progress_->isVisible()) progress_->ShowCentred();
}

// Modes 1 and 4 give the status, value, the catalogue's from-word and maximum, so value 3 and
// maximum 10 read as "<status> 3 <FromName> 10". Any other mode leaves the text as it was.
void TMainForm::UpdateProgressInfo() {
    QProgressBar* bar = progress_->ComProgress();
    const auto counted = [&](const std::string& what) {
        return what + " " + std::to_string(bar->value()) + " " + catalogue::FromName() + " " +
               std::to_string(bar->maximum());
    };
    std::string text;
    switch (progressMode_) {
    case 1:
        text = counted(catalogue::StatusSetParam());
        break;
    case 2:
        text = catalogue::DownloadingProgressMessage();
        break;
    case 3:
        text = catalogue::WriteFileMessage();
        break;
    case 4:
        text = counted(catalogue::StatusGetParam());
        break;
    default:
        return;
    }
    progress_->Info()->setText(QString::fromStdString(text));
}

// lParam picks the operation and wParam carries its number, which only operations 1, 5 and 6 use.
// Operations 7 and 9 switch to a single centred message, and 4 switches back to the info line and
// bar.
void TMainForm::ProgressMessage(WPARAM value, LPARAM operation) {
    QProgressBar* bar = progress_->ComProgress();
    const auto centred = [&](const std::string& text) {
        progress_->CenterLabel()->setText(QString::fromStdString(text));
        progress_->CenterLabel()->show();
        progress_->Info()->hide();
        bar->hide();
        ShowProgressForm();
        progress_->repaint();
        progress_->raise();
    };
    switch (operation) {
    case 1:
        bar->setMaximum(static_cast<int>(value));
        break;
    case 2:
        // Each step adds one; QProgressBar ignores values outside its range, so steps past the
        // maximum leave the bar full.
        bar->setValue(bar->value() + 1);
        UpdateProgressInfo();
        progress_->repaint();
        break;
    case 3:
        progress_->CloseProgress();
        break;
    case 4:
        // In mode 1 with cameraIgnored_ set, the bar view is not shown at all.
        if (progressMode_ == 1 && cameraIgnored_) break;
        progress_->CenterLabel()->hide();
        progress_->Info()->show();
        bar->show();
        ShowProgressForm();
        progress_->raise();
        break;
    case 5:
        bar->setValue(static_cast<int>(value));
        UpdateProgressInfo();
        progress_->repaint();
        progress_->raise();
        break;
    case 6:
        // The mode only changes the text UpdateProgressInfo writes from the next update on.
        progressMode_ = static_cast<int>(value);
        break;
    case 7:
        centred(catalogue::LoadReleaseMessage());
        break;
    case 8:
        ShowProgressForm();
        progress_->raise();
        break;
    case 9:
        centred(catalogue::ProcessImageMes());
        break;
    case 10:
        // Unlike 7 and 9, this leaves the info line and bar as they are.
        progress_->CenterLabel()->setText(QString::fromStdString(catalogue::InitCameraMessage()));
        ShowProgressForm();
        progress_->repaint();
        break;
    default:
        break;
    }
}

void TMainForm::SetTwainCapture(bool enabled, UINT msg) {
    if (frameSet_ == nullptr) return;
    // The same message number is then posted on to the button panel without waiting, so the panel
    // receives the same change.
    frameSet_->SetCaptureToTwainEnabled(enabled);
    if (frameSet_->ButtonPanelWindow() != nullptr)
        PostMessageA(frameSet_->ButtonPanelWindow(), msg, 0, 0);
}

void TMainForm::ProcessImageWindow(WPARAM pathAddress, LPARAM argument) {
    // pathAddress is read as the address of a NUL-terminated path in this process.
    if (processImage_ == nullptr || pathAddress == 0 || frameSet_ == nullptr) return;
    // The text belongs to the sender; keep our own copy before anything else runs.
    const std::string path(reinterpret_cast<const char*>(pathAddress));
    const bool closeOnCapture =
        platform::ProfileInt(OptionsIni(), "Main", "CloseOnCapture", 1) != 0;
    const int result = processImage_(path.c_str(), frameSet_->Handle(), argument);
    if (frameSet_->ButtonPanelWindow() != nullptr)
        SendMessageA(frameSet_->ButtonPanelWindow(), msgProcessImage_, static_cast<WPARAM>(result),
                     0);
    // When the result is not 2 and close-on-capture is off, the frame set is sent its own
    // registered message with 1 and 1.
    if (result != 2 && !closeOnCapture)
        SendMessageA(frameSet_->Handle(), hostmsg::Number(hostmsg::kFormFrameSet), 1, 1);
}

void TMainForm::ReloadMainframe(WPARAM which) {
    // 0 tears the frame set down, and 1 builds a fresh one with the reloaded language and no
    // splash; any other value is ignored.
    if (which == 0) {
        ReleaseFrameSet();
    } else if (which == 1) {
        ReloadLanguageFile();
        PublishXMLPointer();
        BuildNewFrameSet(false);
        frameSet_->show();
    }
}

void TMainForm::ReleaseFrameSet() {
    if (frameSet_ == nullptr) return;
    frameSet_->hide();
    // Destroyed after the current message; its handle's WM_NCDESTROY continues a restart.
    frameSet_->deleteLater();
    // Cleared at once so handlers that check frameSet_ treat the frame set as gone while it waits
    // for deletion.
    frameSet_ = nullptr;
}
