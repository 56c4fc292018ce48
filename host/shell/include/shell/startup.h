// Process start: single instance, the application object, the hub, the splash and the
// frame set, then the message loop. Returns the process's exit code.
#pragma once

inline constexpr const char* kSingleInstanceName = "LumettaCanonApplicationStart";

// True (after asking the running instance to come to the front) when another
// instance runs; otherwise this process becomes the instance.
bool AnotherInstanceRunning();

int RunCapdeck(int argc, char** argv);
