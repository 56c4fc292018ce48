/*
 * Turns a live-view JPEG into one of the view size with libjpeg. FitPreviewFrame checks for the
 * JPEG start marker and decodes at a libjpeg reduction chosen from the view box. It then either
 * returns the frame bytes unchanged, when they already have the view size, or fills a black view
 * buffer by nearest sampling in Fit and encodes that at quality 85. Both codec paths route
 * libjpeg's fatal errors through Bail, which longjmps back to the setjmp in the caller so it can
 * destroy the codec object and return empty.
 */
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
// Used only by FitPreviewFrame when it rebuilds a frame.
constexpr int kQuality = 85;

// The error manager must stay the first member: libjpeg hands Bail only the err pointer, and the
// cast back to Failure relies on it sitting at the start; jump is the setjmp target of the decode
// or encode in progress.
struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the program; it never returns, and
// resumes at the setjmp in DecodeJpeg or EncodeJpeg.
void Bail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

// Drops libjpeg's warnings and trace messages while decoding; EncodeJpeg keeps the default
// emitter.
void Quiet(j_common_ptr, int) {}

} // namespace

std::optional<RgbPicture> DecodeJpeg(const std::uint8_t* data, std::size_t size, int boxWidth,
                                     int boxHeight) {
    jpeg_decompress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &Bail;
    failure.manager.emit_message = &Quiet;
    // Nonzero only when Bail jumped back here, after which nothing below has completed.
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // With TRUE an image is required, so a truncated or non-JPEG buffer goes through error_exit
    // into the setjmp branch.
    jpeg_read_header(&info, TRUE);
    // Checked before any buffer is sized, so a header claiming 100000 x 100000 never leads to a 30
    // GB pixel allocation.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxDimension ||
        info.image_height > kMaxDimension) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    // Halves the output while the next halving still covers the box, stopping at 1/8. For 1920 x
    // 1280 into 320 x 240: denominator 2 (960 x 640 covers) and 4 (480 x 320 covers), then 8 would
    // give 240 wide, so it stays at 4. With no box the loop never runs.
    while (boxWidth > 0 && info.scale_denom < 8 &&
           info.image_width / (info.scale_denom * 2) >= static_cast<JDIMENSION>(boxWidth) &&
           info.image_height / (info.scale_denom * 2) >= static_cast<JDIMENSION>(boxHeight))
        info.scale_denom *= 2;
    // output_width and output_height hold the scaled size only once decompression has started, so
    // the picture is sized after this call.
    jpeg_start_decompress(&info);
    RgbPicture out;
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.reduction = static_cast<int>(info.scale_denom);
    const std::size_t row = static_cast<std::size_t>(out.width) * 3;
    out.pixels.assign(row * static_cast<std::size_t>(out.height), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = out.pixels.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

namespace {

// The whole picture into the view box, centred, by nearest sample.
std::vector<std::uint8_t> Fit(const RgbPicture& picture) {
    // Zero-filled, so the bars left where the shapes differ stay black.
    std::vector<std::uint8_t> view(static_cast<std::size_t>(kViewWidth) * kViewHeight * 3, 0);
    // A 640 x 360 picture gives scale min(0.5, 0.667) = 0.5, so 320 x 180 at top 30; rows 0-29 and
    // 210-239 remain black.
    const double scale = std::min(static_cast<double>(kViewWidth) / picture.width,
                                  static_cast<double>(kViewHeight) / picture.height);
    const int width = std::max(1, static_cast<int>(picture.width * scale));
    const int height = std::max(1, static_cast<int>(picture.height * scale));
    const int left = (kViewWidth - width) / 2;
    const int top = (kViewHeight - height) / 2;
    for (int y = 0; y < height; ++y) {
        // The min keeps a source index that rounds past the last row or column in range.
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

} // namespace

// Rows are read straight out of pixels, so a buffer whose size doesn't match width x height x 3 is
// refused.
std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, int quality) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 3)
        return {};
    jpeg_compress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &Bail;
    // jpeg_mem_dest allocates and grows this buffer with malloc; it is freed here on both the
    // failure and success paths.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows as non-const; it only reads them.
        auto line = const_cast<JSAMPROW>(picture.pixels.data() + row * info.next_scanline);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    // Copied into the vector before the buffer is released.
    std::vector<std::uint8_t> out(buffer, buffer + length);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> FitPreviewFrame(const std::uint8_t* data, std::size_t size) {
    // A frame must begin with the JPEG start marker FF D8 before libjpeg sees it.
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
    const std::optional<RgbPicture> picture = DecodeJpeg(data, size, kViewWidth, kViewHeight);
    if (!picture) return {};
    // A frame already 320 x 240 at full scale is passed on byte for byte, skipping a lossy decode
    // and encode.
    if (picture->reduction == 1 && picture->width == kViewWidth && picture->height == kViewHeight)
        return std::vector<std::uint8_t>(data, data + size);
    RgbPicture view{kViewWidth, kViewHeight, Fit(*picture), 1};
    return EncodeJpeg(view, kQuality);
}

} // namespace gphoto
