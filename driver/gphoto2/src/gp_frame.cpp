#include "gp_frame.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

namespace gphoto {
namespace {

// Frames claiming larger pictures are refused before decoding.
constexpr JDIMENSION kMaxDimension = 8192;
constexpr int kQuality = 85;

struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void Bail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes at the smallest libjpeg scale that still covers the view box.
bool Decode(const std::uint8_t* data, std::size_t size, Rgb& out, bool* alreadyFits) {
    jpeg_decompress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &Bail;
    failure.manager.emit_message = &Quiet;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxDimension ||
        info.image_height > kMaxDimension) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *alreadyFits = info.image_width == kViewWidth && info.image_height == kViewHeight;
    if (*alreadyFits) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    while (info.scale_denom < 8 && info.image_width / (info.scale_denom * 2) >= kViewWidth &&
           info.image_height / (info.scale_denom * 2) >= kViewHeight)
        info.scale_denom *= 2;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    const std::size_t row = static_cast<std::size_t>(out.width) * 3;
    out.pixels.assign(row * static_cast<std::size_t>(out.height), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = out.pixels.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The whole picture into the view box, centred, by nearest sample.
std::vector<std::uint8_t> Fit(const Rgb& picture) {
    std::vector<std::uint8_t> view(static_cast<std::size_t>(kViewWidth) * kViewHeight * 3, 0);
    const double scale = std::min(static_cast<double>(kViewWidth) / picture.width,
                                  static_cast<double>(kViewHeight) / picture.height);
    const int width = std::max(1, static_cast<int>(picture.width * scale));
    const int height = std::max(1, static_cast<int>(picture.height * scale));
    const int left = (kViewWidth - width) / 2;
    const int top = (kViewHeight - height) / 2;
    for (int y = 0; y < height; ++y) {
        const int sy = std::min(picture.height - 1, static_cast<int>(y / scale));
        for (int x = 0; x < width; ++x) {
            const int sx = std::min(picture.width - 1, static_cast<int>(x / scale));
            const std::uint8_t* from =
                &picture.pixels[(static_cast<std::size_t>(sy) * picture.width + sx) * 3];
            std::uint8_t* to =
                &view[(static_cast<std::size_t>(top + y) * kViewWidth + left + x) * 3];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return view;
}

std::vector<std::uint8_t> Encode(std::vector<std::uint8_t>& rgb) {
    jpeg_compress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &Bail;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = kViewWidth;
    info.image_height = kViewHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = rgb.data() + static_cast<std::size_t>(info.next_scanline) * kViewWidth * 3;
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + length);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

} // namespace

std::vector<std::uint8_t> FitPreviewFrame(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
    Rgb picture;
    bool alreadyFits = false;
    if (!Decode(data, size, picture, &alreadyFits)) return {};
    if (alreadyFits) return std::vector<std::uint8_t>(data, data + size);
    std::vector<std::uint8_t> view = Fit(picture);
    return Encode(view);
}

} // namespace gphoto
