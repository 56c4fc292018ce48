/*
 * Turns JPEG live-view frames into pictures painted on the module window. DeliverFrame copies each
 * frame into frame_ under frameLock_ and signals frameReady_; the worker started by Start wakes,
 * copies the bytes out, decodes them from memory with libjpeg into a landscape BGR picture, turns
 * it for the rotation setting, runs the ID-photo processing and paints it with GDI. Each frame the
 * worker takes ends counted as painted or dropped, and CountDone wakes threads blocked in
 * WaitForFramesDone. Stop, which the destructor also runs, sets stopping_, signals the worker and
 * joins it.
 */
#include "lensport/preview.h"

#include "lensport/camera_module.h"
#include "lensport/face_library.h"
#include "platform/gdi.h"
#include "platform/sync.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace lensport {
namespace {

// Frames claiming larger pictures are refused before any decoding work.
constexpr JDIMENSION kMaxFrameDimension = 2048;
constexpr std::size_t kRefillSize = 4096;

// Memory source: refills of at most 4096 bytes; past the end an end-of-image marker with
// the decoder's premature-end warning, or the empty-input error when nothing came at all.
struct FrameSource {
    // Must stay the first member: libjpeg holds a pointer to it, and the callbacks cast that
    // pointer back to FrameSource.
    jpeg_source_mgr pub;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    // Set once any bytes have been handed out, so an empty input is an error while a cut-off one
    // gets a supplied end marker.
    bool supplied;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FrameSource*>(cinfo->src);
    // Example: 10000 bytes are handed out as 4096, 4096 and 1808, and the next refill gives the
    // two-byte end marker.
    if (src->position >= src->size) {
        // ERREXIT does not return: it goes to error_exit, which jumps back into
        // DecodePreviewFrame.
        if (!src->supplied) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    const std::size_t chunk = std::min(kRefillSize, src->size - src->position);
    src->pub.next_input_byte = src->data + src->position;
    src->pub.bytes_in_buffer = chunk;
    src->position += chunk;
    src->supplied = true;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<FrameSource*>(cinfo->src);
    if (count <= 0) return;
    // A skip past the buffer refills it; at the end each refill brings the end marker, so the loop
    // still ends.
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// A frame the decoder rejects is dropped instead of ending the process.
struct FrameError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
    // Unwinds to the setjmp in DecodePreviewFrame; pub must stay the first member of FrameError
    // for this cast.
    std::longjmp(reinterpret_cast<FrameError*>(cinfo->err)->jump, 1);
}

// Warnings, including the premature-end one, are not printed.
void SilentMessage(j_common_ptr) {}

bool DecodeInto(jpeg_decompress_struct* cinfo, FrameSource* source, PreviewImage* picture) {
    cinfo->src = &source->pub;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Checked on the header alone, before any image memory is allocated.
    if (cinfo->image_width > kMaxFrameDimension || cinfo->image_height > kMaxFrameDimension) {
        return false;
    }
    // JCS_EXT_BGR is a libjpeg-turbo extension; it gives the BGR order used by the picture and by
    // GDI.
    cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
    // A return here leaves decompression unfinished; DecodePreviewFrame destroys the decoder in
    // either case.
    if (cinfo->output_components != 3) return false;
    const JDIMENSION width = cinfo->output_width;
    const auto targetWidth = static_cast<JDIMENSION>(picture->width);
    // Only a frame smaller than the picture leaves pixels unwritten; they stay black.
    if (width < targetWidth || cinfo->output_height < static_cast<JDIMENSION>(picture->height))
        std::fill(picture->pixels.begin(), picture->pixels.end(), std::uint8_t{0});
    // Example: a 640-wide frame into a 320-wide picture copies 960 bytes per row, its left half.
    const std::size_t copyBytes = std::min<std::size_t>(width, targetWidth) * 3;
    // One spare row from the image pool, freed with the decoder; it serves every row that cannot
    // be decoded straight into the picture.
    JSAMPARRAY spare = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                   JPOOL_IMAGE, width * 3, 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION row = cinfo->output_scanline;
        const bool inside = row < static_cast<JDIMENSION>(picture->height);
        // Matching widths decode straight into the picture row and skip the copy.
        if (inside && width == targetWidth) {
            JSAMPROW target = picture->Pixel(0, static_cast<int>(row));
            jpeg_read_scanlines(cinfo, &target, 1);
        } else {
            // Rows below the picture are still read, since the decoder must reach the last
            // scanline before it can finish, and are then discarded.
            jpeg_read_scanlines(cinfo, spare, 1);
            if (inside) std::memcpy(picture->Pixel(0, static_cast<int>(row)), spare[0], copyBytes);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

void PreviewImage::Reset(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
}

void PreviewImage::Shape(int w, int h) {
    width = w;
    height = h;
    // Unlike Reset, keeps the old bytes; a decode of matching size overwrites them all, and a
    // smaller one blacks them first.
    pixels.resize(static_cast<std::size_t>(w) * h * 3);
}

void DrawWhiteRectangles(HDC dc, COLORREF pen, const RECT* rects, std::size_t count) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HPEN outline = CreatePen(PS_SOLID, 1, pen);
    HGDIOBJ oldBrush = SelectObject(dc, white);
    HGDIOBJ oldPen = SelectObject(dc, outline);
    for (std::size_t i = 0; i < count; ++i)
        Rectangle(dc, rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    // The old objects are selected back before the new ones are deleted, because a GDI object
    // still selected into a DC must not be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(outline);
}

void DrawFullSizePreview(HDC dc, const PreviewImage& image) {
    static constexpr RECT kPortraitBars[] = {{-1, -1, 70, 241}, {250, -1, 321, 241}};
    // Landscape and square pictures are drawn from the corner; portrait ones are drawn at x 70
    // between two white bars.
    if (image.width >= image.height) {
        DrawPreviewImage(dc, 0, 0, image);
        return;
    }
    DrawWhiteRectangles(dc, RGB(0, 0, 0), kPortraitBars, 2);
    DrawPreviewImage(dc, 70, 0, image);
}

void DrawPreviewImage(HDC dc, int x, int y, const PreviewImage& image) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    // A negative height makes the bitmap top-down, so row 0 of the picture is drawn at the top.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // GDI reads 24-bit rows as padded to a multiple of 4 bytes while the pixels are packed, which
    // matches for widths such as 320 (960 bytes) and 180 (540 bytes).
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height),
                      0, 0, 0, static_cast<UINT>(image.height), image.pixels.data(), &info,
                      DIB_RGB_COLORS);
}

bool DecodePreviewFrame(const std::uint8_t* data, std::size_t size, PreviewImage* landscape) {
    return DecodePreviewFrame(data, size, kLandscapeWidth, kLandscapeHeight, landscape);
}

bool DecodePreviewFrame(const std::uint8_t* data, std::size_t size, int width, int height,
                        PreviewImage* picture) {
    // Shaped before decoding so the picture has the requested size even when decoding fails.
    picture->Shape(width, height);
    jpeg_decompress_struct cinfo{};
    FrameError error{};
    FrameSource source{};
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.data = data;
    source.size = size;
    // The error handler is in place before the decoder is created, so errors during creation also
    // jump back.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = SilentMessage;
    // A jump from any libjpeg call returns here with a nonzero value; the decoder is destroyed and
    // the frame counts as failed.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    const bool decoded = DecodeInto(&cinfo, &source, picture);
    jpeg_destroy_decompress(&cinfo);
    return decoded;
}

void RotatePreview(const PreviewImage& src, int rotation, PreviewImage* out) {
    // Any rotation other than 90, -90 and 180 gives an unchanged copy.
    switch (rotation) {
    case 180:
        out->Shape(kLandscapeWidth, kLandscapeHeight);
        for (int y = 0; y < kLandscapeHeight; ++y) {
            // The source coordinates are fixed for the landscape size; the half turn reads rows
            // from the bottom and pixels from the right.
            const std::uint8_t* from = src.Pixel(319, 239 - y);
            std::uint8_t* to = out->Pixel(0, y);
            for (int x = 0; x < kLandscapeWidth; ++x, to += 3, from -= 3)
                CopyPixel(to, from);
        }
        break;
    case 90:
        out->Shape(kPortraitWidth, kPreviewHeight);
        // Quarter turns shrink to the portrait size by picking the nearest source pixel, with no
        // filtering.
        for (int y = 0; y < kPreviewHeight; ++y) {
            std::uint8_t* to = out->Pixel(0, y);
            for (int x = 0; x < kPortraitWidth; ++x, to += 3)
                CopyPixel(to, src.Pixel(4 * y / 3, (716 - 4 * x) / 3));
        }
        break;
    case -90:
        out->Shape(kPortraitWidth, kPreviewHeight);
        for (int y = 0; y < kPreviewHeight; ++y) {
            std::uint8_t* to = out->Pixel(0, y);
            for (int x = 0; x < kPortraitWidth; ++x, to += 3)
                CopyPixel(to, src.Pixel(4 * (239 - y) / 3, 4 * x / 3));
        }
        break;
    default:
        *out = src;
        break;
    }
}

PreviewPipeline::PreviewPipeline(CameraModuleBase& owner, const DetectorImages& images)
    : owner_(owner), images_(images) {}

PreviewPipeline::~PreviewPipeline() {
    Stop();
}

bool PreviewPipeline::Start() {
    // Cleared before the worker starts, so a pipeline stopped earlier can run again.
    stopping_ = false;
    return worker_.Start([this] { WorkerLoop(); });
}

void PreviewPipeline::Stop() {
    stopping_ = true;
    // The signal wakes a worker blocked in its wait, so it sees stopping_ and returns before the
    // join.
    frameReady_.Set();
    worker_.Join();
}

void PreviewPipeline::DeliverFrame(const void* data, std::size_t size) {
    // Null, empty or oversized frames count as dropped and are never copied.
    if (data == nullptr || size == 0 || size > kFrameBufferSize) {
        CountDone(dropped_);
        return;
    }
    {
        std::lock_guard lock(frameLock_);
        // A frame arriving before the worker takes the previous one overwrites it, so only the
        // newest is decoded.
        std::memcpy(frame_.data(), data, size);
        frameLength_ = size;
    }
    ++received_;
    frameReady_.Set();
}

bool PreviewPipeline::DecodeCurrentFrame() {
    std::size_t length = 0;
    {
        std::lock_guard lock(frameLock_);
        length = frameLength_;
        // The bytes are copied out so the slow decode runs without frameLock_ and never holds up
        // delivery.
        std::memcpy(decoding_.data(), frame_.data(), length);
    }
    // A length of zero means no frame has been delivered yet.
    if (length == 0) return false;
    return DecodePreviewFrame(decoding_.data(), length, &landscape_);
}

void PreviewPipeline::WorkerLoop() {
    for (;;) {
        frameReady_.Wait(INFINITE);
        // Checked after every wake, so Stop or an owner that is no longer running ends the loop.
        if (stopping_ || !owner_.Running()) return;
        if (!DecodeCurrentFrame()) {
            CountDone(dropped_);
            continue;
        }
        // Read once, so the turn and the choice of ID-photo work image agree within a frame.
        const int rotation = owner_.Settings().rotation.load();
        PreviewImage& shown = Turned(rotation);
        ApplyIdPhoto(shown, rotation);
        Paint(shown);
        CountDone(painted_);
    }
}

// The lock between the count and the notification keeps a waiter from missing it.
void PreviewPipeline::CountDone(std::atomic<std::uint64_t>& counter) {
    {
        std::lock_guard lock(doneLock_);
        ++counter;
    }
    doneChanged_.notify_all();
}

std::uint64_t PreviewPipeline::WaitForFramesDone(std::uint64_t seen,
                                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(doneLock_);
    // Returns the current count whether or not it grew before the timeout; callers compare it with
    // seen.
    doneChanged_.wait_for(lock, timeout, [&] { return FramesDone() > seen; });
    return FramesDone();
}

// The landscape image itself when it is not turned (no copy of it on every frame).
PreviewImage& PreviewPipeline::Turned(int rotation) {
    // The returned reference stays valid only until the next frame replaces it.
    if (rotation != 90 && rotation != -90 && rotation != 180) return landscape_;
    RotatePreview(landscape_, rotation, &turned_);
    return turned_;
}

// The turned picture through the working image of its shape; the guide stays within the
// picture (320 or 180 wide, 240 high).
void PreviewPipeline::ApplyIdPhoto(PreviewImage& shown, int rotation) {
    const bool portrait = rotation == 90 || rotation == -90;
    // A work image whose size differs from the picture is refused by ProcessFrame, and the picture
    // is then painted without the guide.
    IplImage* work = portrait ? images_.Portrait() : images_.Landscape();
    // Rows are packed, so the stride is exactly width*3.
    const BgrPicture picture{shown.pixels.data(), shown.width, shown.height,
                             static_cast<std::size_t>(shown.width) * 3};
    idPhoto_.ProcessFrame(picture, work, shown.width, kPreviewHeight, owner_.Settings());
}

void PreviewPipeline::Paint(const PreviewImage& image) {
    HWND window = owner_.ModuleWindow();
    // A DC is taken and released on every frame; without one nothing is drawn.
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    DrawFullSizePreview(dc, image);
    ReleaseDC(window, dc);
}

} // namespace lensport
