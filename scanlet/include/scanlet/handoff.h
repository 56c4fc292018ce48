// How the button panel hands a picture taken for the data source to the backend that
// holds the device: a private folder in the user's runtime folder and a notification.
//
// The panel copies the stored picture into the folder under a hidden temporary name,
// syncs it and links it to its final name "picture-<20 digits>.jpg" (the digits grow
// with every picture, so the oldest sorts first), then releases the named semaphore
// kPictureReady once. A picture is therefore never visible half-written. The backend
// claims the oldest picture by renaming it to a name of its own, reads it into memory
// and removes it at once: a cancelled or closed client leaves nothing behind. Pictures
// nobody took are removed whenever a client opens or closes the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scanlet {

// Created by the backend while it holds the device; released once per picture handed.
inline constexpr const char* kPictureReady = "Lumetta TWAIN Picture Ready";
// The most pictures the notification counts; more are still found in the folder.
inline constexpr long kMaxPendingNotifications = 64;
// Handed pictures are camera JPEG files; anything larger is refused on both sides.
inline constexpr std::uintmax_t kMaxPictureBytes = 256u * 1024 * 1024;

// The hand-off folder ("" when no private runtime folder is usable). Created 0700 when
// missing; refused when it is a link, not ours, or others may enter it.
std::string HandOffFolder();

// True for the final name of a handed picture ("picture-" 20 digits ".jpg").
bool IsPictureName(const std::string& name);

// Panel side: copies the JPEG file at path into the folder and notifies the backend.
// False (and why) when no backend holds the device or the copy failed; nothing is
// left in the folder then.
bool HandOffPicture(const std::string& path, std::string* why);

// Backend side. The oldest picture waiting, claimed and read (its file is gone
// afterwards); nothing when none waits or it could not be read (why is set then).
std::optional<std::vector<std::uint8_t>> TakePicture(std::string* why);
// The first bytes of the oldest picture waiting, left in place (for a size estimate).
std::optional<std::vector<std::uint8_t>> PeekPicture(std::size_t bytes);
// Removes every picture waiting and temporary files that are older than a minute.
void ClearPictures();

} // namespace scanlet
