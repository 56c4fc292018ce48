// What the data-source backend takes from outside: the names in its hand-off folder and
// the handed picture file, read for its size and resolution and converted for a scan
// (at full size, or as a preview when the first byte asks for one).
#include "scanlet/handoff.h"
#include "scanlet/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    scanlet::IsPictureName(std::string(reinterpret_cast<const char*>(data), size));
    const int previewBound = data[0] % 4 == 0 ? 0 : data[0];
    // An exact-size copy, so that a read past the file is caught.
    const std::vector<uint8_t> file(data + 1, data + size);
    const auto info = scanlet::ReadJpegInfo(file.data(), file.size());
    // Full-size conversions of huge declared pictures only measure the allocator.
    if (!info || static_cast<std::int64_t>(info->width) * info->height > 1 << 20) return 0;
    std::string why;
    const auto frame = scanlet::ConvertPicture(file, previewBound, &why);
    if (!frame) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    const std::size_t expected =
        static_cast<std::size_t>(frame->size.width) * frame->size.height * 3;
    if (frame->lines.size() != expected || frame->size.width > info->width ||
        frame->size.height > info->height || frame->dpi <= 0)
        __builtin_trap();
    return 0;
}
