// A network camera that speaks PTP/IP on a loopback port: the operations a generic PTP
// camera offers (device info, session, storage and objects, device properties, capture
// with its events, object transfer and delete, and live-view frames through the PTP 1.1
// stream operations). Programs that drive cameras over PTP/IP talk to it as to a camera
// on the network; one host session at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ptpip {

using Bytes = std::vector<std::uint8_t>;

// Device property data types as they travel.
enum class DataType : std::uint16_t {
    Uint8 = 0x0002,
    Int16 = 0x0003,
    Uint16 = 0x0004,
    Uint32 = 0x0006,
};

struct Property {
    std::uint16_t code = 0;
    DataType type = DataType::Uint16;
    bool writable = true;
    std::int64_t defaultValue = 0;
    std::int64_t value = 0;
    // The values the camera accepts; empty: the range below (step 0: any value).
    std::vector<std::int64_t> choices;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t step = 0;
};

struct CameraScene {
    // Served as the live-view frames in turn, each one complete JPEG.
    std::vector<Bytes> previewFrames;
    // The pictures a capture stores, taken in turn.
    std::vector<Bytes> pictures;
};

// The built-in scene: the portrait of the simulated PRSDK (its 320 x 240 frame and its
// 1600 x 1200 picture). No two frames in a row are the same, as with a real sensor: a
// small patch in the bottom right corner changes its shade from frame to frame.
CameraScene PortraitScene();

class Camera {
public:
    explicit Camera(CameraScene scene);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and answers in a thread of its own.
    // False when the port can't be bound.
    bool Start(std::uint16_t port = 0);
    // Ends the session in progress and the thread.
    void Stop();
    std::uint16_t Port() const { return port_; }
    // The port string a PTP/IP host takes ("ptpip:127.0.0.1:P:P": both connections on P).
    std::string PortKey() const;

    // Drops both connections, as a camera switched off does, after this many bytes of the
    // next object download.
    void CutNextDownloadAfter(std::size_t bytes);
    // Object downloads send one 64 KiB packet per this many milliseconds (0: at once), as
    // a camera on a slow network does.
    void SetDownloadPace(int milliseconds);

    // A full card refuses captures (StoreFull).
    void SetCardFull(bool full);

    // Current value of a property (0 for one the camera lacks).
    std::int64_t PropertyValue(std::uint16_t code) const;
    // The pictures stored by captures so far, in order (deleted ones included).
    std::vector<Bytes> CapturedPictures() const;
    // Objects still on the card (pictures and folders).
    std::size_t ObjectCount() const;
    std::uint64_t PreviewFramesServed() const { return framesServed_.load(); }
    // The last live-view frame served (empty before the first).
    Bytes LastPreviewFrame() const;

    struct State;

private:
    void Serve();

    std::unique_ptr<State> state_;
    mutable std::mutex lock_;
    std::thread thread_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> framesServed_{0};
    std::atomic<int> downloadPace_{0};
};

} // namespace ptpip
