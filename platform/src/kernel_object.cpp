/*
 * Tracks kernel objects by their raw handle in a process-wide set, so a handle works only while it
 * is registered. Waiting threads share one condition variable and re-check their object after
 * every WakeWaiters. HandlePin keeps an object alive across a close: CloseObjectHandle unregisters
 * it at once but leaves deletion to the last pin. WaitOn runs the installed sent-message server
 * before each attempt to acquire, so a thread blocked on an object still handles what is sent to
 * its windows. Lock order is pin table, then registry.
 */
#include "kernel_object.h"

#include "platform/sync.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform::detail {
namespace {

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

std::unordered_set<KernelObject*>& Registry() {
    static std::unordered_set<KernelObject*> objects;
    return objects;
}

// One process-wide wake-up: waits are few and short-lived, so a broadcast that makes
// every waiter re-check is simpler than per-object waiter lists and can't miss a wake.
struct WakeState {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
};

WakeState& Wake() {
    static WakeState state;
    return state;
}

std::atomic<SentMessageServer> sentMessageServer{nullptr};

struct PinTable {
    std::mutex mutex;
    std::unordered_map<KernelObject*, int> pins; // live pins per object
    std::unordered_set<KernelObject*> closed;    // closed while pinned
};

PinTable& Pins() {
    static PinTable table;
    return table;
}

} // namespace

// Lookup and pin happen under the pin mutex that CloseObjectHandle also holds, so a close cannot
// fall between them. An invalid handle gives an inert pin.
HandlePin::HandlePin(HANDLE handle) {
    auto& table = Pins();
    std::lock_guard lock(table.mutex);
    object_ = FromHandle(handle);
    if (object_ != nullptr) ++table.pins[object_];
}

HandlePin::~HandlePin() {
    if (object_ == nullptr) return;
    auto& table = Pins();
    bool destroy = false;
    {
        std::lock_guard lock(table.mutex);
        auto it = table.pins.find(object_);
        // Deleting falls to the last pin only when the object was closed meanwhile; otherwise its
        // handle still owns it.
        if (--it->second == 0) {
            table.pins.erase(it);
            destroy = table.closed.erase(object_) > 0;
        }
    }
    if (destroy) delete object_;
}

// A second close of the same handle fails, because the first one unregistered it.
bool CloseObjectHandle(HANDLE handle) {
    auto& table = Pins();
    KernelObject* object = nullptr;
    {
        std::lock_guard lock(table.mutex);
        object = FromHandle(handle);
        if (object == nullptr) return false;
        UnregisterObject(object);
        if (table.pins.count(object) != 0) {
            table.closed.insert(object); // the last pin deletes it
            object = nullptr;
        }
    }
    delete object;
    return true;
}

KernelObject* FromHandle(HANDLE handle) {
    auto* object = reinterpret_cast<KernelObject*>(handle);
    std::lock_guard lock(RegistryMutex());
    return Registry().count(object) ? object : nullptr;
}

void RegisterObject(KernelObject* object) {
    std::lock_guard lock(RegistryMutex());
    Registry().insert(object);
}

void UnregisterObject(KernelObject* object) {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(object);
}

// Bumping the generation under the mutex means a waiter that read the old value sees the change in
// its predicate and cannot miss the wake.
void WakeWaiters() {
    auto& wake = Wake();
    {
        std::lock_guard lock(wake.mutex);
        ++wake.generation;
    }
    wake.changed.notify_all();
}

void SetSentMessageServer(SentMessageServer server) {
    sentMessageServer.store(server);
}

bool ServeSentMessages() {
    SentMessageServer server = sentMessageServer.load();
    return server != nullptr && server();
}

// The generation is read before TryAcquire, so a wake that comes before the wait makes it return
// at once. A timeout of 0 tries once and then times out. INFINITE sleeps in 24-hour slices, and a
// positive PollPeriod re-checks at least that often.
DWORD WaitOn(KernelObject* object, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    const auto poll = object->PollPeriod();
    auto& wake = Wake();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(wake.mutex);
            seen = wake.generation;
        }
        while (ServeSentMessages()) {
        }
        if (object->TryAcquire()) return WAIT_OBJECT_0;
        const auto now = Clock::now();
        if (!forever && now >= deadline) return WAIT_TIMEOUT;
        auto until = forever ? now + std::chrono::hours(24) : deadline;
        if (poll.count() > 0) until = std::min(until, now + poll);
        std::unique_lock lock(wake.mutex);
        wake.changed.wait_until(lock, until, [&] { return wake.generation != seen; });
    }
}

} // namespace platform::detail
