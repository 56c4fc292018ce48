// The button panel's entry points. The panel lives on the GUI thread; Invoke may come
// from the time-lapse worker and is then carried over to it.
#include "knobs_panel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdint>
#include <cstring>

namespace {

// Touched on the GUI thread only; calls from other threads are carried over to it.
plugins::PanelInstance<knobs2::TKnobsPanel> g_panel;

bool OnGuiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

CAPDECK_PANEL_ENTRY_POINTS(g_panel)

extern "C" {

// Answers the "Ask before saving" question instead of the dialog: gets the proposed
// name, writes the chosen one into buffer (empty: do not store). Null restores the
// dialog.
using Knobs2SaveNameFn = void (*)(const char* proposed, char* buffer, std::size_t size);

__attribute__((visibility("default"))) void Invoke(const char* command, const char*) {
    const std::string text = command != nullptr ? command : "";
    const auto run = [text] {
        if (knobs2::TKnobsPanel* panel = g_panel.Get()) panel->Invoke(text);
    };
    if (OnGuiThread())
        run();
    else if (QCoreApplication::instance() != nullptr)
        QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
}

__attribute__((visibility("default"))) std::uint8_t CameraIsOnline() {
    // The driver answers on any thread; the panel may already be gone.
    const lensport::DriverExports driver = plugins::BindDriver();
    return driver.CameraIsOnline != nullptr && driver.CameraIsOnline() != 0 ? 1 : 0;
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
