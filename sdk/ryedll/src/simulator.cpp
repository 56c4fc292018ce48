// The simulated cameras behind the vendor functions and the control API. All state is
// under one lock; GetPicture's progress function is called without it, so it may call
// back into the library.
#include "ryedll/ryedll.h"
#include "ryedll/ryedll_control.h"

#include "embedded_data.h"
#include "images.h"
#include "jpeg_codec.h"
#include "scenario.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

// C linkage with default visibility, so these names are exported even when the library is built
// with hidden symbols.
#define RYE_EXPORT extern "C" __attribute__((visibility("default")))

namespace ryesim {
namespace {

// Live-view frames are 160 x 120 JPEGs at quality 80; LoadScene scales every scene to this size.
constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;
constexpr int kFrameQuality = 80;
// GetPicture copies in 64 KiB blocks and calls the progress function after each block.
constexpr std::size_t kTransferBlock = 64 * 1024;
// The "most recent 2000" lines of the call history.
constexpr std::size_t kHistoryLength = 2000;
// Scene files over 8 MiB are refused by ReadSmallFile.
constexpr std::size_t kMaxSceneFileBytes = 8u << 20;

using prsim::Bytes;
using prsim::RgbImage;

// Runtime state of one camera. spec holds the property codes the setters change; online starts
// from spec.online and can be switched by RYESIM_SetOnline. Pictures are shared immutable buffers,
// so GetPicture can keep one alive after the lock is released. current is 0 for the live view or
// 1..pictures.size() for a stored picture; frames counts delivered live-view reads and also places
// the frame marker.
struct Camera {
    CameraSpec spec;
    bool online = true;
    bool connected = false;
    std::shared_ptr<const RgbImage> scene;
    std::vector<std::shared_ptr<const Bytes>> pictures;
    int current = 0; // 0: the live-view image
    Bytes liveView;
    std::uint32_t frames = 0;
    std::chrono::steady_clock::time_point nextFrame{};
};

// Every field is guarded by lock; loaded records that the default scenario has been read once.
struct State {
    std::mutex lock;
    std::vector<Camera> cameras;
    std::string lastError;
    std::uint32_t failFrames = 0;
    bool failTransfer = false;
    std::shared_ptr<const Bytes> lastCapture;
    std::deque<std::string> history;
    bool loaded = false;
};

State& Sim() {
    static State* state = new State; // never destroyed: callers may outlive exit handlers
    return *state;
}

// Kept outside the lock: g_active counts vendor calls in progress, and Connect reads
// g_connectDelay after the lock is released.
std::atomic<int> g_active{0};
std::atomic<std::uint32_t> g_connectDelay{0};
std::atomic<std::uint32_t> g_overlaps{0};

// Marks one vendor call as running, to count calls that overlap.
class CallScope {
public:
    CallScope() {
        // fetch_add returns the previous count, so any value above 0 means another call was
        // already running; the scope is entered before the lock is taken, so a call waiting for
        // the lock counts as overlapping too.
        if (g_active.fetch_add(1) > 0) ++g_overlaps;
    }
    ~CallScope() { --g_active; }
};

void Record(State& s, const char* name, std::initializer_list<long long> args) {
    std::ostringstream line;
    line << name;
    for (long long a : args)
        line << ' ' << a;
    s.history.push_back(line.str());
    // Dropping the oldest line keeps the history at 2000 entries.
    if (s.history.size() > kHistoryLength) s.history.pop_front();
}

bool ReadSmallFile(const std::string& path, Bytes* out) {
    // Opening at the end lets tellg give the size; an empty or over-large file is refused before
    // the seek back to the start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxSceneFileBytes) return false;
    out->resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

// The live-view scene at 160 x 120.
std::shared_ptr<const RgbImage> LoadScene(const std::string& path, std::string* error) {
    std::optional<RgbImage> image;
    // An empty path selects the built-in scene; a file that can't be read or decoded leaves image
    // empty and gives an error naming the path.
    if (path.empty()) {
        const prsim::EmbeddedFile builtIn = prsim::BuiltInScene();
        image = prsim::DecodeJpeg(builtIn.data, builtIn.size);
    } else if (Bytes file; ReadSmallFile(path, &file)) {
        image = prsim::DecodeJpeg(file.data(), file.size());
    }
    if (!image) {
        *error = "scene '" + path + "' is not a readable JPEG picture";
        return nullptr;
    }
    if (image->width != kFrameWidth || image->height != kFrameHeight)
        image = prsim::Resize(*image, kFrameWidth, kFrameHeight);
    return std::make_shared<const RgbImage>(std::move(*image));
}

// Fails as a whole on the first camera whose scene or picture can't be made, with the reason left
// in error. One capture is made per camera, and all of its stored pictures share that single
// buffer.
std::optional<std::vector<Camera>> BuildCameras(const std::vector<CameraSpec>& specs,
                                                std::string* error) {
    std::vector<Camera> cameras;
    for (const CameraSpec& spec : specs) {
        Camera camera;
        camera.spec = spec;
        camera.online = spec.online;
        camera.scene = LoadScene(spec.scene, error);
        if (!camera.scene) return std::nullopt;
        if (spec.storedPictures > 0) {
            const prsim::Capture capture = prsim::MakeCapture(
                spec.source, spec.pictureWidth, spec.pictureHeight, spec.pictureBytes, error);
            if (!capture.fullImage) return std::nullopt;
            camera.pictures.assign(static_cast<std::size_t>(spec.storedPictures),
                                   capture.fullImage);
        }
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

// "/a/b/s.ini" gives "/a/b"; a bare "s.ini" gives "", so Resolve leaves relative names unchanged.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Replaces the cameras with a scenario (held lock); false with lastError set.
bool LoadText(State& s, const std::string& text, const std::string& base) {
    // Parsing and building both finish before s.cameras is touched, so a bad scenario leaves the
    // old cameras in place.
    auto specs = ParseScenario(text, base, &s.lastError);
    if (!specs) return false;
    auto cameras = BuildCameras(*specs, &s.lastError);
    if (!cameras) return false;
    s.cameras = std::move(*cameras);
    // A new scenario also drops pending faults, the last capture and the history; the connect
    // delay and the overlap count are reset only by RYESIM_Reset.
    s.failFrames = 0;
    s.failTransfer = false;
    s.lastCapture.reset();
    s.history.clear();
    s.lastError.clear();
    return true;
}

bool LoadFile(State& s, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        s.lastError = "cannot read scenario '" + path + "'";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadText(s, text.str(), FolderOf(path));
}

// The environment's scenario, or one built-in camera.
void LoadDefault(State& s) {
    // An unset or empty variable gives one camera with every default.
    const char* path = std::getenv(RYESIM_SCENARIO_ENV);
    const bool ok =
        path != nullptr && *path != '\0' ? LoadFile(s, path) : LoadText(s, "[camera]\n", "");
    // Unlike RYESIM_LoadScenario, a failed default load leaves no cameras at all. loaded is still
    // set, so the failure is reported once and not retried on every call.
    if (!ok) {
        s.cameras.clear();
        std::fprintf(stderr, "RyeDLL: %s\n", s.lastError.c_str());
    }
    s.loaded = true;
}

State& Loaded() {
    State& s = Sim();
    if (!s.loaded) LoadDefault(s);
    return s;
}

// The camera at index when it answers (online), else null.
Camera* Reachable(State& s, int index) {
    // Whether the camera is connected is not checked; only its index and its online flag decide.
    if (index < 0 || static_cast<std::size_t>(index) >= s.cameras.size()) return nullptr;
    Camera& camera = s.cameras[static_cast<std::size_t>(index)];
    return camera.online ? &camera : nullptr;
}

// One vendor call: records it and runs body(state) under the lock.
template <class Body>
int Call(const char* name, std::initializer_list<long long> args, Body&& body) {
    // Order: mark the call as running, make sure a scenario is loaded, lock, record, then run the
    // body. Every call is recorded, including ones that then fail.
    CallScope scope;
    State& s = Loaded();
    std::lock_guard guard(s.lock);
    Record(s, name, args);
    return body(s);
}

template <class Body>
int OnCamera(const char* name, int index, std::initializer_list<long long> args, Body&& body) {
    // Out-of-range or offline cameras answer RYE_ERR_NO_CAMERA without running body.
    return Call(name, args, [&](State& s) {
        Camera* camera = Reachable(s, index);
        return camera != nullptr ? body(s, *camera) : RYE_ERR_NO_CAMERA;
    });
}

Bytes MakeLiveView(const RgbImage& scene, std::uint32_t frame) {
    RgbImage image = scene;
    // A small marker moving along the bottom edge tells frames apart.
    const int x0 = static_cast<int>(frame % (kFrameWidth - 4));
    for (int y = kFrameHeight - 4; y < kFrameHeight; ++y)
        for (int x = x0; x < x0 + 4; ++x)
            std::memset(image.at(x, y), 255, 3);
    return prsim::EncodeJpeg(image, kFrameQuality);
}

const Bytes* Selected(const Camera& camera) {
    // Picture 0 exists only once Preview has made a live-view image. With 2 stored pictures,
    // current 3 and negative values give null.
    if (camera.current == 0) return camera.liveView.empty() ? nullptr : &camera.liveView;
    if (camera.current < 0 || static_cast<std::size_t>(camera.current) > camera.pictures.size())
        return nullptr;
    return camera.pictures[static_cast<std::size_t>(camera.current) - 1].get();
}

std::int32_t* Property(Camera& camera, const char* name) {
    // Null for an unknown name. GetCode, SetCode and the exposure functions dereference the result
    // directly, relying on the default names always being in the map.
    const auto found = camera.spec.properties.find(name);
    return found == camera.spec.properties.end() ? nullptr : &found->second;
}

int GetCode(const char* function, const char* property, int index) {
    return OnCamera(function, index, {index},
                    [&](State&, Camera& c) { return *Property(c, property); });
}

int SetCode(const char* function, const char* property, int index, int value) {
    return OnCamera(function, index, {index, value}, [&](State&, Camera& c) {
        *Property(c, property) = value;
        return RYE_OK;
    });
}

// What GetPicture hands over: a copy of the picture, taken under the lock.
struct Transfer {
    // The shared pointer keeps the bytes alive even if ErasePicture removes the picture while
    // blocks are being copied.
    std::shared_ptr<const Bytes> picture;
    std::size_t length = 0;
    bool breakOff = false;
};

} // namespace
} // namespace ryesim

using namespace ryesim;

RYE_EXPORT int InitControl(void) {
    // Does nothing but record the call; like any first call, it triggers the default scenario
    // load.
    return Call("InitControl", {}, [](State&) { return RYE_OK; });
}

RYE_EXPORT int GetPropCameraCount(void) {
    return Call("GetPropCameraCount", {}, [](State& s) {
        // Only online cameras are counted, but indices still cover all of them: with camera 0
        // offline out of two cameras, the count is 1 and the online one is index 1.
        return static_cast<int>(std::count_if(s.cameras.begin(), s.cameras.end(),
                                              [](const Camera& c) { return c.online; }));
    });
}

RYE_EXPORT const char* GetPropConnectCamera(int camera) {
    const char* model = nullptr;
    OnCamera("GetPropConnectCamera", camera, {camera}, [&](State&, Camera& c) {
        // Points into the camera's spec; it stays valid until the cameras are replaced. It is null
        // when the camera can't be reached.
        model = c.spec.model.c_str();
        return RYE_OK;
    });
    return model;
}

RYE_EXPORT int Connect(int camera) {
    const int result = OnCamera("Connect", camera, {camera}, [](State&, Camera& c) {
        c.connected = true;
        return RYE_OK;
    });
    // The delay runs after the lock is released, so other calls proceed meanwhile; failing
    // connects are delayed too.
    std::this_thread::sleep_for(std::chrono::milliseconds(g_connectDelay.load()));
    return result;
}

RYE_EXPORT int DisConnect(int camera) {
    return OnCamera("DisConnect", camera, {camera}, [](State&, Camera& c) {
        c.connected = false;
        return RYE_OK;
    });
}

RYE_EXPORT int Preview(int camera, int a, int b, int c) {
    // a, b and c are only recorded.
    return OnCamera("Preview", camera, {camera, a, b, c}, [](State&, Camera& cam) {
        cam.liveView = MakeLiveView(*cam.scene, cam.frames);
        return cam.liveView.empty() ? RYE_ERR_FRAME : RYE_OK;
    });
}

RYE_EXPORT int SetPropCurrentPicture(int camera, int picture) {
    return OnCamera("SetPropCurrentPicture", camera, {camera, picture}, [&](State&, Camera& c) {
        // Any number is stored; Selected, GetPicture and ErasePicture check it when it is used.
        c.current = picture;
        return RYE_OK;
    });
}

RYE_EXPORT int GetPropPicSize(int camera) {
    return OnCamera("GetPropPicSize", camera, {camera}, [](State&, Camera& c) {
        const Bytes* picture = Selected(c);
        return picture != nullptr ? static_cast<int>(picture->size()) : RYE_ERR_NO_PICTURE;
    });
}

// Frames come at the camera's pace: a read waits (without the lock) for its slot.
RYE_EXPORT int GetPreview(int camera, int size, void* buffer, int a, int b) {
    std::chrono::steady_clock::time_point slot{};
    const int result =
        OnCamera("GetPreview", camera, {camera, size, a, b}, [&](State& s, Camera& c) {
            // An injected failure is used up before anything else is checked, even when the
            // arguments are bad.
            if (s.failFrames > 0) {
                --s.failFrames;
                return RYE_ERR_FRAME;
            }
            if (c.liveView.empty()) return RYE_ERR_FRAME;
            if (buffer == nullptr || size <= 0) return RYE_ERR_ARGUMENT;
            // A buffer smaller than the frame gets its first size bytes, and the truncated count
            // is returned.
            const std::size_t n = std::min(c.liveView.size(), static_cast<std::size_t>(size));
            std::memcpy(buffer, c.liveView.data(), n);
            ++c.frames;
            // With a 33 ms interval, a read at t=0 gets slot 0 and sets the next slot to 33; a
            // read at t=10 then waits 23 ms. On any error slot stays at the clock's epoch, so
            // sleep_until returns at once.
            slot = std::max(std::chrono::steady_clock::now(), c.nextFrame);
            c.nextFrame = slot + std::chrono::milliseconds(c.spec.frameIntervalMs);
            return static_cast<int>(n);
        });
    std::this_thread::sleep_until(slot);
    return result;
}

RYE_EXPORT int Capture(int camera, int a, int b, int c) {
    // a, b and c are only recorded. The new picture is appended, so it becomes number count, the
    // newest, and is also kept for RYESIM_GetLastCapture.
    return OnCamera("Capture", camera, {camera, a, b, c}, [](State& s, Camera& cam) {
        const prsim::Capture capture =
            prsim::MakeCapture(cam.spec.source, cam.spec.pictureWidth, cam.spec.pictureHeight,
                               cam.spec.pictureBytes, &s.lastError);
        if (!capture.fullImage) return RYE_ERR_NO_PICTURE;
        cam.pictures.push_back(capture.fullImage);
        s.lastCapture = capture.fullImage;
        return RYE_OK;
    });
}

RYE_EXPORT int GetPropPicCount(int camera) {
    return OnCamera("GetPropPicCount", camera, {camera},
                    [](State&, Camera& c) { return static_cast<int>(c.pictures.size()); });
}

RYE_EXPORT int GetPicture(int camera, int size, void* buffer, RyeProgressFn progress,
                          void* context) {
    Transfer transfer;
    const int status = OnCamera("GetPicture", camera, {camera, size}, [&](State& s, Camera& c) {
        // The live view (picture 0) can't be transferred. Once Selected accepts a positive index,
        // the pictures access below is in range.
        if (c.current <= 0 || Selected(c) == nullptr) return RYE_ERR_NO_PICTURE;
        if (buffer == nullptr || size <= 0) return RYE_ERR_ARGUMENT;
        transfer.picture = c.pictures[static_cast<std::size_t>(c.current) - 1];
        // A buffer smaller than the picture gets its first size bytes, and the call still ends
        // with RYE_OK.
        transfer.length = std::min(transfer.picture->size(), static_cast<std::size_t>(size));
        // The injected break is used up by this transfer.
        transfer.breakOff = s.failTransfer;
        s.failTransfer = false;
        return RYE_OK;
    });
    if (status != RYE_OK) return status;
    // Blocks go out without the lock: the progress function may call the library.
    const std::size_t end = transfer.breakOff ? transfer.length / 2 : transfer.length;
    const std::uint32_t total = static_cast<std::uint32_t>(transfer.length);
    for (std::size_t done = 0; done < end;) {
        const std::size_t block = std::min(kTransferBlock, end - done);
        std::memcpy(static_cast<std::uint8_t*>(buffer) + done, transfer.picture->data() + done,
                    block);
        done += block;
        const std::uint32_t counters[2] = {static_cast<std::uint32_t>(done), total};
        // The progress function's return value is ignored.
        if (progress != nullptr) progress(0, counters, context);
    }
    return transfer.breakOff ? RYE_ERR_TRANSFER : RYE_OK;
}

RYE_EXPORT int ErasePicture(int camera) {
    return OnCamera("ErasePicture", camera, {camera}, [](State&, Camera& c) {
        if (c.current <= 0 || static_cast<std::size_t>(c.current) > c.pictures.size())
            return RYE_ERR_NO_PICTURE;
        // Later pictures move down one number, and the selection goes back to the live view.
        c.pictures.erase(c.pictures.begin() + (c.current - 1));
        c.current = 0;
        return RYE_OK;
    });
}

RYE_EXPORT int SetLcdMode(int camera, int mode) {
    // Stored under the property name "LcdMode".
    return SetCode("SetLcdMode", "LcdMode", camera, mode);
}

RYE_EXPORT int GetExposureProp3(int camera, int* mode, int* av, int* tv) {
    return OnCamera("GetExposureProp3", camera, {camera}, [&](State&, Camera& c) {
        // All three pointers are checked before any is written.
        if (mode == nullptr || av == nullptr || tv == nullptr) return RYE_ERR_ARGUMENT;
        *mode = *Property(c, "ExposureMode");
        *av = *Property(c, "Av");
        *tv = *Property(c, "Tv");
        return RYE_OK;
    });
}

RYE_EXPORT int SetExposureProp3(int camera, int mode, int av, int tv) {
    return OnCamera("SetExposureProp3", camera, {camera, mode, av, tv}, [&](State&, Camera& c) {
        *Property(c, "ExposureMode") = mode;
        *Property(c, "Av") = av;
        *Property(c, "Tv") = tv;
        return RYE_OK;
    });
}

// Each name serves both as the exported suffix and as the property key, so it must be one of the
// DefaultProperties names.
#define RYESIM_PROPERTY(name)                                                                      \
    RYE_EXPORT int GetProp##name(int camera) {                                                     \
        return GetCode("GetProp" #name, #name, camera);                                            \
    }                                                                                              \
    RYE_EXPORT int SetProp##name(int camera, int value) {                                          \
        return SetCode("SetProp" #name, #name, camera, value);                                     \
    }
RYESIM_PROPERTY(OpticalZoom)
RYESIM_PROPERTY(ElectricZoom)
RYESIM_PROPERTY(Metering)
RYESIM_PROPERTY(IsoSpeed)
RYESIM_PROPERTY(FocusMode)
RYESIM_PROPERTY(FocusPosition)
RYESIM_PROPERTY(Resolution)
RYESIM_PROPERTY(Flash)
RYESIM_PROPERTY(ExpoBias)
RYESIM_PROPERTY(WhiteBalance)
#undef RYESIM_PROPERTY

// The control API.

namespace {
// Control calls take the lock but neither record history nor count as overlapping vendor calls.
template <class Body> int Control(Body&& body) {
    State& s = Loaded();
    std::lock_guard guard(s.lock);
    return body(s);
}

template <class Body> int ControlCamera(std::uint32_t index, Body&& body) {
    return Control([&](State& s) {
        // Offline cameras are still reachable here; only an out-of-range index gives -1.
        if (index >= s.cameras.size()) return -1;
        return body(s, s.cameras[index]);
    });
}
} // namespace

RYE_EXPORT int RYESIM_Reset(void) {
    // Sim rather than Loaded, so the scenario is read once here, not twice. LoadDefault runs even
    // when a scenario was already loaded.
    State& s = Sim();
    std::lock_guard guard(s.lock);
    LoadDefault(s);
    g_overlaps = 0;
    g_connectDelay = 0;
    // A scenario that loads with zero cameras clears lastError, so it still returns 0; -1 means
    // the load itself failed.
    return s.cameras.empty() && !s.lastError.empty() ? -1 : 0;
}

RYE_EXPORT int RYESIM_LoadScenario(const char* path) {
    if (path == nullptr) return -1;
    return Control([&](State& s) { return LoadFile(s, path) ? 0 : -1; });
}

RYE_EXPORT int RYESIM_LoadScenarioText(const char* text) {
    if (text == nullptr) return -1;
    return Control([&](State& s) { return LoadText(s, text, "") ? 0 : -1; });
}

RYE_EXPORT const char* RYESIM_LastError(void) {
    // A per-thread copy, so the pointer stays valid on this thread while other threads change
    // lastError.
    static thread_local std::string copy;
    Control([](State& s) {
        copy = s.lastError;
        return 0;
    });
    return copy.c_str();
}

RYE_EXPORT int RYESIM_SetOnline(uint32_t camera, int online) {
    return ControlCamera(camera, [&](State&, Camera& c) {
        c.online = online != 0;
        return 0;
    });
}

RYE_EXPORT void RYESIM_FailFrames(uint32_t count) {
    // The int result exists only because Control requires one and is discarded.
    Control([&](State& s) { return static_cast<int>(s.failFrames = count); });
}

RYE_EXPORT void RYESIM_SetConnectDelay(uint32_t milliseconds) {
    // Atomic, so no lock is needed; it applies from the next Connect.
    g_connectDelay = milliseconds;
}

RYE_EXPORT void RYESIM_FailNextTransfer(void) {
    Control([](State& s) { return static_cast<int>(s.failTransfer = true); });
}

RYE_EXPORT int RYESIM_PictureCount(uint32_t camera) {
    return ControlCamera(camera,
                         [](State&, Camera& c) { return static_cast<int>(c.pictures.size()); });
}

RYE_EXPORT size_t RYESIM_GetLastCapture(void* buffer, size_t size) {
    // Only the pointer is taken under the lock; the copy happens after it is released.
    std::shared_ptr<const Bytes> last;
    Control([&](State& s) {
        last = s.lastCapture;
        return 0;
    });
    if (!last) return 0;
    // A null buffer just asks for the size. The full size is returned even when fewer bytes were
    // copied, and 0 means nothing was captured since the last load.
    if (buffer != nullptr) std::memcpy(buffer, last->data(), std::min(size, last->size()));
    return last->size();
}

RYE_EXPORT int64_t RYESIM_GetProperty(uint32_t camera, const char* name) {
    int64_t value = INT64_MIN;
    if (name == nullptr) return value;
    ControlCamera(camera, [&](State&, Camera& c) {
        // The name must match its spelling exactly. An unknown name and an out-of-range camera
        // both leave INT64_MIN.
        if (const std::int32_t* code = Property(c, name)) value = *code;
        return 0;
    });
    return value;
}

RYE_EXPORT uint32_t RYESIM_FramesDelivered(uint32_t camera) {
    std::uint32_t frames = 0;
    // A bad index also gives 0, the same as a camera with no delivered frames.
    ControlCamera(camera, [&](State&, Camera& c) {
        frames = c.frames;
        return 0;
    });
    return frames;
}

RYE_EXPORT uint32_t RYESIM_OverlappingCalls(void) {
    return g_overlaps.load();
}

RYE_EXPORT size_t RYESIM_GetCallHistory(char* buffer, size_t size) {
    std::string text;
    Control([&](State& s) {
        for (const std::string& line : s.history)
            text += line + "\n";
        return 0;
    });
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the terminator. The returned length ignores the cut, so calling
        // with size 0 and then allocating the result plus one gets the whole text.
        const std::size_t n = std::min(size - 1, text.size());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

RYE_EXPORT void RYESIM_ClearCallHistory(void) {
    Control([](State& s) {
        // Only the history is cleared; faults and cameras stay.
        s.history.clear();
        return 0;
    });
}
