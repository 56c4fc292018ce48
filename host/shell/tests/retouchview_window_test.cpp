// The picture window inside the host: a picture taken with the button panel and image
// processing on opens it, and the saved ID photo is a crop of the chosen aspect around
// the portrait's face.
#include "host_test_support.h"

#include "shell/frame_set.h"
#include "shell/main_form.h"

#include "platform/module.h"
#include "platform/profile.h"
#include "prsdk/prsdk_control.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using hosttest::HostFixture;

namespace {

constexpr const char* kLayout = hosttest::kLiveViewAndButtonPanel;

// Finds the test hook that Retouchview.dll exports by name and tells the processing window which
// choice to make. An ASSERT here only leaves this helper. TearDown passes -1 after every test, so
// a choice set by one test is not left for the next.
void ChooseInWindow(int choice) {
    auto set = reinterpret_cast<void (*)(int)>(
        GetProcAddress(LoadLibraryA("Retouchview.dll"), "RetouchviewSetTestChoice"));
    ASSERT_NE(set, nullptr);
    set(choice);
}

// Wraps the grayscale copy's pixels in a cv::Mat without copying them. It passes bytesPerLine as
// the row step because Qt may pad rows. gray stays alive for the whole detection because both are
// locals.
std::vector<cv::Rect> Faces(const QImage& picture, const std::string& cascadeFile) {
    cv::CascadeClassifier cascade;
    EXPECT_TRUE(cascade.load(cascadeFile));
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // cv::Mat takes non-const data, so const_cast is needed; the matrix is only read.
    const cv::Mat mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
                      static_cast<std::size_t>(gray.bytesPerLine()));
    std::vector<cv::Rect> faces;
    // Uses a scale step of 1.1, three neighbours, and a minimum face of a quarter of the image
    // width; a 400-pixel-wide crop ignores anything smaller than 100 by 100.
    cascade.detectMultiScale(mat, faces, 1.1, 3, 0, cv::Size(gray.width() / 4, gray.width() / 4));
    return faces;
}

class RetouchviewWindow : public ::testing::Test {
protected:
    void SetUp() override { PRSIM_Reset(); }
    // Clears the choice before the host goes and resets the simulator after it, so the next test
    // starts on the default camera.
    void TearDown() override {
        ChooseInWindow(-1);
        host_.reset();
        PRSIM_Reset();
    }
    // always: the processing-window choice "Always", else "Show if necessary".
    void Start(int choice, bool always = true) {
        host_ = std::make_unique<HostFixture>(kLayout, std::vector<std::string>{});
        pictures_ = host_->DataFolder() + "/pictures";
        const std::string options = host_->OptionsFile();
        platform::WriteProfileString(options, "FileSave", "FileSaveFolder", pictures_);
        platform::WriteProfileString(options, "idPhoto", "ShowPWAlways", always ? "1" : "0");
        platform::WriteProfileString(options, "idPhoto", "ShowPWNOFace", always ? "0" : "1");
        ChooseInWindow(choice);
        frameSet_ = &host_->Start();
        status_ = frameSet_->findChild<QLabel*>("StatusLabel");
        // Waiting for Ready keeps the capture button from being clicked before the panel is up.
        ASSERT_TRUE(host_->WaitFor([&] { return status_->text() == "Ready"; }));
    }
    // Takes a picture and waits until it is stored and, when it needs it, processed.
    void Capture(const char* end = "Image processing") {
        // The default end matches both "Image processing finished (0)" and "(1)". On timeout the
        // last status text is printed.
        frameSet_->findChild<QPushButton*>("CaptureButton")->click();
        ASSERT_TRUE(host_->WaitFor([&] { return status_->text().startsWith(end); }))
            << status_->text().toStdString();
    }
    std::unique_ptr<HostFixture> host_;
    TFormFrameSet* frameSet_ = nullptr;
    QLabel* status_ = nullptr;
    std::string pictures_;
};

TEST_F(RetouchviewWindow, SavesACropOfTheChosenAspectAroundTheFace) {
    Start(1);
    Capture();
    EXPECT_EQ(status_->text(), "Image processing finished (1)");
    const QImage picture(QString::fromStdString(pictures_ + "/0001.jpg"));
    const QImage crop(QString::fromStdString(pictures_ + "/0001_ID.jpg"));
    ASSERT_FALSE(picture.isNull());
    ASSERT_FALSE(crop.isNull());
    EXPECT_LT(crop.width(), picture.width() / 2);
    // 4 : 5, to the pixel the integer halves allow.
    EXPECT_NEAR(crop.height() * 4.0, crop.width() * 5.0, 5 * 2.0);
    const auto faces = Faces(crop, host_->DataFolder() + "/FaceDetectData.xml");
    ASSERT_EQ(faces.size(), 1u);
    // For a 400-pixel-wide crop, the face centre must lie between 160 and 240 and the face must be
    // wider than 133 pixels.
    const double centre = faces[0].x + faces[0].width / 2.0;
    EXPECT_NEAR(centre, crop.width() / 2.0, crop.width() * 0.1);
    EXPECT_GT(faces[0].width, crop.width() / 3);

    // A second picture's ID photo takes its own name; the first one stays.
    const auto first = fs::file_size(pictures_ + "/0001_ID.jpg");
    Capture();
    EXPECT_TRUE(fs::exists(pictures_ + "/0002_ID.jpg"));
    // An unchanged size shows that the second capture did not overwrite the first ID photo.
    EXPECT_EQ(fs::file_size(pictures_ + "/0001_ID.jpg"), first);
}

TEST_F(RetouchviewWindow, DiscardingSavesNothing) {
    // Choice 0 discards: the picture is stored but no ID file appears.
    Start(0);
    Capture();
    EXPECT_EQ(status_->text(), "Image processing finished (0)");
    EXPECT_TRUE(fs::exists(pictures_ + "/0001.jpg"));
    EXPECT_FALSE(fs::exists(pictures_ + "/0001_ID.jpg"));
}

TEST_F(RetouchviewWindow, ShowIfNecessaryOpensTheWindowOnlyForAPictureWithoutAFace) {
    // mkdtemp fills in the X's in place, so the path must be a writable array.
    char folder[] = "/tmp/retouch-scene-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string plain = std::string(folder) + "/plain.jpg";
    QImage wall(800, 600, QImage::Format_RGB888);
    // One flat colour gives the camera in the second case a picture with no face in it.
    wall.fill(QColor(180, 190, 200));
    ASSERT_TRUE(wall.save(QString::fromStdString(plain), "JPG"));
    const struct {
        const char* what;
        std::string scenario; // empty: the portrait
        const char* status;
    } cases[] = {
        {"portrait", "", "Saved"},
        {"no face", "[camera]\nmodel = Wall\nsource = " + plain + "\n",
         "Image processing finished (0)"},
    };
    for (const auto& c : cases) {
        // The portrait case keeps the default scenario left by SetUp. The other case loads one
        // whose camera serves the plain picture, before Start so the new host uses it.
        if (!c.scenario.empty()) {
            ASSERT_EQ(PRSIM_LoadScenarioText(c.scenario.c_str()), 0) << PRSIM_LastError();
        }
        Start(0, false);
        // The portrait is saved without the window ("Saved"). The picture without a face opens the
        // window, and choice 0 discards it.
        Capture(c.status);
        // The host is destroyed, so the next case's Start builds a fresh one.
        host_.reset();
    }
    fs::remove_all(folder);
}

} // namespace
