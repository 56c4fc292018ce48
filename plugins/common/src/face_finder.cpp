/*
 * Finds the largest face in a picture with an OpenCV cascade classifier read from the data folder.
 * The picture is shrunk to fit 320 x 240 and made grayscale, the detector runs on that copy, and
 * the winning rectangle is scaled back to the picture's own coordinates. The classifier lives in
 * function statics and is reloaded only when the file path changes.
 */
#include "plugins/face_finder.h"

#include "shell/data_folder.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plugins {
namespace {

constexpr int kDetectWidth = 320;
constexpr int kDetectHeight = 240;

// Loaded once per cascade file; GUI thread only.
cv::CascadeClassifier* Cascade() {
    static std::string loadedFrom;
    static std::unique_ptr<cv::CascadeClassifier> cascade;
    const std::string file = GetDataFolder() + "/FaceDetectData.xml";
    // The same path gives the cached result, a null one included, so a missing or unloadable file
    // is not tried again until the data folder changes.
    if (file == loadedFrom) return cascade.get();
    loadedFrom = file;
    cascade = std::make_unique<cv::CascadeClassifier>();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || !cascade->load(file)) cascade.reset();
    return cascade.get();
}

} // namespace

std::optional<QRect> FindFace(const QImage& picture) {
    cv::CascadeClassifier* cascade = Cascade();
    if (cascade == nullptr || picture.isNull()) return std::nullopt;
    const QImage small =
        picture.scaled(kDetectWidth, kDetectHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
    // Wraps the grayscale copy's pixels without copying them; bytesPerLine passes Qt's row padding
    // as the step.
    const cv::Mat gray(small.height(), small.width(), CV_8UC1,
                       const_cast<uchar*>(small.constBits()),
                       static_cast<std::size_t>(small.bytesPerLine()));
    std::vector<cv::Rect> faces;
    // As the live view's detector: scale 1.1, two neighbours, Canny pruning, 40 x 40.
    cascade->detectMultiScale(gray, faces, 1.1, 2, cv::CASCADE_DO_CANNY_PRUNING, cv::Size(40, 40));
    if (faces.empty()) return std::nullopt;
    const cv::Rect best = *std::max_element(faces.begin(), faces.end(),
                                            [](auto& a, auto& b) { return a.area() < b.area(); });
    // Example: a 1280 x 960 picture shrinks to 320 x 240, so s is 4 and a face at (100, 50) of 60
    // x 60 becomes (400, 200) of 240 x 240.
    const double s = static_cast<double>(picture.width()) / small.width();
    return QRect(static_cast<int>(best.x * s), static_cast<int>(best.y * s),
                 static_cast<int>(best.width * s), static_cast<int>(best.height * s));
}

} // namespace plugins
