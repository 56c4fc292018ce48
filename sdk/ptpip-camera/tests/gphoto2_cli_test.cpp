// The gphoto2 program against the simulated camera: it must find, configure, capture
// from and preview the camera exactly as a camera on the network.
#include "ptpip/ptpip_camera.h"
#include "ptpip_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// status stays -1 when popen fails or gphoto2 did not exit normally.
struct CliRun {
    int status = -1;
    std::string output;
};

// A file that cannot be opened reads as empty Bytes.
ptpip::Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ptpip::Bytes(std::istreambuf_iterator<char>(in), {});
}

class GphotoCli : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in pattern itself, so pattern then holds the created folder's
    // path.
    void SetUp() override {
        ASSERT_TRUE(camera_.Start());
        char pattern[] = "/tmp/ptpip-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
    }
    void TearDown() override {
        camera_.Stop();
        fs::remove_all(home_);
    }

    // gphoto2 with its own home (it keeps its settings there) and working folder.
    CliRun Gphoto(const std::string& arguments) {
        // Paths are single-quoted. stderr is merged into the captured output, so gphoto2's error
        // messages show up in failed assertions.
        const std::string command = "cd '" + home_.string() + "' && HOME='" + home_.string() +
                                    "' " GPHOTO2_PROGRAM " --port " + camera_.PortKey() + " " +
                                    arguments + " 2>&1";
        CliRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.output.append(buffer, n);
        const int status = pclose(pipe);
        // A signal-ended run also reports -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // gtest builds a fresh fixture for every test, so each test gets its own camera and the
    // property changes of one do not carry into the next.
    ptpip::Camera camera_{ptpip::PortraitScene()};
    fs::path home_;
};

TEST_F(GphotoCli, SummaryShowsTheCameraAndItsProperties) {
    const CliRun run = Gphoto("--summary");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Capdeck Test Optics"));
    EXPECT_THAT(run.output, HasSubstr("Wire Camera W1"));
    EXPECT_THAT(run.output, HasSubstr("W1-000316"));
    EXPECT_THAT(run.output, HasSubstr("Exposure Index"));
}

TEST_F(GphotoCli, ListsTheSettingsUnderTheirNames) {
    const CliRun run = Gphoto("--list-config");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name :
         {"imgsettings/iso", "imgsettings/whitebalance", "capturesettings/f-number",
          "capturesettings/shutterspeed", "capturesettings/exposurecompensation",
          "capturesettings/expprogram", "capturesettings/imagequality"})
        EXPECT_THAT(run.output, HasSubstr(name));
}

TEST_F(GphotoCli, SetsAPropertyAndReadsItBack) {
    const CliRun set = Gphoto("--set-config iso=800");
    EXPECT_EQ(set.status, 0) << set.output;
    // 0x500F is the property that the iso setting writes, as this set-and-check shows.
    EXPECT_EQ(camera_.PropertyValue(0x500F), 800);
    const CliRun get = Gphoto("--get-config iso");
    EXPECT_THAT(get.output, HasSubstr("Current: 800"));
}

TEST_F(GphotoCli, RefusesAValueTheCameraLacks) {
    const CliRun set = Gphoto("--set-config iso=123");
    EXPECT_NE(set.status, 0) << set.output;
    // The property keeps 100, its value before the refused set.
    EXPECT_EQ(camera_.PropertyValue(0x500F), 100);
}

TEST_F(GphotoCli, CapturesDownloadsAndDeletes) {
    const std::size_t objectsBefore = camera_.ObjectCount();
    const CliRun run = Gphoto("--capture-image-and-download");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("ERROR"))) << run.output;
    const auto pictures = camera_.CapturedPictures();
    ASSERT_EQ(pictures.size(), 1u);
    // gphoto2 saves the download in its working folder, which the command sets to home_.
    EXPECT_EQ(ReadFile(home_ / "IMG_0001.JPG"), pictures[0]);
    EXPECT_EQ(camera_.ObjectCount(), objectsBefore); // deleted from the card after download
}

TEST_F(GphotoCli, KeepsThePictureOnTheCardWhenAsked) {
    const std::size_t objectsBefore = camera_.ObjectCount();
    const CliRun run = Gphoto("--capture-image-and-download --keep");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(camera_.ObjectCount(), objectsBefore + 1);
}

TEST_F(GphotoCli, PreviewIsTheSceneFrame) {
    const CliRun run = Gphoto("--capture-preview --filename preview.jpg");
    EXPECT_EQ(run.status, 0) << run.output;
    // The program prefixes a preview's file name with "thumb_".
    EXPECT_EQ(ReadFile(home_ / "thumb_preview.jpg"), camera_.LastPreviewFrame());
    EXPECT_EQ(camera_.PreviewFramesServed(), 1u);
    EXPECT_EQ(camera_.PropertyValue(0x5021), 1); // the host switched the stream on
}

TEST_F(GphotoCli, ACameraInUseByAnotherHostRefusesTheSecond) {
    // The held session keeps both connections open, so gphoto2 arrives as a second host. It must
    // fail before it can report the model.
    ptpiptest::HeldSession other(camera_.Port());
    ASSERT_TRUE(other.Held());
    const CliRun run = Gphoto("--summary");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Wire Camera W1")));
}

} // namespace
