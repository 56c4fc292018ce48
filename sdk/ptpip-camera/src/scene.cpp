// The portrait scene, embedded so the camera works from any folder.
#include "ptpip/ptpip_camera.h"

#include <csetjmp>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

// Emits assembly that copies the named file's bytes into read-only data at a 16-byte boundary,
// between a start symbol and a matching _end symbol. Both symbols are hidden, so they stay inside
// the program, and the distance between them is the file's length.
#define PTPIP_EMBED(name, file)                                                                    \
    __asm__(".pushsection .rodata\n.balign 16\n.globl " #name "\n.hidden " #name "\n" #name        \
            ":\n.incbin \"" file "\"\n.globl " #name "_end\n.hidden " #name "_end\n" #name         \
            "_end:\n.popsection\n")

PTPIP_EMBED(ptpip_preview_jpeg, PTPIP_PREVIEW_FILE);
PTPIP_EMBED(ptpip_picture_jpeg, PTPIP_PICTURE_FILE);

extern "C" {
// Each start and _end pair is the half-open range [begin, end) of one embedded file, which is how
// PortraitScene builds Bytes from it.
extern const unsigned char ptpip_preview_jpeg[];
extern const unsigned char ptpip_preview_jpeg_end[];
extern const unsigned char ptpip_picture_jpeg[];
extern const unsigned char ptpip_picture_jpeg_end[];
}

namespace ptpip {
namespace {

// Eight preview frames, each with a 16 by 16 pixel patch in the bottom-right corner.
constexpr int kFrameVariants = 8;
constexpr int kPatch = 16;

// manager is the first member, so the jpeg_error_mgr pointer libjpeg hands back can be cast to
// Failure to reach the jump buffer.
struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's error_exit: control jumps back to the setjmp in Decode instead of the process
// exiting.
void Bail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

bool Decode(const Bytes& jpeg, Picture& out) {
    jpeg_decompress_struct info{};
    Failure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &Bail;
    // setjmp returns nonzero only after Bail has jumped here; the decompressor is destroyed and
    // the picture is refused.
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, so that grayscale input is also delivered as three components.
    // This keeps every row width*3 bytes, as the buffer layout below assumes.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out.rgb[static_cast<std::size_t>(info.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Compresses tightly packed RGB at quality 90. jpeg_mem_dest allocates the output with malloc, so
// it is copied into Bytes and freed. This path keeps libjpeg's default error_exit.
Bytes Encode(Picture& picture) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            &picture.rgb[static_cast<std::size_t>(info.next_scanline) * picture.width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

// Gives a frame per variant whose corner patch is filled with gray 32*v, so v=0 gives 0, v=3 gives
// 96 and v=7 gives 224. If decoding fails, or either side is under 16 pixels, the original JPEG is
// returned as the only frame.
std::vector<Bytes> ShadedFrames(const Bytes& jpeg) {
    Picture picture;
    if (!Decode(jpeg, picture) || picture.width < kPatch || picture.height < kPatch) return {jpeg};
    std::vector<Bytes> frames;
    for (int v = 0; v < kFrameVariants; ++v) {
        Picture shaded = picture;
        for (int y = shaded.height - kPatch; y < shaded.height; ++y)
            for (int x = shaded.width - kPatch; x < shaded.width; ++x)
                for (int c = 0; c < 3; ++c)
                    shaded.rgb[(static_cast<std::size_t>(y) * shaded.width + x) * 3 + c] =
                        static_cast<std::uint8_t>(32 * v);
        frames.push_back(Encode(shaded));
    }
    return frames;
}

} // namespace

// Preview frames are re-encoded shaded copies. The picture is the embedded file byte for byte.
CameraScene PortraitScene() {
    CameraScene scene;
    scene.previewFrames = ShadedFrames(Bytes(ptpip_preview_jpeg, ptpip_preview_jpeg_end));
    scene.pictures.emplace_back(ptpip_picture_jpeg, ptpip_picture_jpeg_end);
    return scene;
}

} // namespace ptpip
