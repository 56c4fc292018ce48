/*
 * Shows a fixed-size frameless splash window with a loading line at the bottom. Its picture is
 * painted in code and is replaced by a bitmap from the data folder when one is named and can be
 * read. Each repaint copies the loading text from the main form's current frame set, so the line
 * follows whatever the frame set reports while it builds. The window is centred on the primary
 * screen when it is made. CloseSplash hides it and parks it far down, while MoveOffScreen only
 * moves it away and leaves it shown.
 */
#include "shell/load_form.h"

#include "shell/branding.h"
#include "shell/data_folder.h"
#include "shell/frame_set.h"
#include "shell/main_form.h"

#include "settings/catalogue.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include <cstring>

namespace {

constexpr int kSplashWidth = 500;
constexpr int kSplashHeight = 275;
// Y coordinate that CloseSplash moves the hidden splash to.
constexpr int kOffScreen = 9000;

// The picture built into the splash: the product name over a soft studio backdrop.
QPixmap BuiltInPicture() {
    QPixmap picture(kSplashWidth, kSplashHeight);
    QPainter painter(&picture);
    QLinearGradient backdrop(0, 0, 0, kSplashHeight);
    backdrop.setColorAt(0, QColor(255, 255, 255));
    backdrop.setColorAt(1, QColor(214, 224, 236));
    painter.fillRect(picture.rect(), backdrop);
    painter.setPen(QColor(40, 60, 90));
    QFont title = painter.font();
    title.setPointSize(26);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 70, kSplashWidth, 60), Qt::AlignCenter,
                     branding::kProductDisplayName);
    QFont line = painter.font();
    line.setPointSize(10);
    line.setBold(false);
    painter.setFont(line);
    painter.drawText(QRect(0, 130, kSplashWidth, 30), Qt::AlignCenter, branding::kDescription);
    return picture;
}

QLabel* HiddenLabel(QWidget* parent, const char* name, const QString& text, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(16, y, kSplashWidth - 32, 18);
    label->hide();
    return label;
}

} // namespace

TLoadForm::TLoadForm() {
    setObjectName("LoadForm");
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(kSplashWidth, kSplashHeight);
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole window
    // The built-in picture is set first, so it stays when LoadSplashPicture finds nothing usable.
    picture_ = BuiltInPicture();
    LoadSplashPicture();
    nameLabel_ = HiddenLabel(
        this, "NameLabel",
        QString("%1 %2").arg(branding::kProductDisplayName, branding::kVersionText), 180);
    copyrightLabel_ = HiddenLabel(this, "CopyrightLabel", branding::kCopyright, 200);
    loading_ = new QLabel(this);
    loading_->setObjectName("LoadingLabel");
    loading_->setGeometry(8, kSplashHeight - 24, kSplashWidth - 16, 18);
    setWindowTitle(QString::fromStdString(catalogue::LoadForm()));
    // Centring example: a 1920 by 1040 area at the origin has centre (959, 519) and the window
    // rect centre is (249, 137), so the splash moves to (710, 382). With no primary screen it
    // stays where Qt put it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void TLoadForm::LoadSplashPicture() {
    // If no file is named or the file is absent, the built-in picture stays; a file that fails to
    // decode also leaves it, since picture_ is only replaced by a non-null image.
    if (std::strlen(branding::kSplashPicture) == 0) return;
    const QString path = QString::fromStdString(GetDataFolder() + "/" + branding::kSplashPicture);
    if (!QFile::exists(path)) return;
    // The splash picture is a Windows bitmap whatever its extension says.
    QImageReader reader(path, "bmp");
    const QImage image = reader.read();
    if (!image.isNull()) picture_ = QPixmap::fromImage(image);
}

void TLoadForm::paintEvent(QPaintEvent*) {
    // With no main form or no frame set the loading line keeps its last text.
    if (TMainForm* hub = TMainForm::Instance()) {
        if (TFormFrameSet* frameSet = hub->FrameSet())
            loading_->setText(QString::fromStdString(frameSet->LoadingText()));
    }
    QPainter painter(this);
    // The picture is stretched over the whole window, which is what lets the constructor mark
    // painting as opaque.
    painter.drawPixmap(rect(), picture_);
}

void TLoadForm::CloseSplash() {
    hide();
    move(x(), kOffScreen);
}

void TLoadForm::MoveOffScreen() {
    move(10000, 10000);
}
