/*
 * Builds a small always-on-top tool window with an info line, a progress bar and a label covering
 * the whole client area. Callers show either the centred label or the info line and bar. Closing
 * the form parks it far down the screen, and ShowCentred brings it back to the middle of the
 * primary screen.
 */
#include "shell/progress_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace {
constexpr int kClientWidth = 266;
constexpr int kClientHeight = 48;
constexpr int kParkedTop = 9000;
} // namespace

TFrameSetProgressForm::TFrameSetProgressForm() {
    setObjectName("FrameSetProgressForm");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);
    info_ = new QLabel(this);
    info_->setObjectName("Info");
    info_->setGeometry(8, 4, kClientWidth - 16, 16);
    center_ = new QLabel(this);
    center_->setObjectName("CenterLabel");
    center_->setAlignment(Qt::AlignCenter);
    center_->setGeometry(0, 0, kClientWidth, kClientHeight);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ComProgress");
    bar_->setGeometry(8, 24, kClientWidth - 16, 16);
    bar_->setTextVisible(false);
    // The bar starts at 0 of 100 until a caller sets its maximum.
    bar_->setRange(0, 100);
    bar_->setValue(0);
}

void TFrameSetProgressForm::ShowCentred() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centred before showing, so a form parked by closeEvent comes back into view.
        move(area.center() - rect().center());
    }
    show();
}

void TFrameSetProgressForm::CloseProgress() {
    close();
}

void TFrameSetProgressForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // The close goes ahead, and the form is also moved to y 9000 at its current x.
    move(x(), kParkedTop);
}
