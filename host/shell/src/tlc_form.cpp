/*
 * A dialog that drives a TlcSeries. It has two number fields (shots and delay) with arrow pairs,
 * labels showing the series' view, a note box, and two buttons whose meaning follows the series'
 * mode. Button handlers call series operations; StartSeries creates the TTLCThread worker and
 * starts the series' timer. The timer and the worker report through the series' change callback,
 * which queues Refresh onto the GUI thread, while camera progress arrives as a registered window
 * message handled in WindowProc. The field values and the window position are kept in options.ini
 * in the data folder, and the frame set is told when the camera was offline or must restart its
 * driver.
 */
#include "shell/tlc_form.h"

#include "shell/data_folder.h"
#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"

#include "settings/catalogue.h"

#include "platform/module.h"
#include "platform/profile.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>

namespace {

// Both strings are registered as window messages; the same string gives the same id in every
// process.
constexpr const char* kSetTlcHandle = "Set TLC Handle";
constexpr const char* kTransform = "Transform message";
// The section in options.ini holding Delay, Shots, TLCLeft and TLCTop.
constexpr const char* kSection = "TLCapture";
// Nine digits always fit the counters.
constexpr int kMaxDigits = 9;
// The largest value with kMaxDigits digits.
constexpr int kMaxValue = 999999999;

// A field's number; empty, unreadable or below 1 counts as 1.
int ValueOrOne(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole string must parse: "07" gives 7, while "", "12a", "0" and "-5" give 1. Text too
    // large for int sets an error and also gives 1.
    if (error != std::errc() || end != text.data() + text.size() || value < 1) return 1;
    return std::min(value, kMaxValue);
}

std::string Item(const std::vector<std::string>& list, int index) {
    // An index outside the list gives empty text, so a short catalogue list leaves a blank
    // caption.
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : std::string();
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Buttons: the catalogue's Start, Pause, Cancel, Stop, Continue.
enum ButtonText { kStart = 0, kPause = 1, kCancel = 2, kStop = 3, kContinue = 4 };

std::string NoteText(TlcNote note) {
    switch (note) {
    case TlcNote::TimeWarning:
        return catalogue::TLCWarningTimeString();
    case TlcNote::CameraWarning:
        return catalogue::TLCWarningCameraString();
    case TlcNote::PauseWarning:
        return catalogue::TLCWarningPauseString();
    case TlcNote::StopWarning:
        return catalogue::TLCWarningStopString();
    case TlcNote::None:
        break;
    }
    return {};
}

QString ValueText(const std::optional<int>& value) {
    // An unset value shows as "--".
    return value ? QString::number(*value) : QStringLiteral("--");
}

} // namespace

// The arrow pair beside a number field: up adds one, down takes one away down to 1.
class TUpDown : public QWidget {
public:
    TUpDown(QLineEdit* field, const char* name, QWidget* parent) : QWidget(parent), field_(field) {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const bool up : {true, false}) {
            auto* arrow = new QToolButton(this);
            arrow->setObjectName(up ? "Up" : "Down");
            arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
            arrow->setAutoRepeat(true);
            layout->addWidget(arrow);
            // Auto-repeat lets a held arrow keep stepping.
            connect(arrow, &QToolButton::clicked, this, [this, up] { up ? Up() : Down(); });
        }
    }
    // An empty field reads as 0, so Up turns it into 1; at kMaxValue, Set keeps it there.
    void Up() { Set(Value() + 1); }
    void Down() {
        // Down from 1 or from an empty field changes nothing.
        if (Value() > 1) Set(Value() - 1);
    }

private:
    int Value() const {
        const std::string text = field_->text().toStdString();
        return text.empty() ? 0 : ValueOrOne(text);
    }
    void Set(int value) { field_->setText(QString::number(std::min(value, kMaxValue))); }

    QLineEdit* field_;
};

// A separate top-most window owned by the main form, with a title bar and a close button only.
TTLCForm::TTLCForm(TMainForm& hub, TlcClock& clock)
    : QWidget(&hub, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint),
      hub_(hub), clock_(clock), optionsFile_(GetDataFolder() + "/options.ini") {
    setObjectName("TLCForm");
    // The series exists before FormCreate, which resets it; its change callback only queues a
    // Refresh.
    series_ = std::make_unique<TlcSeries>(clock_, [this] { RefreshLater(); });
    CreateControls();
    // Routes the window's messages through WindowProc, so the registered progress message reaches
    // the series.
    window_.Attach(this, [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return WindowProc(hwnd, msg, wParam, lParam);
    });
    FormCreate();
}

TTLCForm::~TTLCForm() {
    // The worker ends first and the timer after it. The library is freed last because
    // cameraIsOnline_ points into it.
    worker_.reset();
    series_->StopTimer();
    window_.Destroy();
    if (knobs2_ != nullptr) FreeLibrary(knobs2_);
}

void TTLCForm::CreateControls() {
    const auto field = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaxLength(kMaxDigits);
        // Digits only and at most nine, so every accepted text fits an int.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        // The filter resets an empty or zero field to 1 when focus leaves.
        edit->installEventFilter(this);
        return edit;
    };
    const auto label = [this](const char* name) {
        auto* text = new QLabel(this);
        text->setObjectName(name);
        return text;
    };
    shotsEdit_ = field("ShotsEdit");
    delayEdit_ = field("DelayEdit");
    upDown1_ = new TUpDown(shotsEdit_, "UpDown1", this);
    upDown2_ = new TUpDown(delayEdit_, "UpDown2", this);
    // Label1 to Label6: the first two caption the fields, the other four caption the value labels.
    for (int i = 0; i < 6; ++i)
        captions_[i] = label(("Label" + std::to_string(i + 1)).c_str());
    shotsLabel_ = label("ShotsLabel");
    nextTimeLabel_ = label("NextTimeLabel");
    shotsRemLabel_ = label("ShotsRemLabel");
    statusLabel_ = label("StatusLabel");
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    memo_->setFixedHeight(60);
    button1_ = new QPushButton(this);
    button1_->setObjectName("Button1");
    button2_ = new QPushButton(this);
    button2_->setObjectName("Button2");
    for (QPushButton* button : {button1_, button2_})
        button->installEventFilter(this);
    connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });

    // Rows 0 and 1 hold a field with its arrows; rows 2 to 5 hold a caption and a value label
    // spanning two columns.
    auto* grid = new QGridLayout;
    grid->addWidget(captions_[0], 0, 0);
    grid->addWidget(shotsEdit_, 0, 1);
    grid->addWidget(upDown1_, 0, 2);
    grid->addWidget(captions_[1], 1, 0);
    grid->addWidget(delayEdit_, 1, 1);
    grid->addWidget(upDown2_, 1, 2);
    QLabel* values[] = {shotsLabel_, nextTimeLabel_, shotsRemLabel_, statusLabel_};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(captions_[i + 2], i + 2, 0);
        grid->addWidget(values[i], i + 2, 1, 1, 2);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(memo_);
    layout->addLayout(buttons);
}

void TTLCForm::FormCreate() {
    setWindowTitle(Q(catalogue::TLCWindowName()));
    const std::vector<std::string> captions = catalogue::TLCStrings();
    for (int i = 0; i < 6; ++i)
        captions_[i]->setText(Q(Item(captions, i)));
    const auto stored = [this](const char* key) {
        return QString::number(
            ValueOrOne(std::to_string(platform::ProfileInt(optionsFile_, kSection, key, 1))));
    };
    delayEdit_->setText(stored("Delay"));
    shotsEdit_->setText(stored("Shots"));
    // Values are blanked, the mode becomes idle and no timer runs.
    series_->ResetForShow();
    series_->EnterIdle();
    msgSetTlcHandle_ = RegisterWindowMessageA(kSetTlcHandle);
    msgTransform_ = RegisterWindowMessageA(kTransform);
    // If the library or its export is missing, cameraIsOnline_ stays null and CameraIsOnline
    // reports false.
    knobs2_ = LoadLibraryA("knobs2.dll");
    if (knobs2_ != nullptr)
        cameraIsOnline_ =
            reinterpret_cast<PluginCameraIsOnlineFn>(GetProcAddress(knobs2_, "CameraIsOnline"));
    Refresh();
}

bool TTLCForm::CameraIsOnline() const {
    return cameraIsOnline_ != nullptr && cameraIsOnline_() != 0;
}

// ---- Showing what the series is at ---------------------------------------------------------

void TTLCForm::Refresh() {
    const TlcView view = series_->View();
    const std::vector<std::string> buttons = catalogue::TLCButtonsStrings();
    const bool idle = view.mode == TlcMode::Idle;
    // Start when idle, Continue when paused, Pause while running. The second button reads Cancel
    // when idle and Stop otherwise.
    button1_->setText(Q(Item(buttons, idle                           ? kStart
                                      : view.mode == TlcMode::Paused ? kContinue
                                                                     : kPause)));
    button2_->setText(Q(Item(buttons, idle ? kCancel : kStop)));
    for (QWidget* input :
         std::initializer_list<QWidget*>{shotsEdit_, delayEdit_, upDown1_, upDown2_})
        input->setEnabled(idle);
    // The status is an index into the catalogue's list; an index past its end leaves the label
    // blank.
    statusLabel_->setText(Q(Item(catalogue::TLCStatusStrings(), view.status)));
    const QString note = Q(NoteText(view.note));
    // Comparing first avoids rewriting the box, and resetting its cursor, on every refresh.
    if (memo_->toPlainText() != note) memo_->setPlainText(note);
    shotsLabel_->setText(ValueText(view.shotsDone));
    nextTimeLabel_->setText(ValueText(view.nextTime));
    shotsRemLabel_->setText(ValueText(view.shotsRemaining));
}

// From the timer's thread or the worker: the controls change on the GUI thread.
void TTLCForm::RefreshLater() {
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
}

// ---- Show, close, input ----------------------------------------------------------------------

void TTLCForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back from minimized is no new showing: a running series keeps its state.
    if (event->spontaneous()) return;
    // Remembered for closeEvent, which tells the frame set if the camera was offline.
    cameraOnline_ = CameraIsOnline();
    // Only a real new showing blanks the values and the note.
    series_->ResetForShow();
    Refresh();
}

void TTLCForm::closeEvent(QCloseEvent* event) {
    // Closing while a series runs stops it the way the second button does. Because CloseAllowed is
    // false, Button2Click takes a stop path and does not close again.
    if (!series_->CloseAllowed()) Button2Click();
    SavePosition();
    // The parsed values are saved, so an empty field is stored as 1.
    platform::WriteProfileString(optionsFile_, kSection, "Delay",
                                 std::to_string(FieldValue(delayEdit_)));
    platform::WriteProfileString(optionsFile_, kSection, "Shots",
                                 std::to_string(FieldValue(shotsEdit_)));
    if (TFormFrameSet* frameSet = hub_.FrameSet()) frameSet->setEnabled(true);
    // With the camera offline at showing, or after a failed resume, the frame set is posted
    // kCameraGoingToShutdown.
    if (!cameraOnline_ && hub_.FrameSet() != nullptr)
        PostMessageA(hub_.FrameSet()->Handle(),
                     RegisterWindowMessageA(hostmsg::kCameraGoingToShutdown), 0, 0);
    event->accept();
}

void TTLCForm::SavePosition() {
    platform::WriteProfileString(optionsFile_, kSection, "TLCLeft", std::to_string(x()));
    platform::WriteProfileString(optionsFile_, kSection, "TLCTop", std::to_string(y()));
}

int TTLCForm::FieldValue(QLineEdit* field) {
    return ValueOrOne(field->text().toStdString());
}

bool TTLCForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == shotsEdit_ || watched == delayEdit_) && event->type() == QEvent::FocusOut) {
        auto* field = static_cast<QLineEdit*>(watched);
        // Example: "0" or "000" reads as 0 and becomes "1"; the validator already keeps out signs.
        if (field->text().isEmpty() || field->text().toLongLong() < 1) field->setText("1");
    }
    // While the camera works on a picture the buttons act as soon as they are pressed.
    if ((watched == button1_ || watched == button2_) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && series_->BusyUI()) {
        watched == button1_ ? Button1Click() : Button2Click();
        // The press is consumed, so the button never goes down and no second click follows on
        // release.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Buttons -----------------------------------------------------------------------------

void TTLCForm::Button1Click() {
    // Starts when allowed, continues when paused and pauses otherwise; each branch ends in a
    // refresh.
    if (series_->StartAllowed()) {
        series_->PrepareStart();
        SavePosition();
        StartSeries();
    } else if (series_->Paused()) {
        series_->Continue();
    } else {
        series_->EnterPaused();
    }
    Refresh();
}

void TTLCForm::Button2Click() {
    // Idle: close. Paused: end at once together with the worker. Waiting for the camera: end at
    // once. Running: queue a stop that the worker carries out once the camera is free.
    if (series_->CloseAllowed()) {
        close();
        return;
    }
    if (series_->Paused()) {
        series_->StopWhilePaused();
        EndWorker();
    } else if (series_->TakeWaitingForCamera()) {
        // No worker yet to hand the stop to: the series ends here.
        series_->StopWhilePaused();
    } else {
        series_->StopWhileRunning();
    }
    Refresh();
}

void TTLCForm::StartSeries() {
    // A worker of the series before, still finishing, ends first.
    EndWorker();
    // The fields are read at start: an empty shots field runs one shot.
    series_->EnterRunning(FieldValue(shotsEdit_), FieldValue(delayEdit_));
    if (!CameraIsOnline()) {
        series_->WaitForCamera();
        Refresh();
        // The frame set restarts its driver; it later resumes the series through TakeResumeRequest
        // and ResumeSeries.
        if (TFormFrameSet* frameSet = hub_.FrameSet()) frameSet->RestartDriver();
        return;
    }
    // The first release is queued now, so the first shot comes at start rather than after one
    // delay.
    series_->BeginRequests();
    // The worker's end callback is queued, so the worker is destroyed on the GUI thread and never
    // from inside itself.
    worker_ = std::make_unique<TTLCThread>(*series_, clock_, optionsFile_, [this] {
        QMetaObject::invokeMethod(
            this, [this] { EndWorker(); }, Qt::QueuedConnection);
    });
    if (TFormFrameSet* frameSet = hub_.FrameSet())
        if (frameSet->ButtonPanelWindow() != nullptr)
            SendMessageA(frameSet->ButtonPanelWindow(), msgSetTlcHandle_,
                         reinterpret_cast<WPARAM>(Handle()), 0);
    worker_->Run();
    series_->StartTimer();
    Refresh();
}

void TTLCForm::EndWorker() {
    worker_.reset();
}

// ---- The frame set's side ----------------------------------------------------------------

void TTLCForm::EnterIdleFromOutside(TlcNote note, bool cameraGone) {
    // With cameraGone, the series' busy flags are cleared, so a queued stop no longer waits for a
    // picture that will not come.
    series_->EndFromOutside(note, cameraGone);
    EndWorker();
    Refresh();
}

void TTLCForm::EnterIdleWithCameraWarning() {
    EnterIdleFromOutside(TlcNote::CameraWarning, true);
}

bool TTLCForm::TakeResumeRequest() {
    // Read and clear: true only once for each wait for the camera.
    return series_->TakeWaitingForCamera();
}

void TTLCForm::ResumeSeries() {
    // Still no camera after the restart: say so instead of restarting again and again.
    if (!CameraIsOnline()) {
        // Kept for closeEvent, which then tells the frame set the camera is down.
        cameraOnline_ = false;
        EnterIdleWithCameraWarning();
        return;
    }
    cameraOnline_ = true;
    StartSeries();
}

// ---- Messages ----------------------------------------------------------------------------

LRESULT TTLCForm::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The msg != 0 test keeps message 0 from matching while msgTransform_ is unset or failed to
    // register. wParam carries the event code, and visibility is passed so a hidden dialog counts
    // no shots.
    if (msg != 0 && msg == msgTransform_) {
        series_->ProgressEvent(static_cast<int>(wParam), isVisible());
        Refresh();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
