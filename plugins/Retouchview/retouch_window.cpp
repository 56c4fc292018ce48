/*
 * Shows a captured picture in a dialog with the face and the ID-photo crop box drawn on it, and
 * writes the crop as a JPEG beside the picture. The constructor builds the widgets first, so that
 * status_ exists when FindFace sets face_, box_ and the status text; ShowPicture then draws them.
 * The face comes from detection or, failing that, from the frame stored in options.ini, scaled
 * from live-view width. Save stages the crop in a temporary file and hands it to StoreAs under the
 * first unused _ID name, closing with kSaved.
 */
#include "retouch_window.h"

#include "picture_store.h"
#include "plugins/face_finder.h"

#include "shell/data_folder.h"

#include "platform/profile.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace retouchview {
namespace {

// The picture is shown at this size at most.
constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;
// The stored face frame is in live-view pixels.
constexpr int kLiveViewWidth = 320;
// A folder with this many ID photos of one picture is full.
constexpr int kMaxCopies = 1000;

std::string OptionsFile() {
    return GetDataFolder() + "/options.ini";
}

int IdPhoto(const char* key, int fallback) {
    return platform::ProfileInt(OptionsFile(), "idPhoto", key, fallback);
}

CropParameters ReadCropParameters() {
    CropParameters p;
    p.zoom = IdPhoto("Zoom", 35);
    p.verticalOffset = IdPhoto("VOffset", 15);
    p.horizontalOffset = IdPhoto("HOffset", 0);
    const int arW = IdPhoto("ARWidth", 4);
    const int arH = IdPhoto("ARHeight", 5);
    // A ratio of zero or less has no box; the usual ID-photo ratio stands in.
    p.aspectWidth = arW > 0 && arH > 0 ? static_cast<float>(arW) : 4.0f;
    p.aspectHeight = arW > 0 && arH > 0 ? static_cast<float>(arH) : 5.0f;
    return p;
}

// The face the cascade finds, as centre and size.
std::optional<Face> DetectFace(const QImage& picture) {
    const auto found = plugins::FindFace(picture);
    if (!found) return std::nullopt;
    return Face{found->x() + found->width() / 2, found->y() + found->height() / 2, found->width(),
                found->height()};
}

// The face frame the ID-photo options hold, in live-view pixels (320 x 240).
Face StoredFace(const QImage& picture) {
    // Only the width ratio scales both axes: a 1280-wide picture gives s = 4, so the default FaceX
    // 160 becomes 640 and FaceWidth 100 becomes 400.
    const double s = static_cast<double>(picture.width()) / kLiveViewWidth;
    return Face{static_cast<int>(IdPhoto("FaceX", 160) * s),
                static_cast<int>(IdPhoto("FaceY", 120) * s),
                static_cast<int>(IdPhoto("FaceWidth", 100) * s),
                static_cast<int>(IdPhoto("FaceHeight", 100) * s)};
}

std::string IdPhotoName(const std::string& path, int copy) {
    const fs::path p(path);
    // Copy 1 of /a/pic.jpg is /a/pic_ID.jpg and copy 3 is /a/pic_ID3.jpg; the extension is .jpg
    // whatever the source's.
    const std::string suffix = copy == 1 ? "_ID" : "_ID" + std::to_string(copy);
    return (p.parent_path() / (p.stem().string() + suffix + ".jpg")).string();
}

} // namespace

TRetouchWindow::TRetouchWindow(QWidget* owner, std::string path, QImage picture)
    : QDialog(owner), path_(std::move(path)), picture_(std::move(picture)) {
    setObjectName("TRetouchWindow");
    setWindowTitle(QString::fromStdString("ID photo - " + fs::path(path_).filename().string()));
    view_ = new QLabel(this);
    view_->setObjectName("Picture");
    status_ = new QLabel(this);
    status_->setObjectName("StatusLabel");
    auto* save = new QPushButton("Save ID photo", this);
    save->setObjectName("SaveButton");
    auto* discard = new QPushButton("Discard", this);
    discard->setObjectName("DiscardButton");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addWidget(save);
    buttons->addWidget(discard);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(buttons);
    QObject::connect(save, &QPushButton::clicked, this, [this] { Save(); });
    QObject::connect(discard, &QPushButton::clicked, this, [this] { done(kDiscarded); });
    FindFace();
    ShowPicture();
}

void TRetouchWindow::FindFace() {
    const auto found = DetectFace(picture_);
    faceFound_ = found.has_value();
    // value_or takes its argument already evaluated, so the stored frame is read from the options
    // even when a face was found.
    face_ = found.value_or(StoredFace(picture_));
    box_ = ComputeCropBox(face_, ReadCropParameters(), picture_.width(), picture_.height());
    status_->setText(faceFound_ ? "Face found" : "No face found: the stored face frame is used");
}

void TRetouchWindow::ShowPicture() {
    QImage view =
        picture_.scaled(kViewWidth, kViewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // One factor serves both axes because scaled keeps the aspect ratio; both rectangles are drawn
    // in view pixels.
    const double s = static_cast<double>(view.width()) / picture_.width();
    QPainter painter(&view);
    painter.setPen(QPen(Qt::yellow, 1));
    painter.drawRect(QRectF((face_.centreX - face_.width / 2) * s,
                            (face_.centreY - face_.height / 2) * s, face_.width * s,
                            face_.height * s));
    // Red marks a box that was cut or slid to fit the picture; green marks one that fits as
    // computed.
    painter.setPen(QPen(box_.clamped ? Qt::red : Qt::green, 2));
    painter.drawRect(QRectF(box_.left * s, box_.top * s, box_.Width() * s, box_.Height() * s));
    painter.end();
    view_->setPixmap(QPixmap::fromImage(view));
}

// The crop goes into a file of its own beside the picture; no file is ever replaced.
void TRetouchWindow::Save() {
    const QImage crop = picture_.copy(box_.left, box_.top, box_.Width(), box_.Height());
    const std::string folder = fs::path(path_).parent_path().string();
    // The temporary file is created in the picture's folder and is deleted when staged goes out of
    // scope, unless auto-removal is turned off below.
    QTemporaryFile staged(QString::fromStdString(folder + "/.retouch-XXXXXX.jpg"));
    staged.setAutoRemove(true);
    // A null crop, a temporary file that cannot be opened, a failed encode at quality 95 or a
    // failed flush leaves the dialog open with this message.
    if (crop.isNull() || !staged.open() || !crop.save(&staged, "JPG", 95) || !staged.flush()) {
        status_->setText("The ID photo could not be written into " +
                         QString::fromStdString(folder));
        return;
    }
    const std::string stagedName = staged.fileName().toStdString();
    std::string why;
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const std::string name = IdPhotoName(path_, copy);
        // Existing names are skipped, so a file already in the folder is never chosen; after
        // kMaxCopies tries the loop gives up.
        if (fs::exists(name)) continue;
        if (knobs2::StoreAs(stagedName, name, &why)) {
            // Once StoreAs succeeds, the temporary file is no longer deleted when staged goes out
            // of scope.
            staged.setAutoRemove(false);
            saved_ = name;
            done(kSaved);
            return;
        }
    }
    // why holds the last text StoreAs gave; when it is empty, for example because every name up to
    // kMaxCopies existed, the generic message is shown.
    status_->setText(QString::fromStdString(why.empty() ? "No free name for the ID photo" : why));
}

} // namespace retouchview
