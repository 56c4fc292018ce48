// The button panel's entry points. The panel lives on the GUI thread; Invoke may come
// from the time-lapse worker and is then carried over to it.
#include "knobs_panel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <mutex>

class QMenuBar;

namespace {

std::mutex g_lock; // guards g_panel for callers on other threads
QPointer<knobs2::TKnobsPanel> g_panel;

QPointer<knobs2::TKnobsPanel> Panel() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_panel;
}

} // namespace

extern "C" {

// Answers the "Ask before saving" question instead of the dialog: gets the proposed
// name, writes the chosen one into buffer (empty: do not store). Null restores the
// dialog.
using Knobs2SaveNameFn = void (*)(const char* proposed, char* buffer, std::size_t size);

__attribute__((visibility("default"))) HWND
CreateModuleWindow(HINSTANCE, HWND panel, const char* settingsPath, const char*) {
    auto* window = new knobs2::TKnobsPanel(panel, settingsPath != nullptr ? settingsPath : "");
    window->show();
    {
        std::lock_guard<std::mutex> lock(g_lock);
        delete g_panel.data();
        g_panel = window;
    }
    return window->Handle();
}

__attribute__((visibility("default"))) void DestroyModuleWindow() {
    QPointer<knobs2::TKnobsPanel> panel;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        panel = g_panel;
        g_panel = nullptr;
    }
    delete panel.data();
}

__attribute__((visibility("default"))) void UpdateMainMenu(QMenuBar*) {}

__attribute__((visibility("default"))) void Invoke(const char* command, const char*) {
    const std::string text = command != nullptr ? command : "";
    QPointer<knobs2::TKnobsPanel> panel = Panel();
    if (panel.isNull()) return;
    if (QThread::currentThread() == panel->thread()) {
        panel->Invoke(text);
        return;
    }
    QMetaObject::invokeMethod(
        panel.data(),
        [panel, text] {
            if (!panel.isNull()) panel->Invoke(text);
        },
        Qt::QueuedConnection);
}

__attribute__((visibility("default"))) std::uint8_t CameraIsOnline() {
    const QPointer<knobs2::TKnobsPanel> panel = Panel();
    return !panel.isNull() && panel->CameraOnline() ? 1 : 0;
}

__attribute__((visibility("default"))) void Knobs2SetSaveNameAsker(Knobs2SaveNameFn asker) {
    if (asker == nullptr) return knobs2::SetSaveNameAsker({});
    knobs2::SetSaveNameAsker([asker](const std::string& proposed) {
        char buffer[4096] = {};
        asker(proposed.c_str(), buffer, sizeof buffer);
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    });
}

} // extern "C"
