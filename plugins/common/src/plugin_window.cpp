/*
 * Shared Win32 plumbing for panels embedded in the host's window. It binds the camera driver's
 * exports by name, asks the driver to list a setting's values into an INI section, and provides
 * PanelWindow, which talks to the host through registered window messages. The native procedure
 * hands each registered message, by name, to OnRegisteredMessage and leaves everything else to
 * DefWindowProcA.
 */
#include "plugins/plugin_window.h"

#include "shell/host_messages.h"

#include "platform/module.h"

namespace plugins {

lensport::DriverExports BindDriver() {
    HMODULE driver = LoadLibraryA(kDriverLibrary);
    // A driver that cannot be loaded gives empty exports, so callers test each function pointer
    // against null.
    if (driver == nullptr) return {};
    return lensport::BindDriverExports(
        [driver](const char* name) { return GetProcAddress(driver, name); });
}

lensporttool::ValueList ListSetting(const lensport::DriverExports& driver,
                                    const std::string& listFile, const char* name) {
    // Example: "ISO" is listed into the section "ISO_items".
    const std::string section = std::string(name) + "_items";
    const std::int32_t result =
        driver.EnumParameterValues != nullptr
            ? driver.EnumParameterValues(name, listFile.c_str(), section.c_str())
            : -1;
    return lensporttool::ReadValueList(listFile, section, result);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    // The separator is kept: "C:\\cam\\x.ini" gives "C:\\cam\\", and a bare name gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

UINT Message(const char* name) {
    // Registration returns the same id for the same name in every process, so host, driver and
    // panel agree on a message by its name alone.
    return RegisterWindowMessageA(name);
}

PanelWindow::PanelWindow(HWND parent) : QWidget(WidgetFromHandle(parent)) {
    handle_.Attach(this, [this](HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
        return Procedure(window, msg, wParam, lParam);
    });
}

PanelWindow::~PanelWindow() {
    handle_.Destroy();
}

HWND PanelWindow::HostWindow() const {
    return Handle() != nullptr ? GetAncestorRoot(Handle()) : nullptr;
}

LRESULT PanelWindow::SendToHost(const char* name, WPARAM wParam, LPARAM lParam) const {
    HWND host = HostWindow();
    // A panel that is its own root window would only be sending to itself.
    if (host == nullptr || host == Handle()) return 0;
    return SendMessageA(host, Message(name), wParam, lParam);
}

void PanelWindow::HostProgress(ProgressOperation operation, WPARAM value) const {
    // The operation travels in lParam and its value in wParam.
    SendToHost(hostmsg::kProgress, value, operation);
}

LRESULT PanelWindow::Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Registered messages take ids 0xC000 to 0xFFFF; a false return from OnRegisteredMessage falls
    // through to the default procedure.
    if (msg >= 0xC000) {
        LRESULT result = 0;
        if (OnRegisteredMessage(platform::RegisteredMessageName(msg), wParam, lParam, &result))
            return result;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

} // namespace plugins
