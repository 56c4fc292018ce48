// The live view's cost on 320 x 240 frames: decoding, rotation, crop guide, detection and
// the frames per second the preview worker sustains when a camera delivers frames faster
// than it paints them (detection every frame, every tenth frame, and none), next to the
// same work done directly with OpenCV in the same run, with the processor time per frame
// of all the process's threads (the delivering thread included; on a shared machine the
// steadier of the two figures). Prints figures; asserts nothing.
#include "bench_timing.h"
#include "preview_camera.h"

#include "lensport/camera_module.h"
#include "lensport/crop_guide.h"
#include "lensport/face_detector.h"
#include "lensport/face_library.h"
#include "lensport/preview.h"
#include "platform/module.h"
#include "platform/window.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

const std::string kFrameFile = CAPDECK_SOURCE_DIR "/tests/fixtures/face-320x240.jpg";
const std::string kCascadeFolder = CAPDECK_CASCADE_FOLDER;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using benchtiming::MicrosecondsPerCall;

// Wall-clock and processor seconds (all threads of the process) of a piece of work.
struct Spent {
    double wall = 0, cpu = 0;
    // Frames per second, and processor milliseconds per frame.
    Spent PerFrame(int frames) const { return {frames / wall, cpu / frames * 1e3}; }
    Spent& operator+=(const Spent& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

class Stopwatch {
public:
    Spent Read() const {
        return {std::chrono::duration<double>(Clock::now() - wall_).count(),
                ProcessCpuSeconds() - cpu_};
    }

private:
    Clock::time_point wall_ = Clock::now();
    double cpu_ = ProcessCpuSeconds();
};

// Frames handed over as a camera's frame function does, from a thread of its own, the next
// one as soon as the worker is done with the last, so the worker never waits for a camera and
// the feeding thread costs no processor time while the worker works (a thread delivering on a
// short timer instead steals time from the detector's threads on a small machine):
// wall-clock and processor time of the frames painted, counted from the first one. The frame
// still on its way when the count is reached is painted before the next measurement starts.
Spent WorkerSeconds(previewtest::PreviewCamera& camera, const Bytes& frame, int frames) {
    lensport::PreviewPipeline& p = camera.Pipeline();
    constexpr auto kBound = std::chrono::seconds(60);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::uint64_t done = p.FramesDone();
        while (feeding) {
            p.DeliverFrame(frame.data(), frame.size());
            done = p.WaitForFramesDone(done, std::chrono::milliseconds(100));
        }
    });
    const std::uint64_t first = p.WaitForFramesDone(p.FramesDone(), kBound);
    const Stopwatch watch;
    p.WaitForFramesDone(first + frames - 1, kBound);
    const Spent spent = watch.Read();
    feeding = false;
    feeder.join();
    for (std::uint64_t done = p.FramesDone();
         p.WaitForFramesDone(done, std::chrono::milliseconds(500)) > done;)
        done = p.FramesDone();
    return spent;
}

struct Figures {
    double decode, rotate90, rotate180, guide, detect;
    Spent every1, every10, never;
};

Figures MeasureLensport(const Bytes& frame) {
    Figures f{};
    lensport::PreviewImage landscape, turned;
    f.decode = MicrosecondsPerCall(
        [&] { lensport::DecodePreviewFrame(frame.data(), frame.size(), &landscape); });
    f.rotate90 = MicrosecondsPerCall([&] { lensport::RotatePreview(landscape, 90, &turned); });
    f.rotate180 = MicrosecondsPerCall([&] { lensport::RotatePreview(landscape, 180, &turned); });

    lensport::DetectorImages images;
    images.Create();
    IplImage* work = images.Landscape();
    const lensport::BgrPicture picture{landscape.pixels.data(), 320, 240, 960};
    lensport::FaceCascade& shared = lensport::SharedFaceCascade();
    const lensport::OpenCvApi& api = lensport::OpenCv();
    lensport::CopyIntoImage(picture, work);
    f.detect = MicrosecondsPerCall([&] {
        api.clearMemStorage(shared.storage);
        api.haarDetectObjects(work, shared.cascade, shared.storage, lensport::kDetectScaleFactor,
                              lensport::kDetectMinNeighbours, lensport::kDetectFlags,
                              cvSize(lensport::kDetectMinFace, lensport::kDetectMinFace));
    });
    lensport::CropSettings crop;
    crop.zoom = 35;
    crop.aspectWidth = 4.0f;
    crop.aspectHeight = 5.0f;
    const CvRect face{110, 40, 62, 62};
    f.guide = MicrosecondsPerCall([&] {
        lensport::CopyIntoImage(picture, work);
        lensport::DrawCropGuide(work, &face, crop, true, 320, 240);
        lensport::CopyFromImage(work, picture);
    });
    return f;
}

// The obvious way: imdecode, rotate, CascadeClassifier, cvtColor for the graying and
// rectangle for the boxes.
void OpenCvGuide(cv::Mat& image, const cv::Rect& face, const cv::Rect& box) {
    cv::Mat gray, grayBgr;
    cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    cv::cvtColor(gray, grayBgr, cv::COLOR_GRAY2BGR);
    image(box).copyTo(grayBgr(box));
    image = grayBgr;
    cv::rectangle(image, face, cv::Scalar(0, 255, 255), 1, 8);
    cv::rectangle(image, box, cv::Scalar(0, 255, 0), 1, 8);
}

// The same frames with OpenCV alone; counter and faces carry over between calls, as the
// worker's frame counter and last face do.
struct OpenCvLoop {
    cv::CascadeClassifier cascade{kCascadeFolder + "/FaceDetectData.xml"};
    std::vector<cv::Rect> faces;
    int counter = 0;
};

Spent OpenCvSeconds(const cv::Mat& encoded, OpenCvLoop& loop, int every, int frames) {
    std::vector<cv::Rect>& faces = loop.faces;
    cv::CascadeClassifier& cascade = loop.cascade;
    const Stopwatch watch;
    for (int i = 0; i < frames; ++i) {
        cv::Mat image = cv::imdecode(encoded, cv::IMREAD_COLOR);
        const bool detect = loop.counter == 0;
        loop.counter = (loop.counter + 1) % every;
        if (detect)
            cascade.detectMultiScale(image, faces, 1.1, 2, cv::CASCADE_DO_CANNY_PRUNING,
                                     cv::Size(40, 40));
        if (!faces.empty()) {
            const cv::Rect& f = faces[0];
            const int w = f.width * 17 / 10, h = w * 5 / 4;
            const cv::Rect box =
                cv::Rect(f.x + f.width / 2 - w / 2, f.y + f.height / 2 - h / 2, w, h) &
                cv::Rect(0, 0, image.cols, image.rows);
            OpenCvGuide(image, f, box);
        }
    }
    return watch.Read();
}

Figures MeasureOpenCv(const Bytes& frame) {
    Figures f{};
    const cv::Mat encoded(1, static_cast<int>(frame.size()), CV_8UC1,
                          const_cast<std::uint8_t*>(frame.data()));
    cv::Mat image, turned;
    f.decode = MicrosecondsPerCall([&] { image = cv::imdecode(encoded, cv::IMREAD_COLOR); });
    f.rotate90 = MicrosecondsPerCall([&] { cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE); });
    f.rotate180 = MicrosecondsPerCall([&] { cv::rotate(image, turned, cv::ROTATE_180); });
    cv::CascadeClassifier cascade(kCascadeFolder + "/FaceDetectData.xml");
    std::vector<cv::Rect> faces;
    f.detect = MicrosecondsPerCall([&] {
        cascade.detectMultiScale(image, faces, 1.1, 2, cv::CASCADE_DO_CANNY_PRUNING,
                                 cv::Size(40, 40));
    });
    const cv::Rect face(110, 40, 62, 62), box(88, 0, 105, 131);
    f.guide = MicrosecondsPerCall([&] {
        cv::Mat copy = image.clone();
        OpenCvGuide(copy, face, box);
    });
    return f;
}

// The worker against the same work with OpenCV alone, detecting every interval-th frame,
// frames per second of each. After one untimed frame each, the two take turns in short
// rounds, the order swapped each round, so a change of load on a shared machine falls on
// both alike.
std::pair<Spent, Spent> FramesPerSecond(previewtest::PreviewCamera& camera, const Bytes& frame,
                                        OpenCvLoop& loop, int interval, int framesPerRound) {
    const cv::Mat encoded(1, static_cast<int>(frame.size()), CV_8UC1,
                          const_cast<std::uint8_t*>(frame.data()));
    camera.SetApplicationParameter("Frames", interval);
    WorkerSeconds(camera, frame, 1);
    OpenCvSeconds(encoded, loop, interval, 1);
    constexpr int kRounds = 6;
    Spent ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) ours += WorkerSeconds(camera, frame, framesPerRound);
        theirs += OpenCvSeconds(encoded, loop, interval, framesPerRound);
        if (round % 2 == 1) ours += WorkerSeconds(camera, frame, framesPerRound);
    }
    return {ours.PerFrame(kRounds * framesPerRound), theirs.PerFrame(kRounds * framesPerRound)};
}

// The worker of a camera object with the ID-photo step on: face detection and the guide of
// a 4 : 5 box with a margin of 35 %; detection on every frame, every tenth, and (after the
// first frame) never, the guide drawn from the last face found.
void MeasureWorkers(HWND window, const Bytes& frame, Figures* ours, Figures* theirs) {
    previewtest::PreviewCamera camera(window);
    camera.Settings().aspectWidth = 4.0f;
    camera.Settings().aspectHeight = 5.0f;
    for (const char* name : {"idPhoto", "FaceDetect", "FrameChecked"})
        camera.SetApplicationParameter(name, 1);
    camera.SetApplicationParameter("Zoom", 35);
    OpenCvLoop loop;
    std::tie(ours->every1, theirs->every1) = FramesPerSecond(camera, frame, loop, 1, 20);
    std::tie(ours->every10, theirs->every10) = FramesPerSecond(camera, frame, loop, 10, 200);
    std::tie(ours->never, theirs->never) =
        FramesPerSecond(camera, frame, loop, std::numeric_limits<int>::max(), 500);
}

void PrintRow(const char* what, double ours, double theirs, const char* unit) {
    const int decimals = std::string(unit) == "ms" ? 2 : 1;
    std::printf("%-36s %10.*f %10.*f %-6s %8.2f\n", what, decimals, ours, decimals, theirs, unit,
                ours / theirs);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::SetProgramFolderForTests(CAPDECK_BIN_DIR "/");
    if (!lensport::LoadFaceDetectionLibraries("/nowhere/Capdeck.ini")) {
        std::fprintf(stderr, "cxcore100.so / cv100.so not found in %s\n", CAPDECK_BIN_DIR);
        return 1;
    }
    lensport::LoadCascadeFromFolder(kCascadeFolder);
    if (lensport::SharedFaceCascade().cascade == nullptr) {
        std::fprintf(stderr, "no face cascade in %s\n", kCascadeFolder.c_str());
        return 1;
    }
    const Bytes frame = ReadBytes(kFrameFile);
    auto host = std::make_unique<QWidget>();
    host->resize(320, 240);
    HWND hostWindow = RegisterHostWindow(host.get());
    HWND window = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240,
                                  hostWindow, nullptr, nullptr, nullptr);

    Figures ours = MeasureLensport(frame);
    Figures cv = MeasureOpenCv(frame);
    MeasureWorkers(window, frame, &ours, &cv);
    std::printf("Live view, 320 x 240 frame (%zu bytes JPEG, one face). Ratio = lensport / "
                "OpenCV alone.\n",
                frame.size());
    std::printf("%-36s %10s %10s %-6s %8s\n", "", "lensport", "OpenCV", "", "ratio");
    PrintRow("decode per frame", ours.decode, cv.decode, "us");
    PrintRow("rotate 90 per frame", ours.rotate90, cv.rotate90, "us");
    PrintRow("rotate 180 per frame", ours.rotate180, cv.rotate180, "us");
    PrintRow("crop guide per frame", ours.guide, cv.guide, "us");
    PrintRow("face detection per run", ours.detect, cv.detect, "us");
    PrintRow("worker frames/s, detect every frame", ours.every1.wall, cv.every1.wall, "fps");
    PrintRow("  processor time per frame", ours.every1.cpu, cv.every1.cpu, "ms");
    PrintRow("worker frames/s, detect every 10th", ours.every10.wall, cv.every10.wall, "fps");
    PrintRow("  processor time per frame", ours.every10.cpu, cv.every10.cpu, "ms");
    PrintRow("worker time per frame, no detection", 1e3 / ours.never.wall, 1e3 / cv.never.wall,
             "ms");
    PrintRow("  processor time per frame", ours.never.cpu, cv.never.cpu, "ms");
    std::printf("lensport rotate 90 reduces to 180 x 240 (OpenCV turns to 240 x 320); the "
                "lensport worker also\nhands the frame over and paints it into the window, "
                "OpenCV alone does neither.\nThe worker figures take turns with OpenCV alone in "
                "rounds; the worker is fed the next frame as soon as it is done\nwith the last, by "
                "a thread of its own; "
                "processor time counts every thread of the process.\n");
    DestroyWindow(window);
    return 0;
}
