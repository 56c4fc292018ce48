#include "live_view_picture.h"

#include "lensport/face_detector.h"
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>

namespace olympus {
namespace {

struct ZoomStep {
    int code;
    double factor;
};

constexpr ZoomStep kZoomSteps[] = {{0x008, 2.0},  {0x208, 1.5}, {0x308, 1.26}, {0x408, 2.5},
                                   {0x508, 1.71}, {0x608, 2.1}, {0x708, 2.7}};

constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;
constexpr int kLargePortraitX = 70;

void Shape(Picture* out, int width, int height) {
    out->width = width;
    out->height = height;
    out->pixels.resize(static_cast<std::size_t>(width) * height * 3);
}

void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

void DrawPicture(HDC dc, int x, int y, const Picture& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(picture.width),
                      static_cast<DWORD>(picture.height), 0, 0, 0,
                      static_cast<UINT>(picture.height), picture.pixels.data(), &info,
                      DIB_RGB_COLORS);
}

// White rectangles with the given pen colour.
void DrawBars(HDC dc, COLORREF penColour, const RECT* bars, std::size_t count) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, penColour);
    HGDIOBJ oldBrush = SelectObject(dc, white);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    for (std::size_t i = 0; i < count; ++i)
        Rectangle(dc, bars[i].left, bars[i].top, bars[i].right, bars[i].bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(white);
    DeleteObject(pen);
}

bool Portrait(const Picture& picture) {
    return picture.width < picture.height;
}

} // namespace

bool DecodeLiveViewFrame(const std::uint8_t* data, std::size_t size, Picture* picture) {
    return lensport::DecodePreviewFrame(data, size, kFrameWidth, kFrameHeight, picture);
}

void RotateLiveView(const Picture& in, int rotation, Picture* out) {
    const int w = in.width, h = in.height;
    switch (rotation) {
    case 180:
        Shape(out, w, h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                CopyPixel(out->Pixel(c, r), in.Pixel(w - 1 - c, h - 1 - r));
        break;
    case -90:
        Shape(out, h, w);
        for (int r = 0; r < w; ++r)
            for (int c = 0; c < h; ++c)
                CopyPixel(out->Pixel(c, r), in.Pixel(w - 1 - r, c));
        break;
    case 90:
        Shape(out, h, w);
        for (int r = 0; r < w; ++r)
            for (int c = 0; c < h; ++c)
                CopyPixel(out->Pixel(c, r), in.Pixel(r, h - 1 - c));
        break;
    default:
        *out = in;
        break;
    }
}

double DigitalZoomFactor(int code) {
    for (const ZoomStep& step : kZoomSteps)
        if (step.code == code) return step.factor;
    return 1.0;
}

SourceRect ZoomRect(int width, int height, double factor) {
    const int w = static_cast<int>(std::trunc(width / factor));
    const int h = static_cast<int>(std::trunc(height / factor));
    const int x0 = (width - w) / 2;
    const int y0 = (height - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

void Resample(const Picture& in, const SourceRect& rect, int width, int height, Picture* out) {
    Shape(out, width, height);
    const double stepX = static_cast<double>(rect.x1 - rect.x0) / width;
    const double stepY = static_cast<double>(rect.y1 - rect.y0) / height;
    for (int r = 0; r < height; ++r) {
        const int sy = static_cast<int>(rect.y0 + r * stepY);
        std::uint8_t* to = out->Pixel(0, r);
        for (int c = 0; c < width; ++c, to += 3)
            CopyPixel(to, in.Pixel(static_cast<int>(rect.x0 + c * stepX), sy));
    }
}

void EmulateDigitalZoom(Picture* picture, int zoomCode, Picture* scratch) {
    const double factor = DigitalZoomFactor(zoomCode);
    if (factor == 1.0) return;
    Resample(*picture, ZoomRect(picture->width, picture->height, factor), picture->width,
             picture->height, scratch);
    std::swap(*picture, *scratch);
}

void EnlargeLiveView(const Picture& in, Picture* out) {
    const int width = Portrait(in) ? 180 : kViewWidth;
    Resample(in, {0, 0, in.width, in.height}, width, kViewHeight, out);
}

int SmallestFace(const Picture& picture) {
    const bool small = std::max(picture.width, picture.height) == kFrameWidth;
    return small ? lensport::kDetectMinFace / 2 : lensport::kDetectMinFace;
}

void DrawSmallLiveView(HDC dc, const Picture& picture) {
    static constexpr RECT kLandscapeFrame[] = {
        {0, 0, 319, 60}, {0, 180, 319, 239}, {0, 60, 80, 180}, {240, 60, 319, 180}};
    static constexpr RECT kPortraitFrame[] = {
        {0, 0, 319, 40}, {0, 200, 319, 239}, {220, 40, 319, 200}, {0, 40, 100, 200}};
    const bool portrait = Portrait(picture);
    DrawBars(dc, RGB(255, 255, 255), portrait ? kPortraitFrame : kLandscapeFrame, 4);
    if (portrait) DrawPicture(dc, 100, 40, picture);
    else DrawPicture(dc, 80, 60, picture);
}

void DrawLargeLiveView(HDC dc, const Picture& picture) {
    static constexpr RECT kPortraitBars[] = {{-1, -1, 70, 241}, {250, -1, 321, 241}};
    if (!Portrait(picture)) {
        DrawPicture(dc, 0, 0, picture);
        return;
    }
    DrawBars(dc, RGB(0, 0, 0), kPortraitBars, 2);
    DrawPicture(dc, kLargePortraitX, 0, picture);
}

} // namespace olympus
