// The texts and pictures that name the product, kept in one place so that every window
// that shows one of them shows the same.
#pragma once

namespace branding {

inline constexpr const char* kProductDisplayName = "Lumetta Capture";
inline constexpr const char* kShortProductName = "Lumetta";
inline constexpr const char* kVersionText = "1.0";
inline constexpr const char* kCopyright = "Copyright (c) 2026 Quorvel";
inline constexpr const char* kDescription = "Tethered shooting for consumer cameras";
inline constexpr const char* kSales = "Quorvel, studio and photo-desk software";
// Relative to the data folder; empty means the built-in picture or icon.
inline constexpr const char* kSplashPicture = "";
inline constexpr const char* kIconFile = "";
inline constexpr const char* kHelpFile = "Capdeck.html";

// The application title before the frame set exists, and after.
inline constexpr const char* kEarlyApplicationTitle = "Lumetta";

} // namespace branding
