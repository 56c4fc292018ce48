// The registered window messages the host sends and receives, by the names every module
// registers them with. Numbers come from RegisterWindowMessage, so a plug-in that
// registers the same name gets the same number.
#pragma once

#include "platform/types.h"

namespace hostmsg {

inline constexpr const char* kShowDialog = "MainForm Show Window Message String";
inline constexpr const char* kProgress = "Progress bar inc";
inline constexpr const char* kReloadMainframe = "Reload mainframe";
inline constexpr const char* kEnableTwain = "Lumetta Enable TWAIN Capture";
inline constexpr const char* kDisableTwain = "Lumetta Disable TWAIN Capture";
// From the data source: a scanning program waits for a picture; taken as Capture to TWAIN.
inline constexpr const char* kRequestTwain = "Lumetta Request TWAIN Capture";
inline constexpr const char* kProcessImageWindow = "Process Image Window";
inline constexpr const char* kCloseApplication = "Close Application";
inline constexpr const char* kCloseAfterCapture = "Lumetta Close After Capture";
inline constexpr const char* kApplicationStart = "LumettaCanonApplicationStart";
inline constexpr const char* kHideBottomFrame = "Hide Bottom Frame";
inline constexpr const char* kRepaintLoadForm = "Repaint Load Form";
inline constexpr const char* kCameraGoingToShutdown = "Camera going to shutdown";
inline constexpr const char* kFormFrameSet = "FormFrameSet";
inline constexpr const char* kCloseReloadFrameset = "Close/Reload Frameset";
inline constexpr const char* kRetry = "Retry";
inline constexpr const char* kImageProcessingWindow = "ImageProcessingWindow";
inline constexpr const char* kCloseFrameSet = "CloseFrameSet";
inline constexpr const char* kEnableMenuRelease = "Enamble Menu Release";
inline constexpr const char* kSelectCamera = "Select Camera message";
inline constexpr const char* kSetSdkParameters = "Set SDK Parameters message";
inline constexpr const char* kOlympusSlrPresent = "Olympus SLR Camera Present";
inline constexpr const char* kSetFrameParameter = "SetFrameParameter";
inline constexpr const char* kDisableAllCameraControls = "Disable all camera controls";
inline constexpr const char* kCameraChangedByUI = "Camera changed by UI";

// The number registered under name (the same in every module of the process).
UINT Number(const char* name);

// Dialog numbers and actions of the show-dialog message.
enum Dialog : WPARAM {
    kOptionsDialog = 1,
    kAboutDialog = 2,
    kTimeLapseDialog = 3,
    kCameraDialog = 6
};
enum DialogAction : LPARAM { kShowDisabling = 1, kShowCentred = 2, kCloseDialog = 3 };

} // namespace hostmsg
