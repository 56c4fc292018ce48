// A button panel for the time-lapse tests, loaded as knobs2.so: it passes every Invoke
// and the camera-online question to the test program (any thread may ask) and keeps the
// window handle that "Set TLC Handle" gives it. The test plays the camera's progress
// events itself.
#include "platform/window.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace {

using InvokeSink = void (*)(const char* command);
using OnlineSource = std::uint8_t (*)();

HWND g_window = nullptr;
WNDPROC g_previous = nullptr;
std::atomic<HWND> g_timeLapseWindow{nullptr};

LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == RegisterWindowMessageA("Set TLC Handle"))
        g_timeLapseWindow = reinterpret_cast<HWND>(wParam);
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HWND CreateModuleWindow(HINSTANCE, HWND panel, const char*,
                                                               const char*) {
    g_window = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, panel, nullptr,
                               nullptr, nullptr);
    if (g_window != nullptr) {
        g_previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(g_window, GWLP_WNDPROC));
        SetWindowLongPtrA(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PanelProc));
    }
    return g_window;
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    if (g_window != nullptr && IsWindow(g_window)) DestroyWindow(g_window);
    g_window = nullptr;
}

__attribute__((visibility("default"))) void Invoke(const char* command, const char*) {
    if (auto sink = reinterpret_cast<InvokeSink>(dlsym(RTLD_DEFAULT, "TlcTestInvoke")))
        sink(command != nullptr ? command : "");
}

__attribute__((visibility("default"))) std::uint8_t CameraIsOnline() {
    auto source = reinterpret_cast<OnlineSource>(dlsym(RTLD_DEFAULT, "TlcTestCameraOnline"));
    return source != nullptr ? source() : 1;
}

__attribute__((visibility("default"))) HWND TlcPanelTimeLapseWindow() {
    return g_timeLapseWindow;
}

} // extern "C"
