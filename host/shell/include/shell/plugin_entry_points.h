// The entry points the frame set looks up in every plug-in library, and the ones it
// looks up only in particular libraries. C linkage; each may be missing.
#pragma once

#include "platform/types.h"

#include <cstdint>

class QMenuBar;

extern "C" {
using PluginCreateModuleWindowFn = HWND (*)(HINSTANCE application, HWND panel,
                                            const char* settingsPath, const char* section);
using PluginDestroyModuleWindowFn = void (*)();
// The frame set's own menu bar; a plug-in may add items to it.
using PluginUpdateMainMenuFn = void (*)(QMenuBar* menu);
using PluginInvokeFn = void (*)(const char* command, const char* argument);
using PluginCameraIsOnlineFn = std::uint8_t (*)();
using PresetsDisableControlsFn = void (*)();
using ProcessImageWithWindowFn = int (*)(const char* path, HWND frameSet, LPARAM argument);
}
