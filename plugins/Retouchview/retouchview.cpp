// The picture window's entry point, called by the host with a stored picture.
#include "retouch_window.h"

#include "plugins/rasterkit_picture.h"

#include "platform/window.h"

#include <QPushButton>
#include <QTimer>

#include <cstdint>

namespace {
// Tests choose the button instead of a user: -1 a user, 0 Discard, 1 Save.
int g_testChoice = -1;
} // namespace

extern "C" {

// Result codes: retouchview::Result (0 discarded, 1 ID photo saved, 3 picture unreadable;
// 2, which keeps the host's frame set hidden, is never given).
__attribute__((visibility("default"))) int ProcessImageWithWindow(const char* path, HWND owner,
                                                                  LPARAM) {
    if (path == nullptr) return retouchview::kUnreadable;
    const std::string file = path;
    const auto size = plugins::JpegSize(file);
    const auto picture = size ? plugins::DecodePicture(file, *size) : std::nullopt;
    if (!picture) return retouchview::kUnreadable;
    retouchview::TRetouchWindow window(WidgetFromHandle(owner), file, *picture);
    if (g_testChoice >= 0) {
        const char* button = g_testChoice == 1 ? "SaveButton" : "DiscardButton";
        QTimer::singleShot(0, &window,
                           [&window, button] { window.findChild<QPushButton*>(button)->click(); });
    }
    return window.exec();
}

__attribute__((visibility("default"))) void RetouchviewSetTestChoice(int choice) {
    g_testChoice = choice;
}

} // extern "C"
