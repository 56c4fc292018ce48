/*
 * Maps tokens handed to SDK callbacks onto their objects and lets a closer wait until the
 * callbacks have left. Open issues a new sequence number as the token. Acquire gives the object
 * only while the session is open and records the calling thread as inside; each Acquire pairs with
 * a Release from the same thread. Close stops new entries, then blocks until only its own thread's
 * entries remain, so a callback that closes its own session does not wait on itself.
 */
#include "lensport/callback_gate.h"

#include <algorithm>

namespace lensport {
namespace {

std::uintptr_t Key(const void* token) {
    return reinterpret_cast<std::uintptr_t>(token);
}

} // namespace

void* CallbackGate::Open(void* object) {
    std::lock_guard lock(lock_);
    // The token is a counter, not the object's address, so a closed token finds no session.
    const std::uintptr_t token = ++lastToken_;
    sessions_[token].object = object;
    return reinterpret_cast<void*>(token);
}

void CallbackGate::Close(void* token) {
    std::unique_lock lock(lock_);
    const auto found = sessions_.find(Key(token));
    if (found == sessions_.end()) return;
    Session& session = found->second;
    session.open = false;
    const std::thread::id self = std::this_thread::get_id();
    // Counts concurrent closers so that none erases the session while another still waits on it.
    ++session.closing;
    left_.wait(lock, [&] {
        return std::all_of(session.inside.begin(), session.inside.end(),
                           [&](std::thread::id id) { return id == self; });
    });
    --session.closing;
    // A callback of this thread that is still inside removes the session when it leaves.
    if (session.inside.empty() && session.closing == 0) sessions_.erase(found);
}

void* CallbackGate::Acquire(const void* token) {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(Key(token));
    if (found == sessions_.end() || !found->second.open) return nullptr;
    found->second.inside.push_back(std::this_thread::get_id());
    return found->second.object;
}

void CallbackGate::Release(const void* token) {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(Key(token));
    if (found == sessions_.end()) return;
    Session& session = found->second;
    const auto me =
        std::find(session.inside.begin(), session.inside.end(), std::this_thread::get_id());
    if (me != session.inside.end()) session.inside.erase(me);
    // When the session was closed, the last callback to leave removes it.
    if (!session.open && session.inside.empty() && session.closing == 0) sessions_.erase(found);
    left_.notify_all();
}

CallbackGate& SdkCallbackGate() {
    static CallbackGate gate;
    return gate;
}

} // namespace lensport
