/*
 * Simulates the vendor camera SDK in one process-wide Simulator, whose single mutex_ guards every
 * camera, camera object, fault, setting and the call history. Each vendor method locks and passes
 * its name to InjectedFault, which records it and applies any injected fault; methods on a camera
 * object then check its state through Lookup. Per-object worker threads deliver queued events and
 * viewfinder frames and release the lock around the caller's function. Event and data callbacks
 * are also recorded in object.inside, so disconnecting or destroying an object can wait until they
 * return. Loading a scenario builds the new cameras without the lock, then ends every object and
 * thread before swapping the cameras in and telling the simulated USB layer how the plugged count
 * changed.
 */
#include "simulator.h"

#include "platform/usb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace prsim {
namespace {

// Release adds two objects, so each camera object keeps the data of its last 16 releases. Older
// entries are dropped, and requesting them gives PR_ERR_INVALID_OBJECT.
constexpr std::size_t kMaxReleasedObjects = 32;
// SetTransferDelay clamps its argument to this many milliseconds per block.
constexpr std::uint32_t kMaxTransferDelayMs = 10000;
constexpr std::uint16_t kEventContainer = 4;
// InjectedFault drops the oldest name once the history passes this length, so only the newest 1000
// calls remain.
constexpr std::size_t kCallHistoryLength = 1000;

// Generation 2, index 0 gives "prsim:2:camera0", widened character by character. Because
// LoadScenario raises the generation, device entries from an earlier scenario never match the new
// cameras.
std::u16string DevicePath(std::uint32_t generation, std::size_t index) {
    const std::string text =
        "prsim:" + std::to_string(generation) + ":camera" + std::to_string(index);
    return std::u16string(text.begin(), text.end());
}

int PluggedCount(const std::vector<std::shared_ptr<SimCamera>>& cameras) {
    return static_cast<int>(
        std::count_if(cameras.begin(), cameras.end(), [](const auto& c) { return c->plugged; }));
}

// Builds the cameras of a scenario (scene pictures decoded); empty error on success.
std::string BuildCameras(const Scenario& scenario, std::uint32_t generation,
                         std::vector<std::shared_ptr<SimCamera>>* out) {
    // Stops at the first camera whose scene cannot be loaded. The message numbers cameras from 1,
    // and cameras already pushed are discarded by the caller.
    for (std::size_t i = 0; i < scenario.cameras.size(); ++i) {
        auto camera = std::make_shared<SimCamera>();
        camera->spec = scenario.cameras[i];
        camera->plugged = camera->spec.plugged;
        camera->devicePath = DevicePath(generation, i);
        std::string error;
        camera->scene = LoadScene(camera->spec.scenePath, &error);
        if (!camera->scene) return "camera " + std::to_string(i + 1) + ": " + error;
        out->push_back(std::move(camera));
    }
    return {};
}

// An unset or empty variable selects the built-in scenario. Otherwise the named file's parse
// result is returned, failure included.
ParseResult ScenarioFromEnvironment() {
    const char* path = std::getenv(PRSIM_SCENARIO_ENV);
    if (path == nullptr || *path == '\0') {
        ParseResult builtIn;
        builtIn.ok = true;
        builtIn.scenario = BuiltInScenario();
        return builtIn;
    }
    return LoadScenarioFile(path);
}

// Assembles up to four bytes, lowest first. Size 2 with bytes 0x34, 0x12 gives 0x1234.
std::uint32_t ReadLittleEndian(const void* value, std::uint32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return v;
}

// 64-bit arithmetic keeps done*100 from overflowing for 32-bit sizes. A total of 0 counts as
// complete; 512 of 1000 gives 51.
std::uint32_t Percent(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 100u : static_cast<std::uint32_t>(done * 100 / total);
}

} // namespace

namespace {
// Constant-initialised, so it outlives the simulator at exit.
std::atomic<bool> g_ended{false};
} // namespace

// True only once the simulator's destructor has finished, which lets the C entry points refuse
// calls at process exit.
bool Simulator::Ended() {
    return g_ended.load();
}

// A function-local static: constructed on the first call from any thread, and destroyed at process
// exit.
Simulator& Simulator::Instance() {
    static Simulator instance;
    return instance;
}

// A bad scenario here leaves the simulator with no cameras and a message on stderr. Later control
// calls can still load another scenario.
Simulator::Simulator() {
    const ParseResult parsed = ScenarioFromEnvironment();
    if (LoadScenario(parsed) != 0)
        std::fprintf(stderr, "PRSDK: %s; no camera connected\n", lastError_.c_str());
}

// g_ended is set while the lock is still held, so a vendor call arriving afterwards is refused by
// Forward. The USB count is lowered only after unlocking, like every UsbSimulatedAttach call here.
Simulator::~Simulator() {
    Lock lock(mutex_);
    EndAllObjects(lock);
    JoinOrphans(lock);
    const int plugged = PluggedCount(cameras_);
    cameras_.clear();
    g_ended = true;
    lock.unlock();
    if (plugged != 0) platform::UsbSimulatedAttach(-plugged);
}

// ---- Helpers (called with the lock held) -------------------------------------------------

// Every vendor call starts here, so it is also where the call history is kept.
PrError Simulator::InjectedFault(Lock&, const char* functionName) {
    // The name is recorded before the fault table is consulted, so a call that fails by injection
    // still appears in the history.
    callHistory_.push_back(functionName);
    if (callHistory_.size() > kCallHistoryLength) callHistory_.pop_front();
    const auto found = faults_.find(functionName);
    if (found == faults_.end()) return PR_OK;
    const PrError code = found->second.code;
    // A one-shot fault is removed on its first hit. An always-fault stays until SetFault with code
    // 0 or ClearFaults.
    if (!found->second.always) faults_.erase(found);
    return code;
}

// The checks run in a fixed order, and the first match decides the error: not started, unknown
// handle, unplugged or lost, not connected, not in release control. Need::Object skips all checks
// after the handle.
PrError Simulator::Lookup(Lock&, PrCameraHandle handle, Need need,
                          std::shared_ptr<CameraObject>* out) {
    if (!started_) return PR_ERR_NOT_INITIALIZED;
    const auto found = objects_.find(handle);
    if (found == objects_.end()) return PR_ERR_INVALID_HANDLE;
    CameraObject& object = *found->second;
    if (need != Need::Object) {
        if (object.lost || !object.camera->plugged) return PR_ERR_DEVICE_DISCONNECTED;
        if (!object.connected) return PR_ERR_NOT_CONNECTED;
        if (need == Need::ReleaseControl && !object.releaseControl)
            return PR_ERR_NOT_IN_RELEASE_CONTROL;
    }
    *out = found->second;
    return PR_OK;
}

// The start of every call on a camera object: a fault injected for the call, then the
// object in the state the call needs.
PrError Simulator::Enter(Lock& lock, const char* functionName, PrCameraHandle handle, Need need,
                         std::shared_ptr<CameraObject>* out) {
    // The injected fault is checked before the lookup, so it is returned even for a bad handle or
    // an unstarted SDK.
    if (const PrError fault = InjectedFault(lock, functionName)) return fault;
    return Lookup(lock, handle, need, out);
}

SimCamera* Simulator::CameraAt(std::uint32_t index) {
    return index < cameras_.size() ? cameras_[index].get() : nullptr;
}

// Returns the number of events queued so far, which Release uses as the delivery count to wait
// for.
std::uint64_t Simulator::QueueEvent(CameraObject& object, std::uint16_t code,
                                    std::uint32_t parameter) {
    // With no running event thread, or a stopping or lost object, nothing is queued and the count
    // is unchanged. Release's wait is then already satisfied.
    if (!object.eventWorker.running() || *object.eventWorker.stop || object.lost)
        return object.eventsQueued;
    PrEventRecord record{};
    record.containerLength = sizeof(PrEventRecord);
    record.containerType = kEventContainer;
    record.eventCode = code;
    // Transaction ids come from one counter shared by all objects.
    record.transactionId = nextTransaction_++;
    record.params[0] = parameter;
    object.events.push_back(record);
    object.eventWake.notify_all();
    return ++object.eventsQueued;
}

// Stops a worker and waits for it with the lock released. A worker stopping itself
// (from inside its own callback) cannot wait for itself; it ends when the callback
// returns and is joined later.
void Simulator::StopWorker(Lock& lock, Worker& worker, std::condition_variable& wake) {
    // A worker that never started, or whose thread was already taken, is left alone, so stopping
    // twice is harmless.
    if (!worker.running()) return;
    *worker.stop = true;
    wake.notify_all();
    std::thread thread = std::move(worker.thread);
    worker.stop.reset();
    // The worker is being stopped from inside its own callback. Joining itself would throw, so the
    // thread is kept for JoinOrphans once the callback has returned.
    if (thread.get_id() == std::this_thread::get_id()) {
        orphans_.push_back(std::move(thread));
        return;
    }
    // The lock is released for the join because the worker's loop needs mutex_ to notice the stop
    // flag and leave.
    lock.unlock();
    thread.join();
    lock.lock();
}

// Undelivered events are dropped, which also frees a release waiting for them.
void Simulator::StopEvents(Lock& lock, CameraObject& object) {
    StopWorker(lock, object.eventWorker, object.eventWake);
    object.events.clear();
    // Marking every queued event as delivered lets a Release waiting on eventsDelivered_ return.
    object.eventsDelivered = object.eventsQueued;
    eventsDelivered_.notify_all();
}

void Simulator::StopObject(Lock& lock, CameraObject& object) {
    StopWorker(lock, object.frameWorker, object.frameWake);
    StopEvents(lock, object);
}

void Simulator::EndAllObjects(Lock& lock) {
    while (!objects_.empty()) {
        const std::shared_ptr<CameraObject> object = objects_.begin()->second;
        // The object is erased before it is stopped. No other call can then find it while the lock
        // is released for the joins, and the loop re-reads begin() each time.
        objects_.erase(objects_.begin());
        object->ended = true;
        StopObject(lock, *object);
        WaitForCallbacks(lock, *object);
    }
}

void Simulator::JoinOrphans(Lock& lock) {
    std::vector<std::thread> threads;
    std::vector<std::thread> self;
    for (std::thread& t : orphans_)
        (t.get_id() == std::this_thread::get_id() ? self : threads).push_back(std::move(t));
    orphans_ = std::move(self);
    lock.unlock();
    for (std::thread& t : threads)
        t.join();
    lock.lock();
}

// Callbacks reach the caller only while its session is open.
bool Simulator::SessionOpen(const CameraObject& object) const {
    // Requires a started SDK, an object not destroyed, and a connection not closed. A lost object
    // keeps connected set, so SessionOpen alone does not exclude it.
    return started_ && !object.ended && object.connected;
}

// Why a session no longer takes callbacks.
PrError Simulator::ClosedStatus(const CameraObject& object) const {
    // Destroyed is reported before lost, and lost before a plain disconnect.
    if (!started_) return PR_ERR_NOT_INITIALIZED;
    if (object.ended) return PR_ERR_INVALID_HANDLE;
    if (object.lost) return PR_ERR_DEVICE_DISCONNECTED;
    return PR_ERR_NOT_CONNECTED;
}

void Simulator::EnterCallback(CameraObject& object) {
    object.inside.push_back(std::this_thread::get_id());
}

void Simulator::LeaveCallback(Lock&, CameraObject& object) {
    const auto me =
        std::find(object.inside.begin(), object.inside.end(), std::this_thread::get_id());
    // Only one entry for this thread is removed, so nested callbacks on one thread unwind one at a
    // time.
    if (me != object.inside.end()) object.inside.erase(me);
    callbackLeft_.notify_all();
}

// After the session was closed: waits for callbacks other threads are still in. One the
// calling thread is in itself (it closed its own session) can only end afterwards.
void Simulator::WaitForCallbacks(Lock& lock, CameraObject& object) {
    const std::thread::id self = std::this_thread::get_id();
    // The wait ends when no thread other than the caller is inside a callback of this object.
    callbackLeft_.wait(lock, [&] {
        return std::all_of(object.inside.begin(), object.inside.end(),
                           [&](std::thread::id id) { return id == self; });
    });
}

// ---- Threads ------------------------------------------------------------------------------

void Simulator::StartWorker(Worker& worker,
                            void (Simulator::*loop)(std::shared_ptr<CameraObject>,
                                                    std::shared_ptr<bool>),
                            std::shared_ptr<CameraObject> object) {
    // Each start gets a new stop flag, and the thread holds its own reference. StopWorker can
    // therefore reset worker.stop while the thread still reads its flag.
    auto stop = std::make_shared<bool>(false);
    worker.stop = stop;
    worker.thread = std::thread(&Simulator::RunWorker, this, loop, std::move(object), stop);
}

// A worker that cannot go on (no memory for a frame) ends instead of ending the process.
void Simulator::RunWorker(void (Simulator::*loop)(std::shared_ptr<CameraObject>,
                                                  std::shared_ptr<bool>),
                          std::shared_ptr<CameraObject> object, std::shared_ptr<bool> stop) {
    // On an exception the loop's own lock has been released by unwinding, so a new lock is taken
    // here.
    try {
        (this->*loop)(object, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PRSDK: camera thread ended: %s\n", e.what());
        Lock lock(mutex_);
        *stop = true; // queues nothing more; frees a release waiting for its events
        // Wakes Release waits, whose predicate sees the set stop flag and returns.
        eventsDelivered_.notify_all();
    }
}

void Simulator::EventLoop(std::shared_ptr<CameraObject> object, std::shared_ptr<bool> stop) {
    Lock lock(mutex_);
    while (true) {
        // Woken by QueueEvent or by StopWorker. A stop takes precedence over events still queued.
        object->eventWake.wait(lock, [&] { return *stop || !object->events.empty(); });
        if (*stop) break;
        PrEventRecord record = object->events.front();
        object->events.pop_front();
        // The function and context are read for each event, so a later SetEventCallBack affects
        // the next event without restarting the thread.
        const PrEventFunction function = object->eventFunction;
        const PrContext context = object->eventContext;
        // A closed session's events are dropped.
        if (function != nullptr && SessionOpen(*object)) {
            EnterCallback(*object);
            lock.unlock();
            function(object->handle, context, &record);
            lock.lock();
            LeaveCallback(lock, *object);
        }
        // Dropped events count as delivered too, so a Release waiting for them is not held up by a
        // closed session.
        ++object->eventsDelivered;
        eventsDelivered_.notify_all();
    }
}

void Simulator::FrameLoop(std::shared_ptr<CameraObject> object, std::shared_ptr<bool> stop) {
    using Clock = std::chrono::steady_clock;
    Lock lock(mutex_);
    // deadline tracks when the next frame is due. With interval 66, frames are due at 0, 66, 132
    // ms and so on.
    auto deadline = Clock::now();
    std::uint32_t frameNumber = 0;
    while (!*stop) {
        // Scene, fault and angle are read under the lock. The frame is then built without it,
        // which keeps slow encoding from blocking other calls.
        const std::shared_ptr<const RgbImage> scene = object->camera->scene;
        const PrsimFrameFault fault = frameFault_;
        const auto& properties = object->camera->spec.properties;
        const auto angleProperty = properties.find(PR_PROP_ANGLE);
        const std::uint32_t angleCode =
            angleProperty == properties.end() ? 0u : angleProperty->second.current;
        lock.unlock();
        Bytes frame = fault == PRSIM_FRAMES_GOOD ? MakeFrame(*scene, angleCode, frameNumber)
                                                 : MakeBrokenFrame(fault, *scene, frameNumber);
        ++frameNumber;
        // A zero-size frame still gets a valid non-null pointer.
        std::uint8_t empty = 0;
        lock.lock();
        // A stop that arrived while the frame was being built ends the loop before the callback
        // runs.
        if (*stop) break;
        const PrViewFinderFunction function = object->frameFunction;
        const PrContext context = object->frameContext;
        lock.unlock();
        function(object->handle, context, static_cast<std::uint32_t>(frame.size()),
                 frame.empty() ? &empty : frame.data());
        lock.lock();
        ++object->camera->framesDelivered;
        deadline += std::chrono::milliseconds(frameIntervalMs_);
        const auto now = Clock::now();
        // If the callback took 200 ms at a 66 ms interval, the deadline becomes now. The next
        // frame follows at once, and the one after it waits a full interval.
        if (deadline < now) deadline = now; // a slow receiver gets no burst of late frames
        // Waits until the deadline, or returns early when StopWorker sets the flag and notifies.
        object->frameWake.wait_until(lock, deadline, [&] { return *stop; });
    }
}

// ---- Vendor functions ---------------------------------------------------------------------

PrError Simulator::StartSdk() {
    Lock lock(mutex_);
    if (const PrError fault = InjectedFault(lock, "PR_StartSDK")) return fault;
    // Starting an SDK that is already started succeeds and changes nothing.
    started_ = true;
    return PR_OK;
}

PrError Simulator::FinishSdk() {
    Lock lock(mutex_);
    if (const PrError fault = InjectedFault(lock, "PR_FinishSDK")) return fault;
    if (!started_) return PR_ERR_NOT_INITIALIZED;
    started_ = false;
    // Finishing the SDK destroys every camera object and joins its threads. Old handles then give
    // PR_ERR_INVALID_HANDLE after a restart.
    EndAllObjects(lock);
    JoinOrphans(lock);
    return PR_OK;
}

PrError Simulator::GetDeviceList(std::uint32_t* bufferSize, void* buffer) {
    Lock lock(mutex_);
    if (const PrError fault = InjectedFault(lock, "PR_GetDeviceList")) return fault;
    if (!started_) return PR_ERR_NOT_INITIALIZED;
    if (bufferSize == nullptr) return PR_ERR_INVALID_PARAMETER;
    std::vector<const SimCamera*> plugged;
    for (const auto& camera : cameras_)
        if (camera->plugged) plugged.push_back(camera.get());
    // Only plugged cameras are listed, so the list and its size shrink when a camera is unplugged.
    const std::uint32_t needed = PR_DEVICE_LIST_SIZE(plugged.size());
    if (buffer == nullptr || *bufferSize < needed) {
        *bufferSize = needed;
        return PR_ERR_BUFFER_TOO_SMALL;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto count = static_cast<std::uint32_t>(plugged.size());
    // A 32-bit count in native byte order comes first; each entry follows at offset 4 +
    // PR_DEVICE_ENTRY_SIZE * i.
    std::memcpy(out, &count, sizeof count);
    for (std::size_t i = 0; i < plugged.size(); ++i) {
        PrDeviceEntry entry{};
        // Strings are cut to one character less than the field, so the zero-initialised entry
        // always keeps a terminating zero.
        std::copy_n(plugged[i]->devicePath.begin(),
                    std::min<std::size_t>(plugged[i]->devicePath.size(), PR_DEVICE_PATH_CHARS - 1),
                    entry.devicePath);
        std::copy_n(plugged[i]->spec.model.begin(),
                    std::min<std::size_t>(plugged[i]->spec.model.size(), PR_DEVICE_MODEL_CHARS - 1),
                    entry.modelName);
        std::memcpy(out + 4 + PR_DEVICE_ENTRY_SIZE * i, &entry, sizeof entry);
    }
    *bufferSize = needed;
    return PR_OK;
}

PrError Simulator::CreateCameraObject(const void* entry, PrCameraHandle* handle) {
    Lock lock(mutex_);
    if (const PrError fault = InjectedFault(lock, "PR_CreateCameraObject")) return fault;
    if (!started_) return PR_ERR_NOT_INITIALIZED;
    if (entry == nullptr || handle == nullptr) return PR_ERR_INVALID_PARAMETER;
    PrDeviceEntry device;
    std::memcpy(&device, entry, sizeof device);
    // A path that fills the whole field with no zero terminator is treated as unknown.
    const auto* end = std::find(device.devicePath, device.devicePath + PR_DEVICE_PATH_CHARS, 0);
    if (end == device.devicePath + PR_DEVICE_PATH_CHARS) return PR_ERR_DEVICE_NOT_FOUND;
    std::u16string path;
    for (const std::uint16_t* c = device.devicePath; c != end; ++c)
        path.push_back(static_cast<char16_t>(*c));
    const auto camera = std::find_if(cameras_.begin(), cameras_.end(),
                                     [&](const auto& c) { return c->devicePath == path; });
    // An unplugged camera, or an entry from an earlier scenario generation, gives
    // PR_ERR_DEVICE_NOT_FOUND.
    if (camera == cameras_.end() || !(*camera)->plugged) return PR_ERR_DEVICE_NOT_FOUND;
    auto object = std::make_shared<CameraObject>();
    // Handles come from a counter that only increases. A handle erased by destroy therefore never
    // resolves to a newer object.
    object->handle = nextHandle_++;
    object->camera = *camera;
    objects_[object->handle] = object;
    *handle = object->handle;
    return PR_OK;
}

PrError Simulator::ConnectCamera(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_ConnectCamera", handle, Need::Object, &object))
        return error;
    // Need::Object accepts any existing object, so connecting twice succeeds. Only the disconnect
    // state is checked here.
    if (object->lost || !object->camera->plugged) return PR_ERR_DEVICE_DISCONNECTED;
    object->connected = true;
    return PR_OK;
}

PrError Simulator::InitiateReleaseControl(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error =
            Enter(lock, "PR_InitiateReleaseControl", handle, Need::Connection, &object))
        return error;
    object->releaseControl = true;
    return PR_OK;
}

PrError Simulator::SetEventCallBack(PrCameraHandle handle, PrContext context,
                                    PrEventFunction function) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_SetEventCallBack", handle, Need::Object, &object))
        return error;
    // A lost object keeps its old callback and thread state, because setting a function is refused
    // once its camera was unplugged.
    if (object->lost) return PR_ERR_DEVICE_DISCONNECTED;
    object->eventFunction = function;
    object->eventContext = context;
    // A null function stops the event thread and drops queued events. Queueing then stops until a
    // function is set again.
    if (function == nullptr) {
        StopEvents(lock, *object);
        return PR_OK;
    }
    if (!object->eventWorker.running()) {
        StartWorker(object->eventWorker, &Simulator::EventLoop, object);
        // Release compares its own thread with this id to know when it runs inside the event
        // callback.
        object->eventThreadId = object->eventWorker.thread.get_id();
    }
    return PR_OK;
}

PrError Simulator::TerminateReleaseControl(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error =
            Enter(lock, "PR_TerminateReleaseControl", handle, Need::ReleaseControl, &object))
        return error;
    // The viewfinder stops before release control ends, because it may only run under release
    // control.
    StopWorker(lock, object->frameWorker, object->frameWake);
    object->releaseControl = false;
    return PR_OK;
}

PrError Simulator::DisconnectCamera(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_DisconnectCamera", handle, Need::Connection, &object))
        return error;
    // connected is cleared before the worker stops. The event thread and new data blocks then skip
    // their callbacks, and the wait below only covers callbacks already running.
    object->releaseControl = false;
    object->connected = false;
    StopWorker(lock, object->frameWorker, object->frameWake);
    WaitForCallbacks(lock, *object);
    return PR_OK;
}

PrError Simulator::DestroyCameraObject(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_DestroyCameraObject", handle, Need::Object, &object))
        return error;
    // Erased before stopping, so the handle is unknown to other threads while the lock is released
    // for the joins.
    objects_.erase(handle);
    object->ended = true;
    StopObject(lock, *object);
    WaitForCallbacks(lock, *object);
    return PR_OK;
}

PrError Simulator::StartViewFinder(PrCameraHandle handle, PrContext context,
                                   PrViewFinderFunction function) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error =
            Enter(lock, "PR_RC_StartViewFinder", handle, Need::ReleaseControl, &object))
        return error;
    if (function == nullptr) return PR_ERR_INVALID_PARAMETER;
    if (object->frameWorker.running()) return PR_ERR_VIEWFINDER_RUNNING;
    object->frameFunction = function;
    object->frameContext = context;
    StartWorker(object->frameWorker, &Simulator::FrameLoop, object);
    return PR_OK;
}

PrError Simulator::TermViewFinder(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_RC_TermViewFinder", handle, Need::Object, &object))
        return error;
    // Needs only the object, so it also stops a viewfinder after a disconnect or unplug. Without a
    // running viewfinder it does nothing.
    StopWorker(lock, object->frameWorker, object->frameWake);
    return PR_OK;
}

PrError Simulator::DoAeAfAwb(PrCameraHandle handle, std::uint32_t what) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_RC_DoAeAfAwb", handle, Need::ReleaseControl, &object))
        return error;
    constexpr std::uint32_t kAll = PR_AEAFAWB_AE | PR_AEAFAWB_AF | PR_AEAFAWB_AWB;
    // what must be a non-empty combination of the AE, AF and AWB bits; zero or any other bit is
    // refused.
    if (what == 0 || (what & ~kAll) != 0) return PR_ERR_INVALID_PARAMETER;
    ++object->camera->aeAfAwbCalls;
    return PR_OK;
}

PrError Simulator::Release(PrCameraHandle handle) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, "PR_RC_Release", handle, Need::ReleaseControl, &object))
        return error;
    // The spec is copied because the picture is made without the lock, while other calls may
    // change the camera.
    const CameraSpec spec = object->camera->spec;
    lock.unlock();
    std::string why;
    const Capture capture = MakeCapture(spec.picturePath, spec.pictureWidth, spec.pictureHeight,
                                        spec.pictureBytes, &why);
    lock.lock();
    if (!capture.fullImage) {
        lastError_ = why;
        return PR_ERR_INTERNAL;
    }
    // The camera may have gone while the picture was made.
    if (const PrError error = Lookup(lock, handle, Need::ReleaseControl, &object)) return error;
    const PrObjectHandle full = nextObject_++;
    const PrObjectHandle thumbnail = nextObject_++;
    object->released[full] = {PR_EVENT_FULL_IMAGE_READY, capture.fullImage};
    object->released[thumbnail] = {PR_EVENT_THUMBNAIL_READY, capture.thumbnail};
    // Handles increase, so begin() is always the oldest object.
    while (object->released.size() > kMaxReleasedObjects)
        object->released.erase(object->released.begin());
    lastCapture_ = capture.fullImage;
    ++object->camera->releases;
    QueueEvent(*object, PR_EVENT_FULL_IMAGE_READY, full);
    // The full-image event is queued before the thumbnail, and Release waits for the count reached
    // by the thumbnail.
    const std::uint64_t target = QueueEvent(*object, PR_EVENT_THUMBNAIL_READY, thumbnail);
    // Called from inside the event function the events can only follow this call.
    if (std::this_thread::get_id() != object->eventThreadId)
        eventsDelivered_.wait(lock, [&] {
            // The wait also ends when the event thread is gone or stopping, since those events
            // will never be delivered.
            return object->eventsDelivered >= target || !object->eventWorker.running() ||
                   *object->eventWorker.stop;
        });
    return PR_OK;
}

// Calls the data function unless the session was closed meanwhile (false then).
bool Simulator::CallDataFunction(const std::shared_ptr<CameraObject>& object,
                                 PrObjectHandle objectHandle, PrContext context,
                                 PrReleasedDataFunction function, PrProgress* progress) {
    Lock lock(mutex_);
    if (!SessionOpen(*object)) return false;
    EnterCallback(*object);
    lock.unlock();
    function(object->handle, objectHandle, context, progress);
    lock.lock();
    LeaveCallback(lock, *object);
    return true;
}

// False when the session was closed during the transfer; the end record is not due then.
bool Simulator::TransferBlocks(const std::shared_ptr<CameraObject>& object,
                               PrObjectHandle objectHandle, const Bytes& data,
                               std::uint32_t transferSize, PrContext context,
                               PrReleasedDataFunction function, std::uint32_t delayMs,
                               PrError* status) {
    const auto total = static_cast<std::uint32_t>(data.size());
    for (std::uint32_t offset = 0; offset < total;) {
        // A 1000-byte image with transferSize 400 goes in blocks of 400, 400 and 200, reported as
        // 40, 80 and 100 percent.
        const std::uint32_t length = std::min(transferSize, total - offset);
        // The delay runs before each block, without the lock.
        if (delayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        {
            std::lock_guard guard(mutex_);
            // Unplugging mid-transfer ends the blocks with an error status. The session counts as
            // open, so the end record still carries that status.
            if (object->lost || !object->camera->plugged) {
                *status = PR_ERR_DEVICE_DISCONNECTED;
                return true;
            }
        }
        PrProgress progress{};
        progress.message = PR_PROGRESS_DATA;
        progress.percentComplete = Percent(std::uint64_t{offset} + length, total);
        progress.offset = offset;
        progress.length = length;
        progress.totalLength = total;
        progress.data = data.data() + offset;
        // A session closed during a callback ends the transfer before the next block.
        if (!CallDataFunction(object, objectHandle, context, function, &progress)) return false;
        offset += length;
    }
    return true;
}

// The transfer runs on the caller's thread. A session closed by another thread ends it
// without further calls, the end record included; the result then says why.
PrError Simulator::GetReleasedData(PrCameraHandle handle, PrObjectHandle objectHandle,
                                   std::uint16_t eventCode, std::uint32_t transferSize,
                                   PrContext context, PrReleasedDataFunction function) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error =
            Enter(lock, "PR_RC_GetReleasedData", handle, Need::Connection, &object))
        return error;
    if (function == nullptr || transferSize == 0) return PR_ERR_INVALID_PARAMETER;
    const auto found = object->released.find(objectHandle);
    // The object must exist and be requested with the same event code it was announced with. A
    // thumbnail asked for as a full image is refused.
    if (found == object->released.end() || found->second.eventCode != eventCode)
        return PR_ERR_INVALID_OBJECT;
    // The shared pointer keeps the bytes alive even if later releases trim this object from the
    // map during the transfer.
    const std::shared_ptr<const Bytes> data = found->second.data;
    const std::uint32_t delayMs = transferDelayMs_;
    lock.unlock();

    PrProgress start{};
    start.message = PR_PROGRESS_START;
    start.totalLength = static_cast<std::uint32_t>(data->size());
    PrError status = PR_OK;
    // The blocks are sent only if the start record was delivered.
    bool open = CallDataFunction(object, objectHandle, context, function, &start) &&
                TransferBlocks(object, objectHandle, *data, transferSize, context, function,
                               delayMs, &status);
    if (open) {
        PrProgress end{};
        end.message = PR_PROGRESS_END;
        end.status = status;
        // The end record reports 100 percent only for a transfer that finished without error.
        end.percentComplete = status == PR_OK ? 100u : 0u;
        end.totalLength = start.totalLength;
        open = CallDataFunction(object, objectHandle, context, function, &end);
    }
    if (open) return status;
    lock.lock();
    // The session closed during the transfer, so the returned code says why (destroyed, lost,
    // unstarted or disconnected).
    return ClosedStatus(*object);
}

PrError Simulator::SetFocusLock(PrCameraHandle handle, bool locked) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error = Enter(lock, locked ? "PR_RC_FocusLock" : "PR_RC_FocusUnlock", handle,
                                    Need::ReleaseControl, &object))
        return error;
    // Focus state belongs to the camera, so it is shared by every object of that camera. Unplug
    // clears it.
    object->camera->focusLocked = locked;
    return PR_OK;
}

PrError Simulator::GetDevicePropDesc(PrCameraHandle handle, std::uint16_t code,
                                     std::uint32_t* bufferSize, void* buffer) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error =
            Enter(lock, "PR_GetDevicePropDesc", handle, Need::Connection, &object))
        return error;
    if (bufferSize == nullptr) return PR_ERR_INVALID_PARAMETER;
    const auto& properties = object->camera->spec.properties;
    const auto found = properties.find(code);
    if (found == properties.end()) return PR_ERR_PROPERTY_NOT_SUPPORTED;
    const Bytes description = DescribeProperty(found->second);
    const auto needed = static_cast<std::uint32_t>(description.size());
    if (buffer == nullptr || *bufferSize < needed) {
        *bufferSize = needed;
        return PR_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, description.data(), description.size());
    *bufferSize = needed;
    return PR_OK;
}

PrError Simulator::SetDevicePropValue(PrCameraHandle handle, std::uint16_t code, std::uint32_t size,
                                      const void* value) {
    Lock lock(mutex_);
    std::shared_ptr<CameraObject> object;
    if (const PrError error =
            Enter(lock, "PR_SetDevicePropValue", handle, Need::Connection, &object))
        return error;
    // Values larger than two bytes are refused here, before the property is looked up.
    if (value == nullptr || size == 0 || size > 2) return PR_ERR_INVALID_PARAMETER;
    auto& properties = object->camera->spec.properties;
    const auto found = properties.find(code);
    if (found == properties.end()) return PR_ERR_PROPERTY_NOT_SUPPORTED;
    const std::uint32_t v = ReadLittleEndian(value, size);
    switch (CheckNewValue(found->second, size, v)) {
    case ValueCheck::ReadOnly:
        return PR_ERR_PROPERTY_READ_ONLY;
    case ValueCheck::WrongSize:
        return PR_ERR_INVALID_PARAMETER;
    case ValueCheck::NotOffered:
        return PR_ERR_INVALID_VALUE;
    case ValueCheck::Ok:
        break;
    }
    // Values are stored in 16 bits. CheckNewValue has already checked the value against the
    // property's size.
    found->second.current = static_cast<std::uint16_t>(v);
    return PR_OK;
}

// ---- Control functions ----------------------------------------------------------------------

int Simulator::LoadScenario(const ParseResult& parsed) {
    std::vector<std::shared_ptr<SimCamera>> cameras;
    // A parse failure is carried as the error, and the cameras are not built.
    std::string error = parsed.ok ? std::string() : parsed.error;
    Lock lock(mutex_);
    // The generation rises even when loading then fails, so device paths never repeat between
    // attempts.
    const std::uint32_t generation = ++scenarioGeneration_;
    lock.unlock();
    // Scenes are decoded without the lock, because that may be slow while other threads keep using
    // the old cameras.
    if (error.empty()) error = BuildCameras(parsed.scenario, generation, &cameras);
    lock.lock();
    // On failure nothing but lastError_ changes: the old cameras, objects and settings stay as
    // they were.
    if (!error.empty()) {
        lastError_ = error;
        return -1;
    }
    EndAllObjects(lock);
    JoinOrphans(lock);
    // After a load the SDK counts as not started, so the driver must call PR_StartSDK again.
    started_ = false;
    faults_.clear();
    transferDelayMs_ = 0;
    frameFault_ = PRSIM_FRAMES_GOOD;
    frameIntervalMs_ = parsed.scenario.frameIntervalMs;
    lastCapture_.reset();
    callHistory_.clear();
    // If 2 cameras were plugged and the new scenario has 1, the USB count is lowered by 1 after
    // unlocking.
    const int delta = PluggedCount(cameras) - PluggedCount(cameras_);
    cameras_ = std::move(cameras);
    lastError_.clear();
    lock.unlock();
    if (delta != 0) platform::UsbSimulatedAttach(delta);
    return 0;
}

int Simulator::Reset() {
    return LoadScenario(ScenarioFromEnvironment());
}

const char* Simulator::LastError() {
    std::lock_guard guard(mutex_);
    // The pointer stays valid until lastError_ is next assigned or cleared.
    return lastError_.c_str();
}

std::uint32_t Simulator::CameraCount() {
    std::lock_guard guard(mutex_);
    return static_cast<std::uint32_t>(cameras_.size());
}

int Simulator::Unplug(std::uint32_t index) {
    Lock lock(mutex_);
    SimCamera* camera = CameraAt(index);
    if (camera == nullptr) return -1;
    // Unplugging an unplugged camera succeeds and does not change the USB count.
    if (!camera->plugged) return 0;
    camera->plugged = false;
    camera->focusLocked = false;
    std::vector<std::shared_ptr<CameraObject>> affected;
    for (const auto& [handle, object] : objects_)
        if (object->camera.get() == camera) affected.push_back(object);
    for (const auto& object : affected) {
        // lost is never cleared again, so after a replug the driver needs a new camera object.
        object->lost = true;
        StopObject(lock, *object);
    }
    lock.unlock();
    platform::UsbSimulatedAttach(-1);
    return 0;
}

int Simulator::Replug(std::uint32_t index) {
    Lock lock(mutex_);
    SimCamera* camera = CameraAt(index);
    if (camera == nullptr) return -1;
    // Replugging a plugged camera succeeds and does not change the USB count.
    if (camera->plugged) return 0;
    camera->plugged = true;
    lock.unlock();
    platform::UsbSimulatedAttach(+1);
    return 0;
}

int Simulator::SendCameraEvent(std::uint32_t index, std::uint16_t code, std::uint32_t parameter) {
    std::lock_guard guard(mutex_);
    SimCamera* camera = CameraAt(index);
    // Events to an unplugged camera are refused. Among a plugged camera's objects, only connected
    // ones get them, each in its own queue.
    if (camera == nullptr || !camera->plugged) return -1;
    for (const auto& [handle, object] : objects_)
        if (object->camera.get() == camera && object->connected)
            QueueEvent(*object, code, parameter);
    return 0;
}

int Simulator::TurnCamera(std::uint32_t index, std::uint32_t angleCode) {
    // Codes 0 to 3 are accepted. Anything larger is refused before the camera is looked at.
    if (angleCode > 3) return -1;
    {
        std::lock_guard guard(mutex_);
        SimCamera* camera = CameraAt(index);
        if (camera == nullptr || !camera->plugged) return -1;
        // A camera without an angle property still sends the angle event.
        const auto angle = camera->spec.properties.find(PR_PROP_ANGLE);
        if (angle != camera->spec.properties.end())
            angle->second.current = static_cast<std::uint16_t>(angleCode);
    }
    return SendCameraEvent(index, PR_EVENT_ANGLE_CHANGED, angleCode);
}

int Simulator::ChangeSetting(std::uint32_t index, std::uint16_t property, std::uint32_t value) {
    {
        std::lock_guard guard(mutex_);
        SimCamera* camera = CameraAt(index);
        if (camera == nullptr || !camera->plugged) return -1;
        const auto found = camera->spec.properties.find(property);
        // A value beyond the property's data-type limit, or an unknown property, is refused, and
        // no event is sent.
        if (found == camera->spec.properties.end() || value > ValueLimit(found->second.dataType))
            return -1;
        found->second.current = static_cast<std::uint16_t>(value);
    }
    return SendCameraEvent(index, PR_EVENT_DEVICE_PROP_CHANGED, property);
}

int Simulator::SetFault(const char* functionName, PrError code, bool always) {
    // Only the "PR_" prefix is checked, so a misspelled name is accepted but never matches a call.
    if (functionName == nullptr || std::strncmp(functionName, "PR_", 3) != 0) return -1;
    // Code PR_OK removes the function's fault. Any other code replaces an earlier fault for the
    // same function.
    std::lock_guard guard(mutex_);
    if (code == PR_OK)
        faults_.erase(functionName);
    else
        faults_[functionName] = {code, always};
    return 0;
}

void Simulator::ClearFaults() {
    std::lock_guard guard(mutex_);
    faults_.clear();
}

void Simulator::SetTransferDelay(std::uint32_t ms) {
    std::lock_guard guard(mutex_);
    transferDelayMs_ = std::min(ms, kMaxTransferDelayMs);
}

void Simulator::SetFrameInterval(std::uint32_t ms) {
    std::lock_guard guard(mutex_);
    // An interval of 0 becomes 1 ms and anything above 10000 becomes 10000, so the frame loop
    // always waits a little.
    frameIntervalMs_ = std::clamp<std::uint32_t>(ms, 1, 10000);
}

void Simulator::SetFrameFault(PrsimFrameFault fault) {
    std::lock_guard guard(mutex_);
    // Values beyond the known faults fall back to good frames.
    frameFault_ = fault <= PRSIM_FRAMES_EMPTY ? fault : PRSIM_FRAMES_GOOD;
}

std::size_t Simulator::GetLastCapture(void* buffer, std::size_t size) {
    std::lock_guard guard(mutex_);
    // Before the first release, or after a scenario load, there is no capture, and 0 is returned.
    if (!lastCapture_) return 0;
    if (buffer != nullptr)
        std::memcpy(buffer, lastCapture_->data(), std::min(size, lastCapture_->size()));
    // The full size is returned even when fewer bytes were copied, so the caller can size a buffer
    // from a null-buffer call.
    return lastCapture_->size();
}

int Simulator::GetCameraState(std::uint32_t index, PrsimCameraState* state) {
    std::lock_guard guard(mutex_);
    const SimCamera* camera = CameraAt(index);
    if (camera == nullptr || state == nullptr) return -1;
    *state = {};
    state->plugged = camera->plugged;
    state->focusLocked = camera->focusLocked;
    for (const auto& [handle, object] : objects_) {
        if (object->camera.get() != camera) continue;
        // Lost objects still have connected set, so they are excluded from the count explicitly.
        state->connectedObjects += object->connected && !object->lost;
        state->viewFinderRunning += object->frameWorker.running();
    }
    const auto angle = camera->spec.properties.find(PR_PROP_ANGLE);
    state->angleCode = angle == camera->spec.properties.end() ? 0 : angle->second.current;
    state->releases = camera->releases;
    state->aeAfAwbCalls = camera->aeAfAwbCalls;
    state->framesDelivered = camera->framesDelivered;
    return 0;
}

std::int64_t Simulator::GetPropertyValue(std::uint32_t index, std::uint16_t code) {
    std::lock_guard guard(mutex_);
    const SimCamera* camera = CameraAt(index);
    if (camera == nullptr) return -1;
    const auto found = camera->spec.properties.find(code);
    return found == camera->spec.properties.end() ? -1 : found->second.current;
}

std::uint32_t Simulator::ThreadCount() {
    std::lock_guard guard(mutex_);
    // Threads waiting in orphans_ are counted until JoinOrphans joins them.
    std::uint32_t count = static_cast<std::uint32_t>(orphans_.size());
    for (const auto& [handle, object] : objects_)
        count += object->eventWorker.running() + object->frameWorker.running();
    return count;
}

std::size_t Simulator::GetCallHistory(char* buffer, std::size_t size) {
    std::string text;
    {
        std::lock_guard guard(mutex_);
        for (const char* name : callHistory_)
            text.append(name).push_back('\n');
    }
    if (buffer != nullptr && size > 0) {
        // Size 5 with history "PR_StartSDK\n" copies "PR_S" and a zero, and returns 12.
        const std::size_t copied = std::min(size - 1, text.size());
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return text.size();
}

void Simulator::ClearCallHistory() {
    std::lock_guard guard(mutex_);
    callHistory_.clear();
}

} // namespace prsim
