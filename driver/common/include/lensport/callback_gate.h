// SDK callbacks arrive on the SDK's threads with a context the driver chose. The context
// is a session token, never the object's address: a token is handed out once in the
// process's life, so a late callback of an ended session (or one the SDK mixes up)
// finds no object, even when a new object now lives at the same address.
//
// A callback runs outside the gate's lock: callbacks of other sessions, and other
// callbacks of the same session on other threads, never wait for it. Closing a session
// waits for the callbacks already inside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lensport {

class CallbackGate {
public:
    // A new token that leads to object until it is closed.
    void* Open(void* object);
    // No callback reaches the object afterwards. Waits for the callbacks that are inside
    // (except one the calling thread is in itself, which can only end after this).
    void Close(void* token);

    // Runs body(object) while the token is open; false when it is not.
    template <class Body> bool Enter(const void* token, Body&& body) {
        void* object = Acquire(token);
        if (object == nullptr) return false;
        struct Leave {
            CallbackGate* gate;
            const void* token;
            ~Leave() { gate->Release(token); }
        } leave{this, token};
        body(object);
        return true;
    }

private:
    struct Session {
        void* object = nullptr;
        bool open = true;
        std::vector<std::thread::id> inside;
        int closing = 0; // Close calls waiting: the session stays until they are done
    };

    void* Acquire(const void* token);
    void Release(const void* token);

    std::mutex lock_;
    std::condition_variable left_;
    std::uintptr_t lastToken_ = 0;
    std::map<std::uintptr_t, Session> sessions_;
};

CallbackGate& SdkCallbackGate();

} // namespace lensport
