// What the backend's tests share: JPEG files made and decoded with libjpeg (the
// reference the backend's pictures are held against) and a private runtime folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scanlettest {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // top-down rows of red, green, blue
};

// A colour JPEG of a smooth pattern; density in dots per inch (0: JFIF without one).
std::vector<std::uint8_t> EncodeJpeg(int width, int height, int dpi = 0);
// The JPEG decoded by libjpeg at its default settings.
RgbImage DecodeJpeg(const std::vector<std::uint8_t>& jpeg);
// The largest difference of one sample between two pictures of the same size.
int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Points XDG_RUNTIME_DIR at a fresh private folder (the previous one is removed).
std::string UseFreshRuntimeFolder();
// The file names in a folder (none for a missing folder).
std::vector<std::string> FilesIn(const std::string& folder);

} // namespace scanlettest
