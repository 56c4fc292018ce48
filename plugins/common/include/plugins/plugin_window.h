// What every companion panel shares: its window (a Qt widget inside the host's panel,
// registered so that the host and the driver can send it registered messages), the
// driver bound by name the way the host binds it, and the host's top-level window.
#pragma once

#include "lensport/exports.h"
#include "platform/types.h"
#include "platform/window.h"
#include "value_list.h"

#include <QPointer>
#include <QWidget>

#include <string>

namespace plugins {

inline constexpr const char* kDriverLibrary = "lmdhost.dll";

// The driver's entry points; all null when the driver is not loaded (a panel then
// offers nothing that needs a camera).
lensport::DriverExports BindDriver();

// Lists a setting into its section of the list file (the driver keeps the display texts
// found there) and reads the list back; result -1 without a driver or camera.
lensporttool::ValueList ListSetting(const lensport::DriverExports& driver,
                                    const std::string& listFile, const char* name);

// Operations of the host's progress message (its lParam) and the window's modes.
enum ProgressOperation : LPARAM {
    kProgressMaximum = 1,
    kProgressStep = 2,
    kProgressClose = 3,
    kProgressShowBar = 4,
    kProgressPosition = 5,
    kProgressMode = 6,
    kProgressTakingPicture = 7
};
enum ProgressMode : WPARAM { kModeSetting = 1, kModeDownloading = 2, kModeReading = 4 };

// The folder of a settings path, with its trailing separator ("" when it has none).
std::string FolderOf(const std::string& path);

// The number registered under name.
UINT Message(const char* name);

// A panel's window: a widget filling the host's panel, with a handle that receives
// registered messages on the GUI thread. The handle goes first when the widget goes.
class PanelWindow : public QWidget {
public:
    // parent: the host's panel handle (no widget: a top-level window).
    explicit PanelWindow(HWND parent);
    ~PanelWindow() override;
    HWND Handle() const { return handle_.handle(); }
    // The host's top-level window (the frame set), where plug-in messages go.
    HWND HostWindow() const;
    LRESULT SendToHost(const char* name, WPARAM wParam, LPARAM lParam) const;
    // Drives the host's progress window.
    void HostProgress(ProgressOperation operation, WPARAM value = 0) const;

protected:
    // A registered message (number 0xC000 and up) by name; true when handled.
    virtual bool OnRegisteredMessage(const std::string& name, WPARAM wParam, LPARAM lParam,
                                     LRESULT* result) = 0;

private:
    LRESULT Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    platform::HostWindowHandle handle_;
};

// The one panel a plug-in library shows, as its entry points create and destroy it (GUI
// thread only). A new one replaces the old one.
template <class Panel> class PanelInstance {
public:
    HWND Create(HWND parent, const char* settingsPath) {
        Destroy();
        panel_ = new Panel(parent, settingsPath != nullptr ? settingsPath : "");
        panel_->show();
        return panel_->Handle();
    }
    void Destroy() {
        delete panel_.data();
        panel_ = nullptr;
    }
    Panel* Get() const { return panel_.data(); }

private:
    QPointer<Panel> panel_;
};

} // namespace plugins

class QMenuBar;

// The entry points every panel library has, over its one PanelInstance.
#define CAPDECK_PANEL_ENTRY_POINTS(instance)                                                       \
    extern "C" __attribute__((visibility("default"))) HWND CreateModuleWindow(                     \
        HINSTANCE, HWND panel, const char* settingsPath, const char*) {                            \
        return instance.Create(panel, settingsPath);                                               \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) void DestroyModuleWindow() {                 \
        instance.Destroy();                                                                        \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar*) {}
