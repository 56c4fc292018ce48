/*
 * Owns one libgphoto2 camera per Session and the thread all camera work runs on. Session::Open
 * resolves the model in the abilities list and the port in the port-info list before
 * gp_camera_init, and Close exits and releases the camera; both refill descriptor 0.
 * CameraThread::Loop builds its Session on the worker thread and runs queued tasks in order. When
 * the queue is empty and live view is on, it calls the frame poll again and again, and tasks
 * always come before polls. Stop lets queued tasks finish before the loop ends and closes the
 * session.
 */
#include "gp_session.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace gphoto {
namespace {

// libgphoto2's PTP/IP code closes descriptor 0 when it lets a camera go. Keeping /dev/null
// there makes sure no file or socket of this process sits on 0 to be closed by it.
void KeepDescriptorZeroTaken() {
    // F_GETFD fails only when 0 is not open, so a taken 0 is left alone.
    if (fcntl(0, F_GETFD) != -1) return;
    // open returns the lowest free descriptor, so /dev/null lands on 0 and is left open.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd > 0) close(fd); // 0 was taken meanwhile by someone else
}

int LookupAbilities(Camera* camera, const std::string& model, GPContext* context) {
    CameraAbilitiesList* list = nullptr;
    int result = gp_abilities_list_new(&list);
    if (result < GP_OK) return result;
    result = gp_abilities_list_load(list, context);
    // Each step passes on an earlier failure code, so result ends with the first error; the list
    // is freed on every path after it was created.
    const int index = result < GP_OK ? result : gp_abilities_list_lookup_model(list, model.c_str());
    CameraAbilities abilities{};
    result = index < GP_OK ? index : gp_abilities_list_get_abilities(list, index, &abilities);
    if (result >= GP_OK) result = gp_camera_set_abilities(camera, abilities);
    gp_abilities_list_free(list);
    return result;
}

int LookupPort(Camera* camera, const std::string& port) {
    GPPortInfoList* list = nullptr;
    int result = gp_port_info_list_new(&list);
    if (result < GP_OK) return result;
    result = gp_port_info_list_load(list);
    const int index = result < GP_OK ? result : gp_port_info_list_lookup_path(list, port.c_str());
    GPPortInfo info = nullptr;
    result = index < GP_OK ? index : gp_port_info_list_get_info(list, index, &info);
    if (result >= GP_OK) result = gp_camera_set_port_info(camera, info);
    gp_port_info_list_free(list);
    return result;
}

} // namespace

// One context serves every Open and Close of this Session and is released only in the destructor.
Session::Session() : context_(gp_context_new()) {}

Session::~Session() {
    Close();
    gp_context_unref(context_);
}

int Session::Open(const std::string& model, const std::string& port) {
    // Opening again first closes any camera already held.
    Close();
    KeepDescriptorZeroTaken();
    Camera* camera = nullptr;
    int result = gp_camera_new(&camera);
    if (result < GP_OK) return result;
    result = LookupAbilities(camera, model, context_);
    if (result >= GP_OK) result = LookupPort(camera, port);
    if (result >= GP_OK) result = gp_camera_init(camera, context_);
    if (result < GP_OK) {
        // Releasing the unfinished camera can close descriptor 0, so it is refilled before
        // returning.
        gp_camera_unref(camera);
        KeepDescriptorZeroTaken();
        return result;
    }
    camera_ = camera;
    return GP_OK;
}

void Session::Close() {
    if (camera_ == nullptr) return;
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
    camera_ = nullptr;
    KeepDescriptorZeroTaken();
}

bool IsConnectionLost(int result) {
    // Only results that mean the camera can't be reached count as a lost connection; other
    // failures leave the session usable.
    switch (result) {
    case GP_ERROR_IO:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO_INIT:
    case GP_ERROR_TIMEOUT:
    case GP_ERROR_CAMERA_ERROR:
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_MODEL_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

void CameraThread::Start(FramePoll poll) {
    std::lock_guard guard(lock_);
    // A second Start while running is ignored and keeps the first poll.
    if (running_) return;
    poll_ = std::move(poll);
    stopping_ = false;
    running_ = thread_.Start([this] { Loop(); });
}

void CameraThread::Stop() {
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined outside the lock, since Loop needs the lock to drain the remaining tasks.
    thread_.Join();
    std::lock_guard guard(lock_);
    running_ = false;
}

bool CameraThread::Post(Task task) {
    {
        std::lock_guard guard(lock_);
        // Once Stop has begun, new tasks are refused, so the tasks left to drain can only shrink.
        if (stopping_ || !running_) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

void CameraThread::SetLiveView(bool on) {
    {
        std::lock_guard guard(lock_);
        liveView_ = on;
    }
    wake_.notify_all();
}

bool CameraThread::LiveView() const {
    std::lock_guard guard(lock_);
    return liveView_;
}

void CameraThread::Loop() {
    // libgphoto2 writes to a network camera's socket without guarding against a closed
    // connection: a camera switched off would end the whole program by SIGPIPE. Blocked
    // on this thread, the write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Session session;
    for (;;) {
        Task task;
        {
            std::unique_lock guard(lock_);
            // Wakes when there is work or a stop; with live view on, it never waits.
            wake_.wait(guard, [&] { return stopping_ || liveView_ || !tasks_.empty(); });
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (stopping_) {
                break;
            }
        }
        // Tasks and polls run outside the lock, so Post and SetLiveView never wait on camera I/O.
        if (task) {
            task(session);
        } else if (poll_) {
            poll_(session);
        }
    }
    session.Close();
}

} // namespace gphoto
