/*
 * Runs the button panel's captures. A capture is started by a button, a host command or the
 * camera's release button; the driver is asked to shoot into a staging file, and its registered
 * messages then report progress and the received file. At most one capture, held in job_, runs at
 * a time. The received file is checked, stored under a numbered or chosen name, shown as a
 * thumbnail, optionally handed to the scanning program and, depending on the options, sent to the
 * host's image processing window. A watchdog gives up on a capture whose camera goes offline or
 * stays silent, and a late file from such a capture is deleted.
 */
#include "knobs_panel.h"

#include "picture_store.h"

#include "plugins/face_finder.h"
#include "plugins/rasterkit_picture.h"
#include "scanlet/handoff.h"
#include "shell/data_folder.h"
#include "shell/host_messages.h"

#include "platform/profile.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace knobs2 {
namespace {

// Driver messages and the time-lapse messages (the host's are in host_messages.h).
constexpr const char* kFileReceived = "Camera Event File Received";
constexpr const char* kProgressStatus = "Camera Event Progress Status";
constexpr const char* kReleaseButton = "Camera release button pressed";
// Only acknowledged, with nothing done.
constexpr const char* kAngleChanged = "AndleChanged";
// Its wParam becomes the window that receives time-lapse progress events.
constexpr const char* kSetTlcHandle = "Set TLC Handle";
// Posted to the time-lapse window with a TimeLapseEvent in wParam.
constexpr const char* kTransform = "Transform message";

// The host's menu item "Capture to File" in "Enamble Menu Release".
constexpr WPARAM kCaptureToFileItem = 2;
// Progress events of a time-lapse picture.
enum TimeLapseEvent : WPARAM { kShooting = 0, kDownloading = 1, kPictureDone = 3, kSaving = 4 };

// The driver takes a prefix of at most this many characters.
constexpr std::size_t kMaxPrefix = 259;
// Thumbnails fit this box; pictures are looked at in the other.
constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;
// How often a running capture is checked, and how long the driver may stay silent.
constexpr int kWatchdogMs = 500;
// With checks every 500 ms, a silent capture fails between 60 and 60.5 seconds after its start or
// its last progress report.
constexpr qint64 kSilenceBoundMs = 60000;

// Set from outside through SetSaveNameAsker; while empty, StorePicture shows the Qt save dialog.
SaveNameAsker& Asker() {
    static SaveNameAsker asker;
    return asker;
}

// The name the driver gives picture n: prefix, six digits at least, ".jpg".
std::string DriverPictureName(const std::string& prefix, long number) {
    char digits[32];
    // Example: prefix "shot" and 42 give "shot000042.jpg"; 1234567 keeps all seven digits.
    std::snprintf(digits, sizeof digits, "%06ld", number);
    return prefix + digits + ".jpg";
}

std::string FileNameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// The picture is decoded once at live-view size: for its thumbnail and to look for a face.
QSize ViewSize(const std::string& path) {
    // When the header gives no size, the picture is treated as 4:3.
    QSize size = plugins::JpegSize(path).value_or(QSize(kViewWidth, kViewHeight));
    size.scale(kViewWidth, kViewHeight, Qt::KeepAspectRatio);
    // A very wide picture can scale to a height of 0 (10000 x 1 becomes 320 x 0); DecodePicture
    // rejects empty sizes, so this gives 320 x 1.
    return size.expandedTo({1, 1});
}

std::string DefaultAsk(QWidget* parent, const std::string& proposed) {
    // Cancelling returns an empty string, which StorePicture takes as "do not store"; the
    // overwrite prompt is turned off.
    return QFileDialog::getSaveFileName(parent, "Save picture", QString::fromStdString(proposed),
                                        "JPEG pictures (*.jpg)", nullptr,
                                        QFileDialog::DontConfirmOverwrite)
        .toStdString();
}

} // namespace

void SetSaveNameAsker(SaveNameAsker asker) {
    Asker() = std::move(asker);
}

TKnobsPanel::TKnobsPanel(HWND panel, const std::string& settingsPath)
    : PanelWindow(panel), driver_(plugins::BindDriver()),
      dataFolder_(plugins::FolderOf(settingsPath)), optionsFile_(dataFolder_ + "options.ini") {
    BuildControls();
    watchdog_.setInterval(kWatchdogMs);
    // The timer runs only while a capture is in progress: StartCapture starts it and EndCapture
    // stops it.
    QObject::connect(&watchdog_, &QTimer::timeout, this, [this] { CheckCapture(); });
}

TKnobsPanel::~TKnobsPanel() = default;

void TKnobsPanel::BuildControls() {
    setObjectName("TKnobsPanel");
    capture_ = new QPushButton("Capture", this);
    capture_->setObjectName("CaptureButton");
    capture_->setToolTip("Take a picture into a file (F5)");
    twain_ = new QPushButton("Capture to TWAIN", this);
    twain_->setObjectName("TwainButton");
    twain_->setVisible(false);
    settings_ = new QPushButton("Settings", this);
    settings_->setObjectName("SettingsButton");
    settings_->setToolTip("Show or hide the camera settings");
    thumbnail_ = new QLabel(this);
    thumbnail_->setObjectName("Thumbnail");
    thumbnail_->setFixedSize(kThumbWidth, kThumbHeight);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->setFrameShape(QFrame::StyledPanel);
    fileName_ = new QLabel(this);
    fileName_->setObjectName("FileNameLabel");
    status_ = new QLabel("Ready", this);
    status_->setObjectName("StatusLabel");
    status_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(capture_);
    layout->addWidget(twain_);
    layout->addWidget(settings_);
    layout->addWidget(thumbnail_, 0, Qt::AlignHCenter);
    layout->addWidget(fileName_);
    layout->addWidget(status_);
    layout->addStretch(1);

    // The buttons go through Invoke, so they follow the same path as the host's commands.
    QObject::connect(capture_, &QPushButton::clicked, this, [this] { Invoke("RELEASEFILE"); });
    QObject::connect(twain_, &QPushButton::clicked, this, [this] { Invoke("RELEASETWAIN"); });
    QObject::connect(settings_, &QPushButton::clicked, this, [this] { Invoke("HIDESETTINGS"); });
}

void TKnobsPanel::Invoke(const std::string& command) {
    if (command == "RELEASEFILE") {
        StartCapture(Capture::File);
    } else if (command == "RELEASETWAIN") {
        StartCapture(Capture::Twain);
    } else if (command == "TLCRELEASE") {
        StartCapture(Capture::TimeLapse);
    } else if (command == "HIDESETTINGS") {
        // The host saves its state with every change; toggle what it has now.
        const bool hidden = platform::ProfileInt(optionsFile_, "Main", "SettingsHidden", 1) != 0;
        SendToHost(hostmsg::kHideBottomFrame, hidden ? 0 : 1, 0);
    }
}

bool TKnobsPanel::CameraOnline() const {
    return driver_.CameraIsOnline != nullptr && driver_.CameraIsOnline() != 0;
}

void TKnobsPanel::StartCapture(Capture kind) {
    // Only time-lapse captures carry the window, so a refused time-lapse picture still sends its
    // done event and the time-lapse side is not left waiting.
    const HWND timeLapse = kind == Capture::TimeLapse ? timeLapseWindow_ : nullptr;
    const auto refuse = [&](const std::string& why) {
        Status("Capture failed: " + why);
        if (timeLapse != nullptr) TimeLapseEvent(timeLapse, kPictureDone);
    };
    if (job_) return refuse("a picture is still being taken");
    if (disabled_) return refuse("the camera controls are disabled");
    if (driver_.CameraRelease == nullptr) return refuse("no camera driver");

    const SaveOptions options = ReadSaveOptions(optionsFile_, GetDefaultPictureFolder());
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    // The local date is passed on to PictureFolder.
    localtime_r(&now, &date);
    Job job;
    job.kind = kind;
    job.timeLapse = timeLapse;
    job.pictureFolder = PictureFolder(options, date);
    job.staging = StagingPrefix(job.pictureFolder);
    std::error_code ec;
    fs::create_directories(job.pictureFolder, ec);
    if (ec) return refuse("cannot make " + job.pictureFolder + ": " + ec.message());
    // A panel closed during a capture (a driver restart, the program's end) leaves the
    // picture the driver delivered after it under its staging name; this panel's own
    // given-up captures are cleared as their files arrive.
    if (sweptFolders_.insert(job.pictureFolder).second) RemoveStagingLeftovers(job.pictureFolder);
    if (job.staging.size() > kMaxPrefix) return refuse("the picture folder's path is too long");
    // Silence is counted from the start, so a driver that never reports progress also runs into
    // the bound.
    job.quiet.start();
    // job_ must exist before the release: progress and file messages are ignored, or their file
    // deleted, while there is no job.
    job_ = std::move(job);

    if (timeLapse != nullptr) TimeLapseEvent(timeLapse, kShooting);
    capture_->setEnabled(false);
    // One picture at a time: the host's Capture to File waits as well.
    SendToHost(hostmsg::kEnableMenuRelease, kCaptureToFileItem, 0);
    Status("Taking picture...");
    HostProgress(plugins::kProgressMode, plugins::kModeDownloading);
    HostProgress(plugins::kProgressMaximum, 100);
    HostProgress(plugins::kProgressTakingPicture);
    watchdog_.start();
    // A failed release goes through FailCapture, so a file the driver still delivers later is
    // treated as given up and deleted.
    if (driver_.CameraRelease(job_->staging.c_str(), Handle()) != 1)
        FailCapture("the camera driver did not start the capture");
}

void TKnobsPanel::OnProgress(int percent) {
    // Once the full image reached 100%, further progress messages belong to the thumbnail's
    // transfer and do not touch the job.
    if (!job_ || job_->fullImageDone) return; // the thumbnail's transfer follows
    job_->quiet.restart();
    // percent stays 0 only until the first report, because max(1, percent) stores at least 1;
    // reports of 0, 0 and 30 therefore send one kDownloading and show the bar once.
    if (job_->percent == 0) {
        if (job_->timeLapse != nullptr) TimeLapseEvent(job_->timeLapse, kDownloading);
        HostProgress(plugins::kProgressShowBar);
    }
    job_->percent = std::max(1, percent);
    HostProgress(plugins::kProgressPosition, static_cast<WPARAM>(percent));
    Status("Downloading " + std::to_string(percent) + "%");
    if (percent >= 100) job_->fullImageDone = true;
}

void TKnobsPanel::OnFileReceived(long number) {
    if (!job_) {
        // A capture given up on finished after all: its file is not wanted.
        if (!abandonedStaging_.empty()) fs::remove(DriverPictureName(abandonedStaging_, number));
        return;
    }
    const std::string staged = DriverPictureName(job_->staging, number);
    // The file itself tells: a driver may leave out the last progress step (the Olympus
    // build never reports the block that completes a picture).
    if (!CompleteJpeg(staged)) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        // FailCapture records this job's prefix as abandoned, so a second delivery is removed as
        // well.
        return FailCapture("the picture did not arrive complete");
    }
    if (job_->timeLapse != nullptr) TimeLapseEvent(job_->timeLapse, kSaving);
    std::string stored, why;
    if (!StorePicture(staged, &stored, &why)) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return FailCapture(why);
    }
    // The kind is taken before EndCapture resets job_.
    const Capture kind = job_->kind;
    // Ended before the thumbnail and face search, so the progress window closes and the controls
    // come back at once.
    EndCapture();
    // The scanning program waits for the picture: it goes first.
    const std::string handed = kind == Capture::Twain ? HandToDataSource(stored) : "";
    AfterStored(stored);
    // The hand-off's outcome replaces the "Saved" status set by AfterStored.
    if (!handed.empty()) Status(handed);
}

std::string TKnobsPanel::HandToDataSource(const std::string& path) {
    std::string why;
    if (!scanlet::HandOffPicture(path, &why)) return "Capture to TWAIN failed: " + why;
    return "Handed " + FileNameOf(path) + " to the scanning program";
}

bool TKnobsPanel::StorePicture(const std::string& staged, std::string* stored, std::string* why) {
    const SaveOptions options = ReadSaveOptions(optionsFile_, GetDefaultPictureFolder());
    const std::string& folder = job_->pictureFolder;
    // With asking turned on, the chosen name is used as given and the stored file number is not
    // advanced.
    if (options.askSaveFile) {
        const std::string proposed = PictureName(folder, options.prefix, options.fileNumber);
        // An asker set from outside replaces the dialog.
        const std::string chosen = Asker() ? Asker()(proposed) : DefaultAsk(this, proposed);
        if (chosen.empty()) {
            *why = "not stored";
            return false;
        }
        *stored = chosen;
        return StoreAs(staged, chosen, why);
    }
    const auto picture = StoreNumbered(staged, folder, options.prefix, options.fileNumber, why);
    if (!picture) return false;
    // Example: a picture stored as number 41 leaves 42 for the next capture.
    WriteFileNumber(optionsFile_, picture->number + 1);
    *stored = picture->path;
    return true;
}

void TKnobsPanel::CheckCapture() {
    // The timer stops itself when it finds no job.
    if (!job_) return watchdog_.stop();
    // An offline camera fails the capture at the next check, without waiting for the silence
    // bound.
    if (!CameraOnline()) return FailCapture("the camera does not answer");
    if (job_->quiet.elapsed() > kSilenceBoundMs) FailCapture("no picture came from the camera");
}

void TKnobsPanel::FailCapture(const std::string& why) {
    // Remembered so that OnFileReceived deletes a file that still arrives for this prefix.
    if (job_) abandonedStaging_ = job_->staging;
    Status("Capture failed: " + why);
    EndCapture();
}

void TKnobsPanel::EndCapture() {
    // Without a job this does nothing, so ending twice has no effect.
    if (!job_) return;
    const HWND timeLapse = job_->timeLapse;
    job_.reset();
    watchdog_.stop();
    HostProgress(plugins::kProgressClose);
    // Controls disabled by the host stay disabled, and the host's menu item is left alone.
    capture_->setEnabled(!disabled_);
    if (!disabled_) SendToHost(hostmsg::kEnableMenuRelease, kCaptureToFileItem, 1);
    if (timeLapse != nullptr) TimeLapseEvent(timeLapse, kPictureDone);
}

void TKnobsPanel::AfterStored(const std::string& path) {
    // A failed decode gives no picture: the thumbnail shows "no preview", and for the window
    // decision it counts as having no face.
    const auto picture = plugins::DecodePicture(path, ViewSize(path));
    ShowThumbnail(picture);
    fileName_->setText(QString::fromStdString(FileNameOf(path)));
    Status("Saved " + path);
    // Set by frame parameter 8.
    if (!imageProcessing_) return;
    const auto option = [this](const char* key, int fallback) {
        return platform::ProfileInt(optionsFile_, "idPhoto", key, fallback) != 0;
    };
    // "Never" wins over the other two options.
    if (option("ShowPWNever", 0)) return;
    // "Show if necessary": the picture needs the window when no face was found in it.
    const bool needed = option("ShowPWAlways", 0) ||
                        (option("ShowPWNOFace", 1) && !(picture && plugins::FindFace(*picture)));
    // The string pointer is valid here because SendMessageA waits for the host to handle the
    // message.
    if (needed) SendToHost(hostmsg::kProcessImageWindow, reinterpret_cast<WPARAM>(path.c_str()), 0);
}

void TKnobsPanel::ShowThumbnail(const std::optional<QImage>& picture) {
    if (picture)
        thumbnail_->setPixmap(QPixmap::fromImage(picture->scaled(
            kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    else
        thumbnail_->setText("no preview");
}

std::uint8_t TKnobsPanel::DriverParameter(const char* name, std::intptr_t value) {
    return driver_.SetApplicationParameter != nullptr ? driver_.SetApplicationParameter(name, value)
                                                      : 0;
}

void TKnobsPanel::SetFrameParameter(WPARAM number, LPARAM value) {
    // Indexed by the frame parameter number; null entries are not forwarded under any name.
    static constexpr const char* kDriverNames[] = {
        nullptr,       "FrameChecked", "FaceX", "FaceY",   "FaceW",
        "FaceH",       nullptr,        nullptr, "idPhoto", "Zoom",
        "VO",          "HO",           "ARX",   "ARY",     "PreviewOrienataion",
        "PreviewType", "Frames"};
    // 6 and 17 each set one half of AutoFaceDetect, which is on only when both are set; 8 is
    // stored and also forwarded as "idPhoto"; 18 is only stored.
    switch (number) {
    case 6:
        autoFaceDetection_ = value != 0;
        DriverParameter("AutoFaceDetect", autoFaceDetection_ && faceOnPreview_);
        return;
    case 7:
        return EndOfLoadSequence();
    case 8:
        imageProcessing_ = value != 0;
        break;
    case 17:
        faceOnPreview_ = value != 0;
        DriverParameter("AutoFaceDetect", autoFaceDetection_ && faceOnPreview_);
        return;
    case 18:
        cameraIndex_ = static_cast<int>(value);
        return;
    default:
        break;
    }
    // The table has entries 0 to 16, so numbers above 16 other than 17 and 18 are ignored.
    if (number < std::size(kDriverNames) && kDriverNames[number] != nullptr)
        DriverParameter(kDriverNames[number], value);
}

void TKnobsPanel::EndOfLoadSequence() {
    std::string folder = dataFolder_;
    // Drops FolderOf's trailing separator: "C:\\data\\" gives "C:\\data".
    if (folder.size() > 1) folder.pop_back();
    DriverParameter("OptionsFile", reinterpret_cast<std::intptr_t>(optionsFile_.c_str()));
    DriverParameter("AutoFaceFile", reinterpret_cast<std::intptr_t>(folder.c_str()));
    DriverParameter("ButtonsHandle", reinterpret_cast<std::intptr_t>(Handle()));
    // The Canon viewfinder only runs once asked for.
    if (driver_.CameraStartPreview != nullptr) driver_.CameraStartPreview();
    Status(CameraOnline() ? "Ready" : "No camera");
}

void TKnobsPanel::PreviewCommand(LPARAM command) {
    // 3 refreshes the camera, 1 and 2 start the preview, and other values are ignored.
    if (command == 3) {
        if (driver_.CameraUpdate != nullptr) driver_.CameraUpdate();
    } else if (command == 1 || command == 2) {
        if (driver_.CameraStartPreview != nullptr) driver_.CameraStartPreview();
    }
}

void TKnobsPanel::DisableControls() {
    disabled_ = true;
    // The Settings button stays usable.
    for (QPushButton* button : {capture_, twain_})
        button->setEnabled(false);
    // A capture in progress is given up, and its late file deleted.
    if (job_) FailCapture("the camera controls were disabled");
    Status("Camera controls disabled");
}

void TKnobsPanel::TimeLapseEvent(HWND window, WPARAM event) {
    // Posted, so the panel does not wait for the time-lapse window.
    PostMessageA(window, plugins::Message(kTransform), event, 0);
}

void TKnobsPanel::Status(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

bool TKnobsPanel::OnRegisteredMessage(const std::string& name, WPARAM wParam, LPARAM lParam,
                                      LRESULT* result) {
    *result = 0;
    // Handled messages return true with result 0; unknown ones return false and go on to
    // DefWindowProcA.
    if (name == hostmsg::kSetFrameParameter) {
        SetFrameParameter(wParam, lParam);
    } else if (name == kProgressStatus) {
        OnProgress(static_cast<int>(wParam));
    } else if (name == kFileReceived) {
        // The file's number arrives in lParam, while progress arrives in wParam.
        OnFileReceived(static_cast<long>(lParam));
    } else if (name == kReleaseButton) {
        // A release press while busy or disabled is ignored quietly, without the status line's
        // refusal.
        if (!job_ && !disabled_) StartCapture(Capture::File);
    } else if (name == kSetTlcHandle) {
        timeLapseWindow_ = reinterpret_cast<HWND>(wParam);
    } else if (name == hostmsg::kDisableAllCameraControls) {
        DisableControls();
    } else if (name == hostmsg::kOlympusSlrPresent) {
        // Only wParam 1 carries a preview command.
        if (wParam == 1) PreviewCommand(lParam);
    } else if (name == hostmsg::kEnableTwain || name == hostmsg::kDisableTwain) {
        twain_->setVisible(name == hostmsg::kEnableTwain);
    } else if (name == hostmsg::kProcessImageWindow) {
        Status("Image processing finished (" + std::to_string(static_cast<long>(wParam)) + ")");
    } else {
        return name == kAngleChanged; // the driver turns the preview itself
    }
    return true;
}

} // namespace knobs2
