// A plug-in for the host's tests: it records every entry-point call and every registered
// message its window receives through a sink the test program exports, and does what
// the test asks of it through the same program (report an initialization error, answer
// the camera-online question, hand messages back to the host). Each copy of the file
// (knobs2.so, Setupdesk.so, lmdhost.so ...) knows itself by its file name.
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/window.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

class QMenuBar;

namespace {

using Sink = void (*)(const char* module, const char* event);
using Control = const char* (*)(const char* module, const char* key);

HWND g_window = nullptr;
WNDPROC g_previous = nullptr;

std::string ModuleName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleName), &info) == 0 || info.dli_fname == nullptr)
        return "?";
    std::string name = info.dli_fname;
    name = name.substr(name.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

void Record(const std::string& event) {
    if (auto sink = reinterpret_cast<Sink>(dlsym(RTLD_DEFAULT, "CapdeckRecorderEvent")))
        sink(ModuleName().c_str(), event.c_str());
}

std::string Ask(const char* key) {
    auto control = reinterpret_cast<Control>(dlsym(RTLD_DEFAULT, "CapdeckRecorderControl"));
    if (control == nullptr) return {};
    const char* answer = control(ModuleName().c_str(), key);
    return answer != nullptr ? answer : "";
}

// As a button panel does: the viewfinder starts once the host's load sequence ended.
void StartDriverPreview() {
    HMODULE driver = LoadLibraryA("lmdhost.dll");
    if (driver == nullptr) return;
    if (auto start = reinterpret_cast<void (*)()>(GetProcAddress(driver, "CameraStartPreview")))
        start();
}

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= 0xC000) {
        const std::string name = platform::RegisteredMessageName(msg);
        Record("msg " + name + " " + std::to_string(static_cast<long long>(wParam)) + " " +
               std::to_string(static_cast<long long>(lParam)));
        if (name == "SetFrameParameter" && wParam == 7 && Ask("StartPreview") == "1")
            StartDriverPreview();
    }
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}

std::string FileName(const char* path) {
    const std::string text = path != nullptr ? path : "";
    return text.substr(text.find_last_of('/') + 1);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HWND
CreateModuleWindow(HINSTANCE, HWND panel, const char* settingsPath, const char* section) {
    Record(std::string("CreateModuleWindow ") + FileName(settingsPath) + " " +
           (section != nullptr ? section : ""));
    const std::string initError = Ask("InitError");
    if (!initError.empty() && settingsPath != nullptr)
        platform::WriteProfileString(settingsPath, "LibError", "InitError", initError);
    g_window = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, panel, nullptr,
                               nullptr, nullptr);
    if (g_window != nullptr) {
        g_previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(g_window, GWLP_WNDPROC));
        SetWindowLongPtrA(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    }
    return g_window;
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    Record("DestroyModuleWindow");
    if (g_window != nullptr && IsWindow(g_window)) DestroyWindow(g_window);
    g_window = nullptr;
}

__attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar* menu) {
    Record(menu != nullptr ? "UpdateMainMenu menu" : "UpdateMainMenu null");
}

__attribute__((visibility("default"))) void Invoke(const char* command, const char* argument) {
    Record(std::string("Invoke ") + (command != nullptr ? command : "") + " [" +
           (argument != nullptr ? argument : "") + "]");
}

__attribute__((visibility("default"))) std::uint8_t CameraIsOnline() {
    Record("CameraIsOnline");
    return Ask("Online") == "0" ? 0 : 1;
}

__attribute__((visibility("default"))) std::uint8_t SetApplicationParameter(const char* name,
                                                                            std::intptr_t value) {
    Record(std::string("SetApplicationParameter ") + (name != nullptr ? name : "") + " " +
           std::to_string(static_cast<long long>(value)));
    return 1;
}

// As the driver lists a parameter's values: the test wrote the section; the count is its answer.
__attribute__((visibility("default"))) std::int32_t
EnumParameterValues(const char* name, const char* file, const char* section) {
    Record(std::string("EnumParameterValues ") + (name != nullptr ? name : "") + " " +
           FileName(file) + " " + (section != nullptr ? section : ""));
    const std::string count = Ask("EnumResult");
    return count.empty() ? 0 : std::stoi(count);
}

__attribute__((visibility("default"))) void DisableControls() {
    Record("DisableControls");
}

// As the picture window library: records the request and answers the code the test chose.
__attribute__((visibility("default"))) int ProcessImageWithWindow(const char* path, HWND owner,
                                                                  LPARAM argument) {
    Record(std::string("ProcessImageWithWindow ") + (path != nullptr ? path : "") +
           (owner != nullptr ? " owner " : " no-owner ") +
           std::to_string(static_cast<long long>(argument)));
    const std::string result = Ask("ProcessResult");
    return result.empty() ? 0 : std::stoi(result);
}

// A plug-in message to the host's top-level window (the frame set), as a panel sends it.
__attribute__((visibility("default"))) LRESULT RecorderSendToHost(const char* name, WPARAM wParam,
                                                                  LPARAM lParam) {
    if (g_window == nullptr) return 0;
    return SendMessageA(GetAncestorRoot(g_window), RegisterWindowMessageA(name), wParam, lParam);
}

} // extern "C"
