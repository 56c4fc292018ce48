// Device contexts, brushes and pens drawing into a window's backing image from any
// thread. Everything is clipped to the image; a DIB is read only inside the rows and
// columns its header and the band arguments describe.
#include "window_internal.h"

#include "platform/gdi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace platform::detail {
namespace {

// A brush or pen. Stock objects live in the static array and are never deleted; created ones are
// heap copies registered until DeleteObject. The width matters only for pens, and CreatePen clamps
// it to 1..4096.
struct GdiObject {
    enum class Type { Brush, Pen } type;
    bool null; // draws nothing
    COLORREF color;
    int width;
    bool stock;
};

// The HDC is this struct's address. The brush and pen point at registered objects, which is why
// DeleteObject refuses an object that is still selected here.
struct DeviceContext {
    HWND hwnd;
    GdiObject* brush;
    GdiObject* pen;
};

// The stock objects GetStockObject hands out, indexed by their number.
std::array<GdiObject, 9>& StockObjects() {
    using T = GdiObject::Type;
    // The order makes each index equal to the stock number, so GetStockObject(n) returns
    // &objects[n] for n from 0 to 8.
    static std::array<GdiObject, 9> objects{{
        {T::Brush, false, RGB(255, 255, 255), 0, true}, // WHITE_BRUSH
        {T::Brush, false, RGB(192, 192, 192), 0, true}, // LTGRAY_BRUSH
        {T::Brush, false, RGB(128, 128, 128), 0, true}, // GRAY_BRUSH
        {T::Brush, false, RGB(64, 64, 64), 0, true},    // DKGRAY_BRUSH
        {T::Brush, false, RGB(0, 0, 0), 0, true},       // BLACK_BRUSH
        {T::Brush, true, 0, 0, true},                   // NULL_BRUSH
        {T::Pen, false, RGB(255, 255, 255), 1, true},   // WHITE_PEN
        {T::Pen, false, RGB(0, 0, 0), 1, true},         // BLACK_PEN
        {T::Pen, true, 0, 0, true},                     // NULL_PEN
    }};
    return objects;
}

// Handles are raw pointers checked against these sets, so a freed or foreign pointer is rejected
// rather than dereferenced. Stock objects are inserted at construction so that lookups accept
// them.
struct GdiRegistry {
    std::mutex mutex;
    std::unordered_set<GdiObject*> objects;
    std::unordered_set<DeviceContext*> contexts;
    GdiRegistry() {
        for (auto& object : StockObjects())
            objects.insert(&object);
    }
};

GdiRegistry& Registry() {
    static GdiRegistry registry;
    return registry;
}

// Pictures transferred into each window, so that a caller can wait for a new one.
struct PictureCounts {
    std::mutex mutex;
    std::unordered_map<HWND, std::uint64_t> drawn;
};

// Never destroyed: it is first made by the first picture, later than the exit handlers
// that end the drivers' workers, so a destroyed table could meet a worker's last picture.
PictureCounts& Pictures() {
    static auto* counts = new PictureCounts;
    return *counts;
}

void CountPicture(HWND hwnd) {
    auto& counts = Pictures();
    std::lock_guard lock(counts.mutex);
    ++counts.drawn[hwnd];
}

// Caller holds the registry mutex; the lookup itself does not lock.
GdiObject* FindObject(HGDIOBJ handle) {
    auto* object = reinterpret_cast<GdiObject*>(handle);
    return Registry().objects.count(object) != 0 ? object : nullptr;
}

// Caller holds the registry mutex, as with FindObject.
DeviceContext* FindContext(HDC dc) {
    auto* context = reinterpret_cast<DeviceContext*>(dc);
    return Registry().contexts.count(context) != 0 ? context : nullptr;
}

// The handle is the heap address, valid until DeleteObject erases and frees it.
HGDIOBJ AddObject(GdiObject object) {
    auto* created = new GdiObject(object);
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.objects.insert(created);
    return reinterpret_cast<HGDIOBJ>(created);
}

// What a drawing call needs, copied out of the registry so it can draw unlocked.
struct Tools {
    std::shared_ptr<WindowRecord> window;
    GdiObject brush;
    GdiObject pen;
};

// Brush and pen are copied by value under the lock, so drawing needs no registry lock. The
// shared_ptr keeps the window record alive while pixels are written. On failure it sets the last
// error and returns false.
bool ToolsOf(HDC dc, Tools* tools) {
    HWND hwnd;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.mutex);
        DeviceContext* context = FindContext(dc);
        if (context == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        hwnd = context->hwnd;
        tools->brush = *context->brush;
        tools->pen = *context->pen;
    }
    tools->window = FindWindowRecord(hwnd);
    if (!tools->window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

QRgb ToRgb(COLORREF color) {
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

// The image exists from the first drawing on (host windows get theirs lazily).
// Caller holds the backing lock.
QImage& EnsureImage(WindowRecord& window) {
    if (window.backing.image.isNull()) {
        window.backing.GrowTo(window.width.load(), window.height.load());
    }
    return window.backing.image;
}

// Fills [left, right) x [top, bottom), clipped to the image.
void FillArea(QImage& image, std::int64_t left, std::int64_t top, std::int64_t right,
              std::int64_t bottom, QRgb color) {
    // 64-bit bounds let callers pass extended edges without int overflow. Example: left -5, right
    // 3 on a 10-wide image clips to columns [0, 3).
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, image.width());
    bottom = std::min<std::int64_t>(bottom, image.height());
    if (left >= right || top >= bottom) return;
    for (std::int64_t y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        std::fill(row + left, row + right, color);
    }
}

// A pen of width w drawn along column or row c covers [c - (w-1)/2, c + w/2].
void StrokeFrame(QImage& image, std::int64_t left, std::int64_t top, std::int64_t right,
                 std::int64_t bottom, const GdiObject& pen) {
    // Example: width 3 gives before 1, after 2, so column c covers c-1..c+1. Width 4 gives before
    // 1, after 3, covering c-1..c+2.
    const std::int64_t width = std::max(pen.width, 1);
    const std::int64_t before = (width - 1) / 2;
    const std::int64_t after = width / 2 + 1;
    const std::int64_t lastX = right - 1;
    const std::int64_t lastY = bottom - 1;
    const QRgb color = ToRgb(pen.color);
    // Top edge. The frame runs along the last pixel inside the exclusive right and bottom
    // (right-1, bottom-1).
    FillArea(image, left - before, top - before, lastX + after, top + after, color);
    FillArea(image, left - before, lastY - before, lastX + after, lastY + after, color);
    FillArea(image, left - before, top - before, left + after, lastY + after, color);
    FillArea(image, lastX - before, top - before, lastX + after, lastY + after, color);
}

struct DibLayout {
    std::int64_t width;
    std::int64_t height; // rows in the whole picture
    bool topDown;
    std::int64_t stride;
};

// Accepts only uncompressed 24-bit RGB. Sides are capped at 65536, so later 64-bit offsets stay
// small. A negative height marks a top-down picture.
bool ReadLayout(const BITMAPINFO* info, UINT usage, DibLayout* layout) {
    if (info == nullptr || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    constexpr std::int64_t kMaxSide = 1 << 16;
    const std::int64_t height = header.biHeight;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 24 ||
        header.biCompression != BI_RGB || header.biWidth <= 0 || header.biWidth > kMaxSide ||
        height == 0 || height > kMaxSide || height < -kMaxSide) {
        return false;
    }
    layout->width = header.biWidth;
    layout->height = height < 0 ? -height : height;
    layout->topDown = height < 0;
    // Rows are padded to a multiple of 4 bytes. For example, width 5 gives 15 bytes, rounded up to
    // 16.
    layout->stride = (layout->width * 3 + 3) / 4 * 4;
    return true;
}

} // namespace
} // namespace platform::detail

using namespace platform::detail;

// Only windows with a widget get a DC. Each call makes a new context that ReleaseDC must free.
HDC GetDC(HWND hwnd) {
    auto window = FindWindowRecord(hwnd);
    if (!window || !window->hasWidget) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto& stock = StockObjects();
    auto* context = new DeviceContext{hwnd, &stock[0], &stock[7]}; // white brush, black pen
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.contexts.insert(context);
    return reinterpret_cast<HDC>(context);
}

// The window argument is ignored. An unknown or already released DC yields 0. The context is freed
// after unlocking, once no lookup can find it.
int ReleaseDC(HWND, HDC dc) {
    auto& registry = Registry();
    DeviceContext* context;
    {
        std::lock_guard lock(registry.mutex);
        context = FindContext(dc);
        if (context == nullptr) return 0;
        registry.contexts.erase(context);
    }
    delete context;
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    // Masking keeps only the RGB bytes.
    return AddObject({GdiObject::Type::Brush, false, color & 0xFFFFFF, 0, false});
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // A width of 0 or less draws 1 pixel wide.
    return AddObject({GdiObject::Type::Pen, style == PS_NULL, color & 0xFFFFFF,
                      std::clamp(width, 1, 1 << 12), false});
}

HGDIOBJ GetStockObject(int object) {
    auto& stock = StockObjects();
    // Out-of-range numbers yield null without setting the last error.
    if (object < 0 || object >= static_cast<int>(stock.size())) return nullptr;
    return reinterpret_cast<HGDIOBJ>(&stock[static_cast<std::size_t>(object)]);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    DeviceContext* context = FindContext(dc);
    GdiObject* selected = FindObject(object);
    if (context == nullptr || selected == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The slot is chosen by the object's type. The previous object of that type is returned, so a
    // caller can select it back before deleting its own.
    GdiObject*& slot = selected->type == GdiObject::Type::Brush ? context->brush : context->pen;
    return reinterpret_cast<HGDIOBJ>(std::exchange(slot, selected));
}

BOOL DeleteObject(HGDIOBJ handle) {
    auto& registry = Registry();
    GdiObject* object;
    {
        std::lock_guard lock(registry.mutex);
        object = FindObject(handle);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Stock objects report success without being freed.
        if (object->stock) return TRUE;
        // An object still selected into a device context stays until it is deselected.
        for (const DeviceContext* context : registry.contexts) {
            // No last error is set here; FALSE only says the object is still selected.
            if (context->brush == object || context->pen == object) return FALSE;
        }
        registry.objects.erase(object);
    }
    delete object;
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Tools tools;
    // FillRect draws with the brush argument, not the DC's selected brush.
    if (rect == nullptr || !ToolsOf(dc, &tools)) return 0;
    {
        // The registry lock is taken again, since ToolsOf released it before returning.
        auto& registry = Registry();
        std::lock_guard lock(registry.mutex);
        GdiObject* fill = FindObject(brush);
        if (fill == nullptr || fill->type != GdiObject::Type::Brush) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        tools.brush = *fill;
    }
    if (!tools.brush.null) {
        std::lock_guard lock(tools.window->backing.mutex);
        FillArea(EnsureImage(*tools.window), rect->left, rect->top, rect->right, rect->bottom,
                 ToRgb(tools.brush.color));
    }
    // A repaint is scheduled even when a null brush drew nothing.
    ScheduleRepaint(tools.window);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Tools tools;
    if (!ToolsOf(dc, &tools)) return FALSE;
    // Reversed corners are normalised. Example: a 10x10 rectangle with a pen fills [1,9) x [1,9),
    // and the frame covers rows and columns 0 and 9.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    {
        std::lock_guard lock(tools.window->backing.mutex);
        QImage& image = EnsureImage(*tools.window);
        // Without a pen the filled area is one pixel smaller on the right and bottom.
        const std::int64_t inset = tools.pen.null ? 0 : 1;
        if (!tools.brush.null) {
            FillArea(image, std::int64_t{left} + inset, std::int64_t{top} + inset,
                     std::int64_t{right} - 1, std::int64_t{bottom} - 1, ToRgb(tools.brush.color));
        }
        if (!tools.pen.null) StrokeFrame(image, left, top, right, bottom, tools.pen);
    }
    ScheduleRepaint(tools.window);
    return TRUE;
}

// The bits hold only scans startScan to startScan+lines-1, numbered in storage order (bottom row
// first for a bottom-up picture). The return value is the scans in that band, not the rows drawn.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
    DibLayout dib{};
    if (bits == nullptr || !ReadLayout(info, usage, &dib)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Tools tools;
    if (!ToolsOf(dc, &tools)) return 0;
    const std::int64_t firstScan = startScan;
    const std::int64_t scans = std::min<std::int64_t>(lines, dib.height - firstScan);
    if (scans <= 0) return 0;
    const std::int64_t rows = std::min<std::int64_t>(height, dib.height);
    const std::int64_t columns = std::min<std::int64_t>(width, dib.width);
    // srcY counts from the top of a top-down picture and from the bottom of a bottom-up one.
    const std::int64_t topRow = dib.topDown ? std::int64_t{srcY} : dib.height - srcY - rows;
    const auto* source = static_cast<const std::uint8_t*>(bits);
    {
        std::lock_guard lock(tools.window->backing.mutex);
        QImage& image = EnsureImage(*tools.window);
        // dx must keep both the source column srcX+dx and the target column x+dx in range.
        // Example: x = -2 starts at dx 2.
        const std::int64_t firstColumn = std::max<std::int64_t>({0, -std::int64_t{srcX}, -x});
        const std::int64_t endColumn =
            std::min<std::int64_t>({columns, dib.width - srcX, std::int64_t{image.width()} - x});
        for (std::int64_t dy = 0; dy < rows && firstColumn < endColumn; ++dy) {
            const std::int64_t targetY = std::int64_t{y} + dy;
            const std::int64_t row = topRow + dy;
            if (targetY < 0 || targetY >= image.height() || row < 0 || row >= dib.height) {
                continue;
            }
            // Converts a picture row into a storage scan: in a bottom-up picture row 0 is scan
            // height-1.
            const std::int64_t scan = dib.topDown ? row : dib.height - 1 - row;
            if (scan < firstScan || scan >= firstScan + scans) continue;
            // The offset is relative to the band, since bits starts at startScan.
            const std::uint8_t* in = source + (scan - firstScan) * dib.stride;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(targetY)));
            for (std::int64_t dx = firstColumn; dx < endColumn; ++dx) {
                const std::uint8_t* pixel = in + (srcX + dx) * 3;
                // DIB pixels are stored blue, green, red.
                out[x + dx] = qRgb(pixel[2], pixel[1], pixel[0]);
            }
        }
    }
    ScheduleRepaint(tools.window);
    // Counted after the image is written, so a waiter that sees the new count sees the picture. It
    // is counted even when clipping left nothing visible.
    CountPicture(tools.window->handle);
    return static_cast<int>(scans);
}

// The copy is taken under the backing lock, giving a consistent snapshot. It creates the image if
// none exists yet.
bool platform::CopyBackingImage(HWND hwnd, QImage* out) {
    auto window = FindWindowRecord(hwnd);
    if (!window || !window->hasWidget || out == nullptr) return false;
    std::lock_guard lock(window->backing.mutex);
    *out = EnsureImage(*window).copy();
    return true;
}

// 0 for a window never drawn into; entries are never removed.
std::uint64_t platform::PicturesDrawn(HWND hwnd) {
    auto& counts = Pictures();
    std::lock_guard lock(counts.mutex);
    const auto found = counts.drawn.find(hwnd);
    return found == counts.drawn.end() ? 0 : found->second;
}

COLORREF platform::BackingPixel(HWND hwnd, int x, int y) {
    auto window = FindWindowRecord(hwnd);
    // 0xFFFFFFFF cannot be a real pixel, since RGB leaves the top byte zero.
    if (!window || !window->hasWidget) return 0xFFFFFFFF;
    std::lock_guard lock(window->backing.mutex);
    const QImage& image = EnsureImage(*window);
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return 0xFFFFFFFF;
    const QRgb pixel = image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)),
               static_cast<BYTE>(qBlue(pixel)));
}
