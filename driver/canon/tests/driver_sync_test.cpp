// What the driver's threads share: the gate SDK callbacks pass through, and the preview
// orientation that the GUI thread and the camera's event thread both change.
#include "lensport/callback_gate.h"
#include "lensport/preview_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace {

using lensport::CallbackGate;

int Reached(CallbackGate& gate, const void* token) {
    int reached = 0;
    gate.Enter(token, [&](void* object) { reached = *static_cast<int*>(object); });
    return reached;
}

// An object ended and a new one made at the same address: a late callback of the first
// session must not reach the second object.
TEST(CallbackGate, ContextOfAnEndedSessionNeverReachesANewObject) {
    CallbackGate gate;
    int object = 1;
    void* first = gate.Open(&object);
    EXPECT_NE(first, static_cast<void*>(&object)) << "the context is not the address";
    EXPECT_EQ(Reached(gate, first), 1);
    gate.Close(first);
    object = 2; // the same storage now holds the next object
    void* second = gate.Open(&object);
    EXPECT_NE(second, first);
    EXPECT_EQ(Reached(gate, first), 0);
    EXPECT_EQ(Reached(gate, &object), 0);
    EXPECT_EQ(Reached(gate, second), 2);
    gate.Close(second);
    EXPECT_EQ(Reached(gate, second), 0);
}

TEST(CallbackGate, TokensAreNeverHandedOutTwice) {
    CallbackGate gate;
    int object = 0;
    std::set<void*> seen;
    for (int i = 0; i < 1000; ++i) {
        void* token = gate.Open(&object);
        EXPECT_TRUE(seen.insert(token).second);
        gate.Close(token);
    }
}

// A callback that takes long (a frame hand-over waiting for a decode) holds up neither
// another session's callbacks nor other callbacks of its own session.
TEST(CallbackGate, ALongCallbackHoldsUpNoOther) {
    CallbackGate gate;
    int a = 1, b = 2;
    void* sessions[] = {gate.Open(&a), gate.Open(&b)};
    for (void* other : {sessions[0], sessions[1]}) {
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::thread slow([&] {
            gate.Enter(sessions[0], [&](void*) {
                entered.set_value();
                released.wait();
            });
        });
        entered.get_future().wait();
        auto quick = std::async(std::launch::async, [&] { return Reached(gate, other); });
        // A generous bound: the answer comes at once unless it waits for the slow one.
        const bool answered = quick.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        release.set_value();
        slow.join();
        EXPECT_TRUE(answered);
        EXPECT_EQ(quick.get(), other == sessions[0] ? 1 : 2);
    }
    gate.Close(sessions[0]);
    gate.Close(sessions[1]);
}

// Closing waits for a callback inside the session; afterwards the object may go.
TEST(CallbackGate, CloseWaitsForTheCallbackInside) {
    CallbackGate gate;
    int object = 7;
    void* token = gate.Open(&object);
    std::promise<void> entered;
    std::atomic<bool> left{false};
    std::thread callback([&] {
        gate.Enter(token, [&](void*) {
            entered.set_value();
            std::this_thread::yield();
            left = true;
        });
    });
    entered.get_future().wait();
    gate.Close(token);
    EXPECT_TRUE(left.load());
    callback.join();
}

TEST(CallbackGate, CallbackMayCloseItsOwnSession) {
    CallbackGate gate;
    int object = 3;
    void* token = gate.Open(&object);
    EXPECT_TRUE(gate.Enter(token, [&](void*) { gate.Close(token); }));
    EXPECT_EQ(Reached(gate, token), 0);
}

// The camera turns on the event thread while the GUI thread switches the preview between
// following the camera and fixed upright. Whatever the interleaving, fixed upright means
// no rotation, and following means the rotation of the camera's latest angle.
TEST(PreviewOrientation, CameraTurnsWhileTheModeChanges) {
    lensport::PreviewSettings settings;
    std::atomic<bool> done{false};
    std::thread camera([&] {
        for (int i = 0; !done; ++i)
            settings.CameraTurned(i % 2 == 0 ? 1 : 3);
    });
    int wrong = 0;
    for (int i = 0; i < 2000000 && wrong == 0; ++i) {
        settings.ApplyOrientation(1);
        settings.ApplyOrientation(0);
        // From here on only this thread could switch the preview back to following.
        if (settings.autoOrientation.load() || settings.rotation.load() != 0) ++wrong;
    }
    done = true;
    camera.join();
    EXPECT_EQ(wrong, 0) << "a turn rotated the fixed upright preview";
    settings.ApplyOrientation(1);
    int expected = 0;
    ASSERT_TRUE(lensport::RotationFromAngle(settings.angleCode.load(), &expected));
    EXPECT_EQ(settings.rotation.load(), expected);
}

} // namespace
