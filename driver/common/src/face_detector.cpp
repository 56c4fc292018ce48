/*
 * Runs face detection on live-view frames in the ID-photo mode and draws the crop guide over them.
 * ProcessFrame copies the BGR picture into an OpenCV work image, calls Detect only when counter_
 * is 0, draws the guide from the last face found and copies the result back into the picture. The
 * face rectangle is kept in lastFace_ under faceLock_, while detection holds the lock of the
 * cascade and memory storage shared across the process. Between detections the last face goes on
 * being drawn.
 */
#include "lensport/face_detector.h"

#include "lensport/face_library.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace lensport {
namespace {

bool Fits(const BgrPicture& picture, const IplImage* image) {
    // Picture and image must have the same size; the image may pad its rows beyond width*3, and
    // the picture has its own stride.
    return picture.pixels != nullptr && IsGuideImage(image) && image->width == picture.width &&
           image->height == picture.height &&
           picture.stride >= static_cast<std::size_t>(picture.width) * 3;
}

std::uint8_t* ImageRow(const IplImage* image, int y) {
    return reinterpret_cast<std::uint8_t*>(image->imageData) +
           static_cast<std::ptrdiff_t>(y) * image->widthStep;
}

// Rectangle 0 of a detector result, when there is one and the entry point to read it.
std::optional<CvRect> FirstRectangle(const CvSeq* found) {
    const cvGetSeqElem_fn element = OpenCv().getSeqElem;
    // A missing entry point, a missing result or an empty sequence gives no face.
    if (found == nullptr || element == nullptr || found->total <= 0) return std::nullopt;
    // An element smaller than CvRect would make the copy read past its end.
    if (found->elem_size < static_cast<int>(sizeof(CvRect))) return std::nullopt;
    const char* first = element(found, 0);
    if (first == nullptr) return std::nullopt;
    CvRect rect;
    // Copying by bytes makes the element's alignment irrelevant and keeps the rectangle valid
    // after the storage is cleared.
    std::memcpy(&rect, first, sizeof rect);
    return rect;
}

CropSettings CropFrom(const PreviewSettings& s) {
    CropSettings crop;
    // Each atomic is loaded once, so the guide for a frame uses one value per field even while the
    // host changes them.
    crop.zoom = s.zoom.load();
    crop.verticalOffset = s.verticalOffset.load();
    crop.horizontalOffset = s.horizontalOffset.load();
    crop.aspectWidth = s.aspectWidth.load();
    crop.aspectHeight = s.aspectHeight.load();
    return crop;
}

} // namespace

bool CopyIntoImage(const BgrPicture& picture, IplImage* image) {
    if (!Fits(picture, image)) return false;
    // Only width*3 bytes per row are copied; padding bytes on either side are left as they are.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(ImageRow(image, y), picture.pixels + y * picture.stride, rowBytes);
    return true;
}

bool CopyFromImage(const IplImage* image, const BgrPicture& picture) {
    if (!Fits(picture, image)) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(picture.pixels + y * picture.stride, ImageRow(image, y), rowBytes);
    return true;
}

bool IdPhotoProcessor::ProcessFrame(const BgrPicture& picture, IplImage* work, int boundWidth,
                                    int boundHeight, PreviewSettings& settings, int minFace) {
    // Returns false and leaves the picture untouched when the mode is off or the work image does
    // not match the picture.
    if (!settings.idPhoto.load()) return false;
    if (!CopyIntoImage(picture, work)) return false;
    if (settings.faceDetect.load()) {
        // Example: with frames at 3, detection runs on the first frame and on every third one
        // after it, and the frames between reuse the last face.
        if (counter_.load() == 0) Detect(work, minFace);
        DrawGuide(work, boundWidth, boundHeight, settings);
    }
    CopyFromImage(work, picture);
    // The interval is at least 1 however it was set.
    const int interval = std::max(1, settings.frames.load());
    // counter_ stays within 0 to interval-1; a counter of 4 with frames lowered to 3 becomes 5 % 3
    // = 2.
    counter_ = (counter_.load() + 1) % interval;
    return true;
}

// Empties the storage and, with a cascade, looks for faces. Emptying the storage ends
// the previous result, so a run without a cascade leaves no face.
void IdPhotoProcessor::Detect(IplImage* work, int minFace) {
    const OpenCvApi& api = OpenCv();
    FaceCascade& shared = SharedFaceCascade();
    // The same lock guards LoadCascadeFromFolder, so the cascade cannot be replaced during a
    // detection.
    std::lock_guard lock(shared.lock);
    if (shared.storage != nullptr && api.clearMemStorage != nullptr)
        api.clearMemStorage(shared.storage);
    SetLastFace(std::nullopt);
    if (shared.cascade == nullptr || api.haarDetectObjects == nullptr) return;
    const CvSeq* found =
        api.haarDetectObjects(work, shared.cascade, shared.storage, kDetectScaleFactor,
                              kDetectMinNeighbours, kDetectFlags, cvSize(minFace, minFace));
    // Counted only when the detector was actually called.
    ++detectionRuns_;
    SetLastFace(FirstRectangle(found));
}

void IdPhotoProcessor::SetLastFace(std::optional<CvRect> face) {
    std::lock_guard lock(faceLock_);
    lastFace_ = face;
}

// A found face replaces the face values the host set; the guide uses it.
void IdPhotoProcessor::DrawGuide(IplImage* work, int boundWidth, int boundHeight,
                                 PreviewSettings& settings) {
    const std::optional<CvRect> found = LastFace();
    if (found) {
        const CvRect& face = *found;
        // faceX and faceY get the centre, not the corner: a face at x 100 and 100 wide gives faceX
        // 150.
        settings.faceW = face.width;
        settings.faceH = face.height;
        settings.faceX = face.x + face.width / 2;
        settings.faceY = face.y + face.height / 2;
    }
    // Without a found face DrawCropGuide receives null and draws only its no-face marker;
    // frameChecked turns the guide itself on or off.
    DrawCropGuide(work, found ? &*found : nullptr, CropFrom(settings), settings.frameChecked.load(),
                  boundWidth, boundHeight);
}

std::optional<CvRect> IdPhotoProcessor::LastFace() const {
    std::lock_guard lock(faceLock_);
    return lastFace_;
}

} // namespace lensport
