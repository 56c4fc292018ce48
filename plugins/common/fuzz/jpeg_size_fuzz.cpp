// The picture size read from a JPEG header the panels are given: any bytes end in a
// size or nothing, without reading past them.
#include "plugins/rasterkit_picture.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto picture = plugins::JpegSize(in);
    if (picture && (picture->width() <= 0 || picture->height() <= 0)) __builtin_trap();
    return 0;
}
