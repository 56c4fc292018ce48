// The thread keyboard hook that lets Escape close the host's dialogs. It keeps one flag,
// inverted on every call, and acts only while the flag is set: with a key's press and
// release as two calls it acts on the release.
#pragma once

#include "platform/hook.h"

// Installs the hook for the GUI thread with the flag cleared; the hub receives the
// close requests.
HHOOK InstallEscapeHook(HWND hub);
void RemoveEscapeHook();
