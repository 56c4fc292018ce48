// The backend's device in-process against a stand-in for the running program: the
// program's single-instance mutex held by the test and the program's message listener,
// which records what the backend tells it and answers a request for a picture the way
// the button panel does (or ends the program, or cancels the scan).
#include "scanlet/device.h"
#include "scanlet/handoff.h"
#include "test_support.h"

#include "shell/data_source.h"
#include "shell/host_messages.h"
#include "shell/startup.h"

#include "platform/broadcast.h"
#include "platform/sync.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using scanlet::Device;

// Each test gets a fresh runtime folder, a stored 40x30 JPEG and the single-instance mutex, so
// ProgramRunning holds until EndProgram closes that handle; the listener thread calls Received for
// every broadcast, and the test steers the answer to a capture request through OnRequest.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = scanlettest::UseFreshRuntimeFolder();
        jpeg = scanlettest::EncodeJpeg(40, 30, 200);
        picturePath = runtime + "/stored.jpg";
        scanlettest::WriteBytes(picturePath, jpeg);
        running = CreateMutexA(nullptr, FALSE, kSingleInstanceName);
        ASSERT_NE(running, nullptr);
        // The handler is set before the listener starts, so a message the listener receives at
        // once already reaches Received.
        platform::SetBroadcastHandler([this](UINT msg, WPARAM, LPARAM) { Received(msg); });
        ASSERT_TRUE(platform::StartBroadcastListener());
    }
    void TearDown() override {
        // Answers may still be running on the listener thread and may touch device, so the device
        // is destroyed only after they finish; the listener stops before its handler is cleared,
        // and the mutex is closed last.
        WaitForAnswers();
        device.reset();
        platform::StopBroadcastListener();
        platform::SetBroadcastHandler(nullptr);
        EndProgram();
    }

    // The listener's thread: record, then answer a request.
    void Received(UINT msg) {
        const std::string name = platform::RegisteredMessageName(msg);
        std::function<void()> answer;
        {
            std::lock_guard lock(mutex);
            messages.push_back(name);
            // Only a capture request is answered; the answer is copied under the lock so that a
            // later OnRequest from the test thread cannot change it mid-call.
            if (name == hostmsg::kRequestTwain) answer = onRequest;
            // answering counts the answers in flight, which WaitForAnswers waits to reach zero.
            if (answer) ++answering;
        }
        // Waiters in WaitForMessage re-check the list now that it holds the new name.
        changed.notify_all();
        if (!answer) return;
        // The answer runs outside the lock, so it may take its time (handing a picture,
        // cancelling, ending the program) while Count and WaitForMessage on the test thread still
        // get the lock.
        answer();
        {
            std::lock_guard lock(mutex);
            --answering;
        }
        // Wakes WaitForAnswers, which needs answering to drop to zero.
        changed.notify_all();
    }
    // A scan may end as soon as the answer published its picture, while the answer still
    // checks that the device is held: the device must outlive every answer.
    void WaitForAnswers() {
        std::unique_lock lock(mutex);
        // The wait is bounded at ten seconds and its result is ignored, so a stuck answer delays
        // TearDown but cannot hang it.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return answering == 0; });
    }
    // Returns false if the name has not been recorded at least count times within ten seconds; a
    // count above one waits for a repeat, such as one more DisableTwain than was already seen.
    bool WaitForMessage(const std::string& name, std::size_t count = 1) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), name)) >=
                   count;
        });
    }
    std::size_t Count(const std::string& name) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), name));
    }
    // Replaces the answer for later requests; while it is empty, requests are only recorded.
    void OnRequest(std::function<void()> answer) {
        std::lock_guard lock(mutex);
        onRequest = std::move(answer);
    }
    void HandPicture() {
        std::string why;
        // On failure the reason HandOffPicture gives is shown, and the test goes on.
        EXPECT_TRUE(scanlet::HandOffPicture(picturePath, &why)) << why;
    }
    void EndProgram() {
        // Closing the mutex is how a test makes the program go away; running is cleared so a
        // second call does nothing and the handle is never closed twice.
        if (running != nullptr) CloseHandle(running);
        running = nullptr;
    }
    void OpenDevice(scanlet::WaitLimits limits = {}) {
        ASSERT_EQ(Device::Open(&device, limits), SANE_STATUS_GOOD);
        // Open counts as complete once the listener sees the program told to enable capture,
        // within ten seconds.
        ASSERT_TRUE(WaitForMessage(hostmsg::kEnableTwain));
    }
    void SetWord(SANE_Int option, SANE_Word value) {
        SANE_Int info = 0;
        // info is passed only so Control can report into it; its flags are not checked here.
        ASSERT_EQ(device->Control(option, SANE_ACTION_SET_VALUE, &value, &info), SANE_STATUS_GOOD);
    }
    // Reads the whole frame in chunks of the given size.
    std::vector<std::uint8_t> ReadFrame(SANE_Int chunk) {
        std::vector<std::uint8_t> frame;
        std::vector<SANE_Byte> buffer(static_cast<std::size_t>(chunk));
        for (;;) {
            SANE_Int length = 0;
            // length tells how many bytes this call filled, possibly fewer than chunk. Example: a
            // 40x30 RGB frame is 3600 bytes; with chunk 77 that is 46 full reads (3542 bytes), one
            // of 58, then EOF.
            const SANE_Status status = device->Read(buffer.data(), chunk, &length);
            if (status == SANE_STATUS_EOF) return frame;
            // Any status other than GOOD or EOF is a failure, and the bytes read so far are
            // returned.
            EXPECT_EQ(status, SANE_STATUS_GOOD);
            if (status != SANE_STATUS_GOOD) return frame;
            frame.insert(frame.end(), buffer.begin(), buffer.begin() + length);
        }
    }
    // Files still in the hand-off folder, used to check that no picture is left behind.
    std::vector<std::string> Waiting() { return scanlettest::FilesIn(scanlet::HandOffFolder()); }

    std::string runtime;
    std::vector<std::uint8_t> jpeg;
    std::string picturePath;
    // The single-instance mutex handle; null once the program has been ended.
    HANDLE running = nullptr;
    std::unique_ptr<Device> device;
    // Guards messages, onRequest and answering, which both the listener thread and the test thread
    // use.
    std::mutex mutex;
    std::condition_variable changed;
    // Names of the received messages in order of arrival.
    std::vector<std::string> messages;
    std::function<void()> onRequest;
    // Number of answers currently running on the listener thread.
    int answering = 0;
};

TEST_F(Program, WithoutTheProgramThereIsNoDevice) {
    // With the mutex closed, Open fails with INVAL, leaves device null, and no data-source
    // semaphore is waiting.
    EndProgram();
    EXPECT_FALSE(scanlet::ProgramRunning());
    EXPECT_EQ(Device::Open(&device), SANE_STATUS_INVAL);
    EXPECT_EQ(device, nullptr);
    EXPECT_FALSE(DataSourceWaiting());
}

TEST_F(Program, HoldingTheDeviceEnablesCaptureAndOneClientHoldsIt) {
    EXPECT_TRUE(scanlet::ProgramRunning());
    OpenDevice();
    EXPECT_TRUE(DataSourceWaiting()) << "the semaphore the program releases exists";
    std::unique_ptr<Device> second;
    // A second client is refused with DEVICE_BUSY while the first holds the device.
    EXPECT_EQ(Device::Open(&second), SANE_STATUS_DEVICE_BUSY);
    EXPECT_TRUE(DataSourceWaiting()) << "the refused client took nothing away";
    device.reset();
    // Releasing the device tells the program to disable capture and removes the semaphore;
    // EnableTwain was counted once, so the refused Open sent none.
    EXPECT_TRUE(WaitForMessage(hostmsg::kDisableTwain));
    EXPECT_FALSE(DataSourceWaiting());
    EXPECT_EQ(Count(hostmsg::kEnableTwain), 1u);
}

TEST_F(Program, Options) {
    OpenDevice();
    SANE_Word count = 0;
    ASSERT_EQ(device->Control(scanlet::kOptionCount, SANE_ACTION_GET_VALUE, &count, nullptr),
              SANE_STATUS_GOOD);
    EXPECT_EQ(count, scanlet::kOptionsTotal);
    // The descriptor at index count is null, so the valid options run from 0 to count minus one.
    EXPECT_EQ(device->Descriptor(count), nullptr);
    EXPECT_STREQ(device->Descriptor(scanlet::kOptionResolution)->name, "resolution");
    EXPECT_STREQ(device->Descriptor(scanlet::kOptionPreview)->name, "preview");
    EXPECT_STREQ(device->Descriptor(scanlet::kOptionPreviewSize)->name, "preview-size");
    EXPECT_STREQ(device->Descriptor(scanlet::kOptionRequestCapture)->name, "request-capture");

    // Cases run in order against one device, so each sees the state the one before left: "preview
    // neither on nor off" reads back the TRUE that "preview on" set.
    const struct {
        const char* what;
        SANE_Int option;
        SANE_Word set;
        SANE_Status status;
        SANE_Word after;
        SANE_Int info;
    } cases[] = {
        {"the picture's resolution", scanlet::kOptionResolution, 72, SANE_STATUS_GOOD, 72, 0},
        {"another resolution", scanlet::kOptionResolution, 300, SANE_STATUS_GOOD, 72,
         SANE_INFO_INEXACT},
        {"preview on", scanlet::kOptionPreview, SANE_TRUE, SANE_STATUS_GOOD, SANE_TRUE,
         SANE_INFO_RELOAD_PARAMS},
        {"preview neither on nor off", scanlet::kOptionPreview, 2, SANE_STATUS_INVAL, SANE_TRUE, 0},
        {"preview size", scanlet::kOptionPreviewSize, 100, SANE_STATUS_GOOD, 100,
         SANE_INFO_RELOAD_PARAMS},
        {"preview size too small", scanlet::kOptionPreviewSize, 1, SANE_STATUS_GOOD,
         scanlet::kPreviewSizeMin, SANE_INFO_INEXACT | SANE_INFO_RELOAD_PARAMS},
        {"request capture off", scanlet::kOptionRequestCapture, SANE_FALSE, SANE_STATUS_GOOD,
         SANE_FALSE, SANE_INFO_RELOAD_PARAMS},
        {"the option count", scanlet::kOptionCount, 3, SANE_STATUS_INVAL, scanlet::kOptionsTotal,
         0},
    };
    for (const auto& c : cases) {
        // Before any picture the resolution is 72 and only that value is kept: 300 reads back as
        // 72 marked INEXACT; a preview size of 1 is raised to kPreviewSizeMin; the option count
        // cannot be set.
        SANE_Word value = c.set;
        // info starts at -1 so each case shows that Control writes it even when it refuses, as 0.
        SANE_Int info = -1;
        EXPECT_EQ(device->Control(c.option, SANE_ACTION_SET_VALUE, &value, &info), c.status)
            << c.what;
        EXPECT_EQ(info, c.info) << c.what;
        SANE_Word now = -1;
        device->Control(c.option, SANE_ACTION_GET_VALUE, &now, nullptr);
        EXPECT_EQ(now, c.after) << c.what;
    }
    SANE_Word value = 0;
    // An unknown index, an automatic setting and a null value are each refused with INVAL.
    EXPECT_EQ(device->Control(99, SANE_ACTION_GET_VALUE, &value, nullptr), SANE_STATUS_INVAL);
    EXPECT_EQ(device->Control(scanlet::kOptionPreview, SANE_ACTION_SET_AUTO, &value, nullptr),
              SANE_STATUS_INVAL);
    EXPECT_EQ(device->Control(scanlet::kOptionPreview, SANE_ACTION_GET_VALUE, nullptr, nullptr),
              SANE_STATUS_INVAL);
}

TEST_F(Program, AScanAsksForAPictureAndDeliversItAsTopDownRgbLines) {
    OpenDevice();
    // Each capture request is answered by handing off the stored picture, as the button panel
    // would.
    OnRequest([this] { HandPicture(); });
    SANE_Parameters before{};
    ASSERT_EQ(device->Parameters(&before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.lines, -1) << "nothing is known before the first picture";
    EXPECT_EQ(before.format, SANE_FRAME_RGB);

    // By the time Start returns, exactly one request has been sent and the picture's size is
    // known.
    ASSERT_EQ(device->Start(), SANE_STATUS_GOOD);
    EXPECT_EQ(Count(hostmsg::kRequestTwain), 1u);
    SANE_Parameters during{};
    ASSERT_EQ(device->Parameters(&during), SANE_STATUS_GOOD);
    EXPECT_EQ(during.pixels_per_line, 40);
    // 40 pixels of 3 bytes give 120 bytes per line.
    EXPECT_EQ(during.bytes_per_line, 120);
    EXPECT_EQ(during.lines, 30);
    EXPECT_EQ(during.depth, 8);
    EXPECT_EQ(during.last_frame, SANE_TRUE);
    SANE_Word resolution = 0;
    device->Control(scanlet::kOptionResolution, SANE_ACTION_GET_VALUE, &resolution, nullptr);
    EXPECT_EQ(resolution, 200) << "the picture's own resolution";

    // An odd chunk size crosses line boundaries.
    const auto frame = ReadFrame(77);
    // Each byte may differ from the libjpeg decode by at most 2.
    EXPECT_LE(scanlettest::LargestDifference(frame, scanlettest::DecodeJpeg(jpeg).rgb), 2);
    SANE_Parameters after{};
    ASSERT_EQ(device->Parameters(&after), SANE_STATUS_GOOD);
    EXPECT_EQ(after.lines, 30) << "the estimate is the last picture";
    EXPECT_EQ(after.pixels_per_line, 40);
    // The scan took its picture out of the hand-off folder.
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(Program, APictureTakenWithCaptureToTwainIsScannedWithoutAskingAndSizesTheEstimate) {
    OpenDevice();
    SetWord(scanlet::kOptionRequestCapture, SANE_FALSE);
    SetWord(scanlet::kOptionPreview, SANE_TRUE);
    SetWord(scanlet::kOptionPreviewSize, 32);
    HandPicture();
    SANE_Parameters before{};
    ASSERT_EQ(device->Parameters(&before), SANE_STATUS_GOOD);
    // Parameters already reflect the waiting picture before Start: 40x30 fitted to a longest side
    // of 32 gives 32x24.
    EXPECT_EQ(before.pixels_per_line, 32) << "the waiting picture, fitted for a preview";
    EXPECT_EQ(before.lines, 24);
    ASSERT_EQ(device->Start(), SANE_STATUS_GOOD);
    SANE_Parameters during{};
    ASSERT_EQ(device->Parameters(&during), SANE_STATUS_GOOD);
    EXPECT_EQ(during.pixels_per_line, before.pixels_per_line);
    EXPECT_EQ(during.lines, before.lines);
    // 32x24 RGB is 2304 bytes, read in a single chunk of 4096.
    EXPECT_EQ(ReadFrame(4096).size(), 32u * 24u * 3u);
    // With request-capture off the scan used the waiting picture and sent no request.
    EXPECT_EQ(Count(hostmsg::kRequestTwain), 0u);
}

TEST_F(Program, ACancelledScanLeavesNoPictureBehind) {
    OpenDevice();
    // The cancel comes while the scan waits for the picture.
    OnRequest([this] { device->Cancel(); });
    EXPECT_EQ(device->Start(), SANE_STATUS_CANCELLED);
    EXPECT_TRUE(Waiting().empty());
    // The picture that comes too late serves the next scan; that one is cancelled while
    // its lines are read.
    HandPicture();
    // A picture already waits, so any request now fails the test.
    OnRequest([] { ADD_FAILURE() << "a picture waits: no request"; });
    ASSERT_EQ(device->Start(), SANE_STATUS_GOOD);
    SANE_Byte byte = 0;
    SANE_Int length = 0;
    // Reading one byte puts the scan mid-frame before the cancel.
    ASSERT_EQ(device->Read(&byte, 1, &length), SANE_STATUS_GOOD);
    device->Cancel();
    // After the cancel, Read returns CANCELLED and reports no bytes.
    EXPECT_EQ(device->Read(&byte, 1, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(Waiting().empty());
    HandPicture();
    // The picture handed after the cancel goes when the device is destroyed.
    device.reset();
    EXPECT_TRUE(Waiting().empty()) << "the client's pictures go with it";
}

TEST_F(Program, TheProgramGoingAwayEndsAWaitingScanWithAnError) {
    const struct {
        const char* what;
        bool signals; // releases the semaphore (ends, or hides to the tray) or vanishes
    } cases[] = {{"releases", true}, {"vanishes", false}};
    for (const auto& c : cases) {
        // The previous case ended the program, so the mutex is made again before opening.
        if (running == nullptr) running = CreateMutexA(nullptr, FALSE, kSingleInstanceName);
        OpenDevice();
        // Releasing the semaphore or closing the mutex each end the program's side while Start
        // waits.
        OnRequest([this, c] {
            if (c.signals)
                EXPECT_TRUE(SignalDataSource());
            else
                EndProgram();
        });
        EXPECT_EQ(device->Start(), SANE_STATUS_IO_ERROR) << c.what;
        // The session does not recover: a second Start fails the same way.
        EXPECT_EQ(device->Start(), SANE_STATUS_IO_ERROR) << c.what << ": the session is over";
        // Counted before the reset, so only the DisableTwain sent by destroying the device is
        // looked for.
        const std::size_t disabled = Count(hostmsg::kDisableTwain);
        device.reset();
        if (c.signals) {
            // Still running (hidden to the tray): Capture to TWAIN goes off again.
            EXPECT_TRUE(WaitForMessage(hostmsg::kDisableTwain, disabled + 1)) << c.what;
        } else {
            EXPECT_EQ(Count(hostmsg::kDisableTwain), disabled) << c.what << ": nobody to tell";
        }
        EXPECT_FALSE(DataSourceWaiting()) << c.what;
        // Each case ends the program, so the next starts from a closed mutex.
        EndProgram();
    }
}

TEST_F(Program, AScanWaitsForAPictureOnlyWithinItsBound) {
    scanlet::WaitLimits limits;
    // The scan waits at most 300 ms for a picture, checking every 20 ms.
    limits.picture = std::chrono::milliseconds(300);
    limits.poll = std::chrono::milliseconds(20);
    OpenDevice(limits);
    OnRequest([] {}); // the capture fails: no picture comes
    // With no picture inside the bound Start returns IO_ERROR, while the program is still running.
    EXPECT_EQ(device->Start(), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(scanlet::ProgramRunning());
}

TEST_F(Program, ADamagedPictureIsAnErrorAndIsRemoved) {
    OpenDevice();
    const std::string bad = runtime + "/bad.jpg";
    // The second damaged picture is the first half of a good JPEG.
    auto cut = jpeg;
    cut.resize(cut.size() / 2);
    for (const auto& bytes : {std::vector<std::uint8_t>{'t', 'e', 'x', 't'}, cut}) {
        scanlettest::WriteBytes(bad, bytes);
        std::string why;
        // The hand-off accepts either file; the damage shows only when the scan reads it.
        ASSERT_TRUE(scanlet::HandOffPicture(bad, &why)) << why;
        // Each damaged picture makes Start fail and is removed from the folder.
        EXPECT_EQ(device->Start(), SANE_STATUS_IO_ERROR);
        EXPECT_TRUE(Waiting().empty());
    }
    OnRequest([this] { HandPicture(); });
    // A damaged picture does not end the session: the next scan with a good picture succeeds.
    EXPECT_EQ(device->Start(), SANE_STATUS_GOOD) << "the next picture is fine";
}

} // namespace
