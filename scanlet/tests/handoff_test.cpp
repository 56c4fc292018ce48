// The hand-off between the button panel and the backend: pictures appear whole under
// their final names, are taken oldest first and leave nothing behind; nothing is handed
// without a backend, and the folder and its files are checked before they are trusted.
#include "scanlet/handoff.h"
#include "test_support.h"

#include "platform/sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh runtime folder with a 32x24 JPEG at source.jpg to hand off.
class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = scanlettest::UseFreshRuntimeFolder();
        picture = runtime + "/source.jpg";
        scanlettest::WriteBytes(picture, scanlettest::EncodeJpeg(32, 24));
    }
    void TearDown() override {
        // Closes the semaphore only if the test made it.
        if (ready != nullptr) CloseHandle(ready);
    }
    // What the backend makes when it takes the device.
    void BackendHoldsTheDevice() {
        // The semaphore starts at 0 and holds at most kMaxPendingNotifications counts; without it
        // HandOffPicture refuses, and a hand-off signals it.
        ready =
            CreateSemaphoreA(nullptr, 0, scanlet::kMaxPendingNotifications, scanlet::kPictureReady);
        ASSERT_NE(ready, nullptr);
    }
    std::vector<std::string> Waiting() { return scanlettest::FilesIn(scanlet::HandOffFolder()); }

    std::string runtime;
    std::string picture;
    HANDLE ready = nullptr;
};

TEST_F(HandOff, NothingIsHandedWithoutABackend) {
    std::string why;
    // Without the semaphore the hand-off fails with a reason naming no scanning program and copies
    // nothing.
    EXPECT_FALSE(scanlet::HandOffPicture(picture, &why));
    EXPECT_NE(why.find("no scanning program"), std::string::npos) << why;
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(HandOff, APictureAppearsWholeIsNotifiedAndIsTakenOnce) {
    BackendHoldsTheDevice();
    std::string why;
    ASSERT_TRUE(scanlet::HandOffPicture(picture, &why)) << why;
    const auto waiting = Waiting();
    ASSERT_EQ(waiting.size(), 1u) << "no temporary file stays";
    EXPECT_TRUE(scanlet::IsPictureName(waiting[0])) << waiting[0];
    // A zero timeout succeeds only if the hand-off already signalled the semaphore.
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0) << "the backend is told";

    const auto head = scanlet::PeekPicture(4);
    ASSERT_TRUE(head.has_value());
    const auto bytes = scanlettest::ReadBytes(picture);
    EXPECT_EQ(*head, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(Waiting().size(), 1u) << "a peek leaves it in place";

    const auto taken = scanlet::TakePicture(&why);
    ASSERT_TRUE(taken.has_value()) << why;
    EXPECT_EQ(*taken, scanlettest::ReadBytes(picture));
    EXPECT_TRUE(Waiting().empty()) << "taking it removes it";
    why.clear();
    // With no picture waiting, TakePicture returns nothing and leaves the reason empty, which
    // tells this apart from a failure.
    EXPECT_FALSE(scanlet::TakePicture(&why));
    EXPECT_TRUE(why.empty()) << "none waits is no error";
    EXPECT_TRUE(fs::exists(picture)) << "the stored picture stays where it was stored";
}

TEST_F(HandOff, TheOldestPictureIsTakenFirstAndClearRemovesTheRest) {
    BackendHoldsTheDevice();
    const std::string second = runtime + "/second.jpg";
    scanlettest::WriteBytes(second, scanlettest::EncodeJpeg(8, 8));
    std::string why;
    ASSERT_TRUE(scanlet::HandOffPicture(picture, &why)) << why;
    ASSERT_TRUE(scanlet::HandOffPicture(second, &why)) << why;
    // The same picture handed twice gives two waiting files.
    ASSERT_TRUE(scanlet::HandOffPicture(picture, &why)) << why;
    // Taken oldest first: the first picture, then second; ClearPictures then removes the third.
    EXPECT_EQ(scanlet::TakePicture(&why), scanlettest::ReadBytes(picture));
    EXPECT_EQ(scanlet::TakePicture(&why), scanlettest::ReadBytes(second));
    scanlet::ClearPictures();
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(HandOff, PictureNames) {
    const struct {
        const char* name;
        bool picture;
    } cases[] = {
        {"picture-00000000000000000001.jpg", true},     {"picture-0000000000000000001.jpg", false},
        {"picture-000000000000000000001.jpg", false},   {"picture-0000000000000000000a.jpg", false},
        {"picture-00000000000000000001.jpeg", false},   {".incoming-abc123", false},
        {"../picture-00000000000000000001.jpg", false}, {"", false},
    };
    // Only exactly 20 decimal digits followed by .jpg pass: 19 or 21 digits, a letter, .jpeg, a
    // path part, a temporary name and the empty string are refused.
    for (const auto& c : cases)
        EXPECT_EQ(scanlet::IsPictureName(c.name), c.picture) << c.name;
}

TEST_F(HandOff, AFolderOthersMayEnterIsRefused) {
    BackendHoldsTheDevice();
    const std::string folder = scanlet::HandOffFolder();
    ASSERT_FALSE(folder.empty());
    // Once group and others may enter, HandOffFolder returns an empty string and both handing off
    // and taking fail; 0700 is put back afterwards.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(scanlet::HandOffFolder(), "");
    std::string why;
    EXPECT_FALSE(scanlet::HandOffPicture(picture, &why));
    EXPECT_FALSE(scanlet::TakePicture(&why));
    chmod(folder.c_str(), 0700);
}

TEST_F(HandOff, ALinkUnderAPictureNameIsNotFollowed) {
    const std::string folder = scanlet::HandOffFolder();
    const std::string name = folder + "/picture-00000000000000000001.jpg";
    // The link points at the real picture under a name TakePicture would accept.
    ASSERT_EQ(symlink(picture.c_str(), name.c_str()), 0);
    std::string why;
    // Taking refuses with a reason, removes the link and leaves its target in place.
    EXPECT_FALSE(scanlet::TakePicture(&why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(Waiting().empty()) << "the claimed link is removed";
    EXPECT_TRUE(fs::exists(picture));
}

} // namespace
