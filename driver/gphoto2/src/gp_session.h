// One camera reached through libgphoto2, and the thread that owns it. libgphoto2 is not
// safe for one camera from several threads, so every call for it runs on this thread:
// commands from the exports are queued and answered in order, and while the live view is
// on the thread polls preview frames between commands.
#pragma once

#include "lensport/worker_thread.h"
#include "platform/sync.h"

#include <gphoto2/gphoto2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gphoto {

// The camera as libgphoto2 opens it (used on the camera thread only).
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the camera of model on port (a USB path or "ptpip:<address>[:<port>:<port>]").
    // A libgphoto2 result code.
    int Open(const std::string& model, const std::string& port);
    void Close();
    bool IsOpen() const { return camera_ != nullptr; }

    Camera* Handle() const { return camera_; }
    GPContext* Context() const { return context_; }

private:
    Camera* camera_ = nullptr;
    GPContext* context_ = nullptr;
};

// True for the results that mean the camera is gone or its connection broke.
bool IsConnectionLost(int result);

class CameraThread {
public:
    using Task = std::function<void(Session&)>;
    using FramePoll = std::function<void(Session&)>;

    CameraThread() = default;
    ~CameraThread() { Stop(); }
    CameraThread(const CameraThread&) = delete;
    CameraThread& operator=(const CameraThread&) = delete;

    void Start(FramePoll poll);
    // Runs the tasks already queued, closes the camera and ends the thread (serving the
    // window messages its tasks send meanwhile).
    void Stop();

    // Queues a task; it runs after those queued before it. False (nothing queued) when
    // the thread is not running.
    bool Post(Task task);
    // Queues a task and waits for its result; fallback when the thread is not running.
    // The wait serves the window messages the camera thread sends meanwhile (progress of
    // a download in flight), so a GUI thread that asks never blocks the camera thread.
    template <class Body, class Result = decltype(std::declval<Body>()(std::declval<Session&>()))>
    Result Call(Body&& body, Result fallback = Result{}) {
        struct Reply {
            lensport::AutoEvent done;
            std::optional<Result> value;
        };
        auto reply = std::make_shared<Reply>();
        if (!Post([reply, &body](Session& s) {
                reply->value = body(s);
                reply->done.Set();
            }))
            return fallback;
        while (!reply->done.Wait(INFINITE)) {
        }
        return *reply->value;
    }

    void SetLiveView(bool on);
    bool LiveView() const;

private:
    void Loop();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool liveView_ = false;
    bool stopping_ = false;
    bool running_ = false;
    FramePoll poll_;
    lensport::WorkerThread thread_;
};

} // namespace gphoto
