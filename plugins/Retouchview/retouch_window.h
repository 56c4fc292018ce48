// The picture window: the captured picture with the ID-photo crop box around the face,
// from which the user saves the cropped ID photo beside the original or discards it.
#pragma once

#include "crop_box.h"

#include <QDialog>
#include <QImage>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace retouchview {

// Results of ProcessImageWithWindow.
enum Result : int {
    kDiscarded = 0,  // closed without saving
    kSaved = 1,      // the ID photo was saved beside the picture
    kKeepHidden = 2, // reserved by the host for "keep the frame set hidden"; not given
    kUnreadable = 3, // the picture could not be read or decoded; no window was shown
};

class TRetouchWindow : public QDialog {
public:
    // picture: the decoded picture at full size.
    TRetouchWindow(QWidget* owner, std::string path, QImage picture);
    const CropBox& Box() const { return box_; }
    const std::string& SavedPath() const { return saved_; }

private:
    void FindFace();
    void ShowPicture();
    void Save();

    std::string path_;
    QImage picture_;
    Face face_;
    bool faceFound_ = false;
    CropBox box_;
    std::string saved_;
    QLabel* view_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace retouchview
