/*
 * Serves one PTP/IP host at a time from a single thread. Start binds a loopback listening socket
 * and runs Serve, which does the two-connection handshake and then, per request, reads any
 * data-out phase, passes the request to State::Handle under lock_, and writes back the data
 * packets, the response and any events. State holds all the camera's contents: the properties, the
 * object tree seeded with two folders, the capture record and the live-view counter. The public
 * accessors and test switches read or change State under the same lock_, while the download pace
 * and the frame count go through atomics. Stop shuts the sockets down and joins the thread; the
 * destructor calls it.
 */
#include "ptpip/ptpip_camera.h"
#include "wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>

namespace ptpip {

namespace {

// Response codes.
constexpr std::uint16_t kOk = 0x2001;
constexpr std::uint16_t kGeneralError = 0x2002;
constexpr std::uint16_t kSessionNotOpen = 0x2003;
constexpr std::uint16_t kOperationNotSupported = 0x2005;
constexpr std::uint16_t kInvalidStorageId = 0x2008;
constexpr std::uint16_t kInvalidObjectHandle = 0x2009;
constexpr std::uint16_t kDevicePropNotSupported = 0x200A;
constexpr std::uint16_t kAccessDenied = 0x200F;
constexpr std::uint16_t kStoreFull = 0x200C;
constexpr std::uint16_t kDeviceBusy = 0x2019;
constexpr std::uint16_t kInvalidParentObject = 0x201A;
constexpr std::uint16_t kInvalidDevicePropValue = 0x201C;
constexpr std::uint16_t kInvalidParameter = 0x201D;
constexpr std::uint16_t kSessionAlreadyOpen = 0x201E;

// Operations.
enum Operation : std::uint16_t {
    kGetDeviceInfo = 0x1001,
    kOpenSession = 0x1002,
    kCloseSession = 0x1003,
    kGetStorageIds = 0x1004,
    kGetStorageInfo = 0x1005,
    kGetObjectHandles = 0x1007,
    kGetObjectInfo = 0x1008,
    kGetObject = 0x1009,
    kDeleteObject = 0x100B,
    kInitiateCapture = 0x100E,
    kGetDevicePropDesc = 0x1014,
    kGetDevicePropValue = 0x1015,
    kSetDevicePropValue = 0x1016,
    kGetStreamInfo = 0x1024,
    kGetStream = 0x1025,
};

// Event codes: a capture reports ObjectAdded and then CaptureComplete, and a refused capture on a
// full card reports StoreFull.
constexpr std::uint16_t kEventObjectAdded = 0x4002;
constexpr std::uint16_t kEventStoreFull = 0x400A;
constexpr std::uint16_t kEventCaptureComplete = 0x400D;
constexpr std::uint16_t kFormatFolder = 0x3001;
constexpr std::uint16_t kFormatJpeg = 0x3801;
// The only storage the camera has; every object info names it, and GetStorageInfo and
// GetObjectHandles refuse any other ID.
constexpr std::uint32_t kStorageId = 0x00010001;
// Used two ways: as a storage ID it means every storage, and as the parent in GetObjectHandles it
// selects only top-level objects (see Handles).
constexpr std::uint32_t kAll = 0xFFFFFFFF;
// The two folders have fixed handles 1 and 2, which is why State::nextHandle starts at 3.
constexpr std::uint32_t kDcimFolder = 1;
constexpr std::uint32_t kPictureFolder = 2;
// Property whose bit 0 must be set before GetStream serves a frame; it accepts only 0 and 1.
constexpr std::uint16_t kEnabledStreams = 0x5021;
// Every object reports this same time as both its capture and modification date.
constexpr const char* kFileDate = "20260101T120000";
// The reason sent in an InitFail to a second host that tries to connect during a session.
constexpr std::uint32_t kFailBusy = 2;
// How long the handshake waits for the event connection, and how long a refused host gets to send
// its first packet.
constexpr int kHandshakeMs = 5000;

// Bytes the camera holds once and hands out by reference: a picture lives in the
// scene, in its object on the card and in the capture record without being copied.
using Shared = std::shared_ptr<const Bytes>;

// One entry on the card; folders have no data, so their size reads as 0.
struct Object {
    std::uint32_t parent = 0;
    std::uint16_t format = kFormatJpeg;
    std::string name;
    Shared data;
};

// Builds an enumerated property whose default and current value start equal; with an empty list
// and step left at 0, Accepts takes any value.
Property Choice(std::uint16_t code, DataType type, std::int64_t value,
                std::vector<std::int64_t> choices) {
    Property p;
    p.code = code;
    p.type = type;
    p.defaultValue = value;
    p.value = value;
    p.choices = std::move(choices);
    return p;
}

// The property set a new State starts with. The battery level is a read-only range 0 to 100 in
// steps of 1; the 0x5020 entry is read-only with no choices, so its description has no form.
std::vector<Property> DefaultProperties() {
    Property battery;
    battery.code = 0x5001;
    battery.type = DataType::Uint8;
    battery.writable = false;
    battery.defaultValue = battery.value = 80;
    battery.maximum = 100;
    battery.step = 1;
    Property supported = Choice(0x5020, DataType::Uint32, 1, {});
    supported.writable = false;
    using enum DataType;
    return {battery,
            Choice(0x5004, Uint8, 2, {1, 2, 3}),                     // compression
            Choice(0x5005, Uint16, 2, {2, 4, 5, 6, 7}),              // white balance
            Choice(0x5007, Uint16, 560, {280, 400, 560, 800, 1100}), // f-number x 100
            Choice(0x500A, Uint16, 2, {1, 2, 3}),                    // focus mode
            Choice(0x500C, Uint16, 2, {1, 2, 3}),                    // flash mode
            Choice(0x500D, Uint32, 80, {10, 20, 40, 80, 166, 333}),  // 1/10000 s
            Choice(0x500E, Uint16, 2, {1, 2, 3, 4}),                 // exposure program
            Choice(0x500F, Uint16, 100, {100, 200, 400, 800, 1600}), // ISO
            Choice(0x5010, Int16, 0, {-2000, -1000, 0, 1000, 2000}), // milli-EV
            Choice(0x5013, Uint16, 1, {1, 2}),                       // still capture mode
            supported,
            Choice(kEnabledStreams, Uint32, 0, {0, 1})};
}

// Choices win over the range. Example: the 0x500D entry accepts 166 but not 150; a range property
// with minimum 0, maximum 100 and step 1 accepts 80 but not 101, and step 0 accepts anything.
bool Accepts(const Property& p, std::int64_t value) {
    if (!p.choices.empty())
        return std::find(p.choices.begin(), p.choices.end(), value) != p.choices.end();
    if (p.step == 0) return true;
    return value >= p.minimum && value <= p.maximum && (value - p.minimum) % p.step == 0;
}

// Turns off Nagle so small response and event packets leave at once; a failure is ignored.
void SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Milliseconds -1 waits without limit and 0 only takes a host already queued; -1 is returned on
// timeout, poll error or a failed accept.
int AcceptWithin(int listenFd, int milliseconds) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return -1;
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd >= 0) SetNoDelay(fd);
    return fd;
}

// What Handle decided: the response code, the bytes of a data-in phase if any, and events that
// Serve sends on the event connection after the response.
struct Reply {
    std::uint16_t code = kOk;
    Shared data; // a data-in phase before the response
    std::vector<std::pair<std::uint16_t, std::uint32_t>> events;
};

Reply Fail(std::uint16_t code) {
    return Reply{code, nullptr, {}};
}
Reply WithData(Shared data) {
    return Reply{kOk, std::move(data), {}};
}
// Moves freshly built bytes into a shared buffer so every reply carries data the same way.
Reply WithData(Bytes data) {
    return WithData(std::make_shared<const Bytes>(std::move(data)));
}

} // namespace

// All fields are read and changed only under Camera::lock_, by Serve and by the public accessors.
// pictures holds the scene's pictures as shared buffers, captured is the record of every capture
// (kept after deletion), cutAfter is a one-shot byte limit for the next download, and the two
// descriptors are published so Stop can shut them down.
struct Camera::State {
    CameraScene scene;
    std::vector<Shared> pictures;
    std::vector<Property> properties = DefaultProperties();
    std::map<std::uint32_t, Object> objects;
    std::uint32_t nextHandle = 3;
    std::vector<Shared> captured;
    bool sessionOpen = false;
    bool cardFull = false;
    std::uint64_t framesServed = 0;
    Bytes lastFrame;
    std::optional<std::size_t> cutAfter;
    int commandFd = -1;
    int eventFd = -1;

    // Seeds the card: DCIM at the top (parent 0) and 100SIMCM inside it, where captures are
    // stored.
    State() {
        objects[kDcimFolder] = Object{0, kFormatFolder, "DCIM", nullptr};
        objects[kPictureFolder] = Object{kDcimFolder, kFormatFolder, "100SIMCM", nullptr};
    }

    // Linear search by code; null for a property the camera lacks.
    Property* Find(std::uint16_t code) {
        for (auto& p : properties)
            if (p.code == code) return &p;
        return nullptr;
    }

    Bytes DeviceInfo() const {
        Writer w;
        w.U16(100);
        w.U32(0); // no vendor extension: the standard operations only
        w.U16(0);
        w.String("");
        w.U16(0);
        // The operations listed here are the ones Handle's switch answers; anything else gets
        // OperationNotSupported.
        w.Array16({kGetDeviceInfo, kOpenSession, kCloseSession, kGetStorageIds, kGetStorageInfo,
                   kGetObjectHandles, kGetObjectInfo, kGetObject, kDeleteObject, kInitiateCapture,
                   kGetDevicePropDesc, kGetDevicePropValue, kSetDevicePropValue, kGetStreamInfo,
                   kGetStream});
        w.Array16({kEventObjectAdded, 0x4003, 0x4006, kEventCaptureComplete});
        std::vector<std::uint16_t> codes;
        // The supported-property list is built from properties itself, so it always matches what
        // Find can return.
        for (const auto& p : properties)
            codes.push_back(p.code);
        w.Array16(codes);
        w.Array16({kFormatJpeg});
        w.Array16({kFormatJpeg, kFormatFolder});
        w.String("Capdeck Test Optics");
        w.String("Wire Camera W1");
        w.String("1.0");
        w.String("W1-000316");
        return w.Take();
    }

    static Bytes StorageInfo() {
        Writer w;
        w.U16(4); // removable RAM
        w.U16(3); // DCF
        w.U16(0); // read-write
        w.U64(std::uint64_t{8} << 30);
        w.U64(std::uint64_t{4} << 30);
        w.U32(1000);
        w.String("SD card");
        w.String("WIRECAM");
        return w.Take();
    }

    static Bytes ObjectInfo(const Object& o) {
        const bool folder = o.format == kFormatFolder;
        Writer w;
        w.U32(kStorageId);
        w.U16(o.format);
        w.U16(0);
        w.U32(static_cast<std::uint32_t>(o.data ? o.data->size() : 0));
        w.U16(0);
        for (int i = 0; i < 6; ++i)
            w.U32(0); // thumbnail and image dimensions unknown
        w.U32(o.parent);
        w.U16(folder ? 1 : 0);
        w.U32(0);
        w.U32(0);
        w.String(o.name);
        w.String(kFileDate);
        w.String(kFileDate);
        w.String("");
        return w.Take();
    }

    // Parent 0 lists every object, kAll lists top-level ones (parent 0), any other handle its
    // direct children. Example: kAll gives [1], 1 gives [2], and 2 gives the captured pictures
    // still on the card.
    Bytes Handles(std::uint32_t parent) const {
        Writer w;
        std::vector<std::uint32_t> found;
        for (const auto& [handle, o] : objects)
            if (parent == 0 || o.parent == (parent == kAll ? 0 : parent)) found.push_back(handle);
        w.U32(static_cast<std::uint32_t>(found.size()));
        for (const auto h : found)
            w.U32(h);
        return w.Take();
    }

    // After code, type, writability, default and current value comes the form: flag 2 with a
    // 16-bit count and the choices, flag 1 with minimum, maximum and step, or flag 0 with nothing.
    // The battery gets form 1 with 0, 100 and 1.
    static Bytes Description(const Property& p) {
        Writer w;
        w.U16(p.code);
        w.U16(static_cast<std::uint16_t>(p.type));
        w.U8(p.writable ? 1 : 0);
        w.Value(p.type, p.defaultValue);
        w.Value(p.type, p.value);
        if (!p.choices.empty()) {
            w.U8(2);
            w.U16(static_cast<std::uint16_t>(p.choices.size()));
            for (const auto c : p.choices)
                w.Value(p.type, c);
        } else if (p.step != 0) {
            w.U8(1);
            w.Value(p.type, p.minimum);
            w.Value(p.type, p.maximum);
            w.Value(p.type, p.step);
        } else {
            w.U8(0);
        }
        return w.Take();
    }

    // The frame size is written into two fields; Handle passes the largest preview frame, so every
    // frame served fits, and 0 when there are none.
    static Bytes StreamInfo(std::size_t frameSize) {
        Writer w;
        w.U64(36);
        w.U64(1000);
        w.U32(0);
        w.U32(static_cast<std::uint32_t>(frameSize));
        w.U32(0);
        w.U32(static_cast<std::uint32_t>(frameSize));
        w.U32(1);
        return w.Take();
    }

    // Pictures are taken in turn by the number of captures so far: with two pictures, captures 1,
    // 2 and 3 store pictures 0, 1 and 0. The name uses the count after the push, so the first is
    // IMG_0001.JPG and the 10000th wraps to IMG_0000.JPG; handles run from 3 upward.
    Reply Capture() {
        if (pictures.empty()) return Fail(kGeneralError);
        // As a camera does, the refusal also comes as an event: a host waiting for the
        // capture's events learns of it there.
        if (cardFull) return Reply{kStoreFull, nullptr, {{kEventStoreFull, kStorageId}}};
        // The reference is kept before the push_back, which copies the shared pointer so the
        // picture is not copied.
        const Shared& picture = pictures[captured.size() % pictures.size()];
        captured.push_back(picture);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04zu.JPG", captured.size() % 10000);
        const std::uint32_t handle = nextHandle++;
        objects[handle] = Object{kPictureFolder, kFormatJpeg, name, picture};
        // The new object is announced before the capture is reported complete.
        return Reply{kOk, nullptr, {{kEventObjectAdded, handle}, {kEventCaptureComplete, 0}}};
    }

    // Checks run in this order: unknown code gives DevicePropNotSupported, read-only gives
    // AccessDenied, and then the data must decode as the property's type with no bytes left over
    // and be accepted, else InvalidDevicePropValue; only then is the value stored.
    Reply SetValue(std::uint16_t code, const Bytes& data) {
        Property* p = Find(code);
        if (p == nullptr) return Fail(kDevicePropNotSupported);
        if (!p->writable) return Fail(kAccessDenied);
        Reader r(data);
        const auto value = r.Value(p->type);
        if (!value || r.Remaining() != 0 || !Accepts(*p, *value))
            return Fail(kInvalidDevicePropValue);
        p->value = *value;
        return Reply{};
    }

    std::size_t LargestFrame() const {
        std::size_t largest = 0;
        for (const auto& f : scene.previewFrames)
            largest = std::max(largest, f.size());
        return largest;
    }

    // Only GetDeviceInfo and OpenSession work without a session; OpenSession refuses session ID 0
    // and a second open. The param lambda reads a missing parameter as 0, so a request with fewer
    // parameters behaves as if they were 0.
    Reply Handle(const Request& q, const Bytes& dataOut) {
        const auto param = [&](std::size_t i) { return i < q.params.size() ? q.params[i] : 0u; };
        if (q.operation == kGetDeviceInfo) return WithData(DeviceInfo());
        if (q.operation == kOpenSession) {
            if (param(0) == 0) return Fail(kInvalidParameter);
            if (sessionOpen) return Fail(kSessionAlreadyOpen);
            sessionOpen = true;
            return Reply{};
        }
        if (!sessionOpen) return Fail(kSessionNotOpen);
        switch (q.operation) {
        case kCloseSession:
            sessionOpen = false;
            return Reply{};
        case kGetStorageIds: {
            Writer w;
            w.U32(1);
            w.U32(kStorageId);
            return WithData(w.Take());
        }
        case kGetStorageInfo:
            return param(0) == kStorageId ? WithData(StorageInfo()) : Fail(kInvalidStorageId);
        case kGetObjectHandles:
            // Parameter 0 is the storage and parameter 2 the parent; a parent that is neither 0,
            // kAll nor an existing handle is refused.
            if (param(0) != kAll && param(0) != kStorageId) return Fail(kInvalidStorageId);
            if (param(2) != 0 && param(2) != kAll && !objects.contains(param(2)))
                return Fail(kInvalidParentObject);
            return WithData(Handles(param(2)));
        case kGetObjectInfo:
        case kGetObject: {
            const auto it = objects.find(param(0));
            if (it == objects.end()) return Fail(kInvalidObjectHandle);
            if (q.operation == kGetObjectInfo) return WithData(ObjectInfo(it->second));
            // Folders have no bytes to send, so GetObject refuses them as invalid handles while
            // GetObjectInfo still describes them.
            if (it->second.format == kFormatFolder) return Fail(kInvalidObjectHandle);
            return WithData(it->second.data);
        }
        case kDeleteObject: {
            const auto it = objects.find(param(0));
            if (it == objects.end()) return Fail(kInvalidObjectHandle);
            // Folders can't be deleted; deleting a picture drops only its card entry, so
            // CapturedPictures still returns it.
            if (it->second.format == kFormatFolder) return Fail(kAccessDenied);
            objects.erase(it);
            return Reply{};
        }
        case kInitiateCapture:
            return Capture();
        case kGetDevicePropDesc:
        case kGetDevicePropValue: {
            const Property* p = Find(static_cast<std::uint16_t>(param(0)));
            if (p == nullptr) return Fail(kDevicePropNotSupported);
            if (q.operation == kGetDevicePropDesc) return WithData(Description(*p));
            Writer w;
            w.Value(p->type, p->value);
            return WithData(w.Take());
        }
        case kSetDevicePropValue:
            return SetValue(static_cast<std::uint16_t>(param(0)), dataOut);
        case kGetStreamInfo:
            return WithData(StreamInfo(LargestFrame()));
        case kGetStream: {
            const Property* enabled = Find(kEnabledStreams);
            // The stream property is always found, since DefaultProperties includes it. A frame is
            // served only while bit 0 is set and the scene has frames; otherwise the host gets
            // DeviceBusy.
            if ((enabled->value & 1) == 0 || scene.previewFrames.empty()) return Fail(kDeviceBusy);
            // Frames are served round robin by the running count: with three frames, requests 1 to
            // 4 get frames 0, 1, 2 and 0.
            lastFrame = scene.previewFrames[framesServed++ % scene.previewFrames.size()];
            return WithData(lastFrame);
        }
        default:
            return Fail(kOperationNotSupported);
        }
    }
};

namespace {

// The payload is the connection number, a fixed 16-byte identifier, the name as one 16-bit unit
// per character ending with a zero unit, and a closing 32-bit field.
Bytes CommandAck() {
    Writer w;
    w.U32(1); // connection number
    for (int i = 0; i < 16; ++i)
        w.U8(static_cast<std::uint8_t>(0xC0 + i));
    const std::string name = "WireCam";
    for (const char c : name)
        w.U16(static_cast<std::uint8_t>(c));
    w.U16(0);
    w.U32(0x00010000);
    return Frame(kInitCommandAck, w.Data());
}

// Both connections of a host, or -1s when the handshake failed.
std::pair<int, int> Handshake(int listenFd) {
    // The command connection is awaited without a time limit, but the event connection must follow
    // within kHandshakeMs and each side must send the right init packet first.
    const int command = AcceptWithin(listenFd, -1);
    if (command < 0) return {-1, -1};
    const auto init = ReadPacket(command);
    int event = -1;
    if (init && init->type == kInitCommandRequest && SendAll(command, CommandAck())) {
        event = AcceptWithin(listenFd, kHandshakeMs);
        const auto eventInit = event >= 0 ? ReadPacket(event) : std::nullopt;
        if (eventInit && eventInit->type == kInitEventRequest &&
            SendAll(event, Frame(kInitEventAck, {})))
            return {command, event};
    }
    // On any failure both sockets are closed, so a half-made session never holds a descriptor.
    close(command);
    if (event >= 0) close(event);
    return {-1, -1};
}

// A camera serves one host: another one that connects meanwhile is told it is busy.
void RefuseOthersUntilReadable(int listenFd, int command) {
    // Returns when the host's command socket reports anything (data, hangup or error), when the
    // listening socket reports something other than a waiting host, or when poll fails other than
    // by interruption.
    for (;;) {
        pollfd waits[2] = {{command, POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[0].revents != 0 || (waits[1].revents & ~POLLIN) != 0) return;
        if ((waits[1].revents & POLLIN) == 0) continue;
        // Zero wait: poll has just said a host is queued.
        const int other = AcceptWithin(listenFd, 0);
        if (other < 0) continue;
        pollfd first{other, POLLIN, 0};
        // The intruder gets kHandshakeMs to speak; only a command init request is answered with
        // InitFail carrying the busy reason, and the socket is closed either way.
        if (poll(&first, 1, kHandshakeMs) == 1) {
            const auto init = ReadPacket(other);
            Writer reason;
            reason.U32(kFailBusy);
            if (init && init->type == kInitCommandRequest)
                SendAll(other, Frame(kInitFail, reason.Data()));
        }
        close(other);
    }
}

} // namespace

// Each scene picture is moved into a shared buffer once; the moved-from entries are then cleared
// so the scene holds only the preview frames.
Camera::Camera(CameraScene scene) : state_(std::make_unique<State>()) {
    state_->scene = std::move(scene);
    for (auto& picture : state_->scene.pictures)
        state_->pictures.push_back(std::make_shared<const Bytes>(std::move(picture)));
    state_->scene.pictures.clear();
}

Camera::~Camera() {
    Stop();
}

// A second Start while the thread runs returns false. Asking for port 0 lets the system pick one,
// which getsockname reads back into port_.
bool Camera::Start(std::uint16_t port) {
    if (thread_.joinable()) return false;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// Shuts down the listening socket and, under lock_, the session sockets, so the serving thread's
// waits and reads return; the listening descriptor is closed only after the join, when the thread
// can no longer use it.
void Camera::Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    {
        std::lock_guard guard(lock_);
        shutdown(listenFd_, SHUT_RDWR);
        if (state_->commandFd >= 0) shutdown(state_->commandFd, SHUT_RDWR);
        if (state_->eventFd >= 0) shutdown(state_->eventFd, SHUT_RDWR);
    }
    thread_.join();
    close(listenFd_);
    listenFd_ = -1;
}

// The same port appears twice because both connections are accepted on the one listening socket.
std::string Camera::PortKey() const {
    return "ptpip:127.0.0.1:" + std::to_string(port_) + ":" + std::to_string(port_);
}

void Camera::SetCardFull(bool full) {
    std::lock_guard guard(lock_);
    state_->cardFull = full;
}

void Camera::SetDownloadPace(int milliseconds) {
    downloadPace_ = milliseconds;
}

void Camera::CutNextDownloadAfter(std::size_t bytes) {
    std::lock_guard guard(lock_);
    state_->cutAfter = bytes;
}

std::int64_t Camera::PropertyValue(std::uint16_t code) const {
    std::lock_guard guard(lock_);
    const Property* p = state_->Find(code);
    return p != nullptr ? p->value : 0;
}

Bytes Camera::LastPreviewFrame() const {
    std::lock_guard guard(lock_);
    return state_->lastFrame;
}

// Returns copies, so a caller's bytes stay valid whatever the camera does later.
std::vector<Bytes> Camera::CapturedPictures() const {
    std::lock_guard guard(lock_);
    std::vector<Bytes> copies;
    for (const auto& picture : state_->captured)
        copies.push_back(*picture);
    return copies;
}

std::size_t Camera::ObjectCount() const {
    std::lock_guard guard(lock_);
    return state_->objects.size();
}

void Camera::Serve() {
    while (!stopping_) {
        const auto [command, event] = Handshake(listenFd_);
        // A failed handshake just tries again with the next host until Stop sets stopping_.
        if (command < 0) continue;
        {
            std::lock_guard guard(lock_);
            state_->commandFd = command;
            state_->eventFd = event;
            // A Stop that ran after the handshake but before the descriptors were published found
            // nothing to shut down, so the new command socket is shut down here and the session
            // ends at once.
            if (stopping_) shutdown(command, SHUT_RDWR);
        }
        bool connected = true;
        while (connected) {
            // Between requests, other hosts that connect are refused; this returns once the
            // current host sends something or hangs up.
            RefuseOthersUntilReadable(listenFd_, command);
            const auto packet = ReadPacket(command);
            const auto request = packet && packet->type == kCommandRequest
                                     ? ParseRequest(packet->payload)
                                     : std::nullopt;
            if (!request) break;
            std::optional<Bytes> dataOut;
            // A data-out phase (dataPhase 2) carries the value of SetDevicePropValue; if it can't
            // be read the session ends.
            if (request->dataPhase == 2) {
                dataOut = ReadDataPhase(command, request->transaction);
                if (!dataOut) break;
            }
            std::lock_guard guard(lock_);
            const Reply reply = state_->Handle(*request, dataOut.value_or(Bytes{}));
            // The count is copied to the atomic so PreviewFramesServed needs no lock.
            framesServed_ = state_->framesServed;
            Outgoing out;
            std::size_t limit = std::numeric_limits<std::size_t>::max();
            // The cut applies to the next GetObject that has data and then clears itself: only
            // limit bytes of the data are sent, no response follows and the session ends, as when
            // the camera is switched off.
            if (reply.data && request->operation == kGetObject && state_->cutAfter) {
                limit = *state_->cutAfter;
                state_->cutAfter.reset();
                connected = false;
            }
            if (reply.data) AppendDataPackets(out, request->transaction, *reply.data, limit);
            if (connected) out.Add(ResponsePacket(reply.code, request->transaction));
            // Paced, one data packet per pause; otherwise the reply leaves in large
            // writes, as a camera streams from its card.
            const int pace = request->operation == kGetObject ? downloadPace_.load() : 0;
            // Each write carries at most one data chunk and its 12-byte header; a failed send also
            // ends the session.
            connected = out.Send(command, kDataChunk + 12, pace) && connected;
            // Events follow the response, so a host sees a capture's response before ObjectAdded
            // and CaptureComplete.
            for (const auto& [code, param] : reply.events)
                SendAll(event, EventPacket(code, request->transaction, param));
        }
        // Closing the connection also closes the session, so the next host can open its own.
        std::lock_guard guard(lock_);
        state_->sessionOpen = false;
        state_->commandFd = state_->eventFd = -1;
        close(command);
        close(event);
    }
}

} // namespace ptpip
