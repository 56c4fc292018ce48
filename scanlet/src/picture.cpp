/*
 * Reads a JPEG's size and density from its header and decodes it into packed top-down RGB rows for
 * the scanner device. ReadJpegInfo walks the marker segments with the bounds-checked Bytes reader
 * and stops at the first frame header. It takes density from a JFIF APP0 segment or else from an
 * Exif APP1 segment. ConvertPicture combines this with FitInto to pick the output size.
 * DecodeToRgb then has Rasterkit decode the picture and turns its bottom-up BGR rows into RGB
 * before releasing the library's copy.
 */
#include "scanlet/picture.h"

#include "Rasterkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace scanlet {
namespace {

constexpr int kApp0 = 0xE0;
constexpr int kApp1 = 0xE1;
constexpr int kJfifUnitsInch = 1;
constexpr int kJfifUnitsCentimetre = 2;
constexpr std::uint32_t kExifUnitsInch = 2;
constexpr std::uint32_t kExifUnitsCentimetre = 3;
constexpr std::uint32_t kTagXResolution = 0x011A;
constexpr std::uint32_t kTagYResolution = 0x011B;
constexpr std::uint32_t kTagResolutionUnit = 0x0128;
// Exif densities outside 1 to this many dots per inch are discarded.
constexpr double kMaxDpi = 100000;

// A bounds-checked reader over the header bytes.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Returns -1 past the end instead of reading on, and Word passes the -1 on; pos_ never exceeds
    // size_, so Left and Skip's test cannot wrap.
    int Byte() { return pos_ < size_ ? data_[pos_++] : -1; }
    int Word() {
        const int high = Byte();
        const int low = Byte();
        return high < 0 || low < 0 ? -1 : (high << 8) | low;
    }
    bool Skip(std::size_t count) {
        if (count > size_ - pos_) return false;
        pos_ += count;
        return true;
    }
    std::size_t Left() const { return size_ - pos_; }
    const std::uint8_t* Here() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Start-of-frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool FrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Standalone markers (TEM and RST0 to RST7) carry no length field, so the walk moves straight to
// the next marker.
bool WithoutLength(int marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Units 1 per inch, 2 per centimetre: 118 per cm gives lround(299.72) = 300; unit 0, a bare aspect
// ratio, gives 0.
int ToDpi(int density, int units) {
    if (density <= 0) return 0;
    if (units == kJfifUnitsInch) return density;
    if (units == kJfifUnitsCentimetre) return static_cast<int>(std::lround(density * 2.54));
    return 0;
}

// The JFIF segment's density (the bytes after the marker's length).
void ReadJfif(const std::uint8_t* segment, std::size_t length, JpegInfo& info) {
    static constexpr char kJfif[] = "JFIF";
    // The segment is JFIF plus a zero byte (sizeof counts it), version at 5 and 6, units at 7 and
    // big-endian X and Y densities at 8 to 11, hence at least 12 bytes.
    if (length < 12 || std::memcmp(segment, kJfif, sizeof kJfif) != 0) return;
    const int units = segment[7];
    const int x = ToDpi((segment[8] << 8) | segment[9], units);
    if (x == 0) return; // an aspect ratio only
    info.xDpi = x;
    // yDpi can come out 0 when only the X density is set.
    info.yDpi = ToDpi((segment[10] << 8) | segment[11], units);
}

// The numbers of a TIFF structure (the body of an Exif segment) in its byte order; every
// read is checked against the block.
class TiffBlock {
public:
    TiffBlock(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        // A TIFF header is a byte-order mark and 42, then the 4-byte offset of the first
        // directory, hence at least 8 bytes.
        little_ = size >= 8 && std::memcmp(data, "II*\0", 4) == 0;
        valid_ = little_ || (size >= 8 && std::memcmp(data, "MM\0*", 4) == 0);
    }
    bool Valid() const { return valid_; }
    std::optional<std::uint32_t> Number(std::size_t at, std::size_t bytes) const {
        // at is compared to size_ first, so size_ - at cannot wrap.
        if (at > size_ || bytes > size_ - at) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            // Little-endian reads from the last byte down, so 01 02 gives 0x0201; big-endian gives
            // 0x0102.
            const std::size_t from = little_ ? at + bytes - 1 - i : at + i;
            value = (value << 8) | data_[from];
        }
        return value;
    }
    std::optional<std::uint32_t> U16(std::size_t at) const { return Number(at, 2); }
    std::optional<std::uint32_t> U32(std::size_t at) const { return Number(at, 4); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool little_ = false;
    bool valid_ = false;
};

// The resolutions of the first image directory of an Exif segment, in dots per inch (0
// where it names none or none that makes sense).
void ReadExif(const std::uint8_t* segment, std::size_t length, JpegInfo& info) {
    static constexpr char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (length < sizeof kExif || std::memcmp(segment, kExif, sizeof kExif) != 0) return;
    const TiffBlock tiff(segment + sizeof kExif, length - sizeof kExif);
    const auto directory = tiff.Valid() ? tiff.U32(4) : std::nullopt;
    // Offset 4 of the header gives the first directory, whose first two bytes count its entries.
    const auto entries = directory ? tiff.U16(*directory) : std::nullopt;
    if (!entries) return;
    double resolution[2] = {0, 0};
    std::uint32_t unit = kExifUnitsInch;
    for (std::uint32_t i = 0; i < *entries; ++i) {
        // Each 12-byte entry holds tag, type, count and at +8 a value or offset; a short such as
        // the unit sits in the first two bytes of that field.
        const std::size_t entry = std::size_t{*directory} + 2 + 12 * std::size_t{i};
        const auto tag = tiff.U16(entry);
        // The first entry outside the block ends the scan.
        if (!tag) break;
        if (*tag == kTagResolutionUnit) unit = tiff.U16(entry + 8).value_or(0);
        if (*tag != kTagXResolution && *tag != kTagYResolution) continue;
        // A rational: numerator and denominator where the entry points.
        const auto at = tiff.U32(entry + 8);
        const auto numerator = at ? tiff.U32(*at) : std::nullopt;
        const auto denominator = at ? tiff.U32(std::size_t{*at} + 4) : std::nullopt;
        if (numerator && denominator && *denominator != 0)
            resolution[*tag - kTagXResolution] = static_cast<double>(*numerator) / *denominator;
    }
    // Scaling after the loop lets the unit entry come before or after the resolutions; any unit
    // but inch or centimetre scales to 0 and so gives 0 dpi, while 72/1 per inch gives 72.
    const double scale = unit == kExifUnitsInch ? 1.0 : unit == kExifUnitsCentimetre ? 2.54 : 0.0;
    const auto dpi = [&](double value) {
        value *= scale;
        return value >= 1 && value <= kMaxDpi ? static_cast<int>(std::lround(value)) : 0;
    };
    info.xDpi = dpi(resolution[0]);
    info.yDpi = dpi(resolution[1]);
}

} // namespace

std::optional<JpegInfo> ReadJpegInfo(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return std::nullopt;
    Bytes in(data, size);
    // A JPEG must start with SOI (FFD8).
    if (in.Word() != 0xFFD8) return std::nullopt;
    JpegInfo info;
    for (;;) {
        int marker = in.Byte();
        if (marker != 0xFF) return std::nullopt;
        // 0xFF fill bytes may pad before a marker code; a run reaching the data's end yields -1.
        while (marker == 0xFF)
            marker = in.Byte(); // fill bytes
        // End of image or start of scan before any frame header, or running out of bytes, leaves
        // no size to report.
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (WithoutLength(marker)) continue;
        const int length = in.Word();
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes.
        const std::size_t body = static_cast<std::size_t>(length - 2);
        if (FrameMarker(marker)) {
            in.Byte(); // precision
            info.height = in.Word();
            info.width = in.Word();
            // Word's -1 for missing bytes and a zero height are both refused.
            if (info.height <= 0 || info.width <= 0) return std::nullopt;
            return info;
        }
        // A JFIF density in real units wins over the Exif one.
        if (marker == kApp0 && body <= in.Left()) ReadJfif(in.Here(), body, info);
        if (marker == kApp1 && body <= in.Left() && info.xDpi == 0) ReadExif(in.Here(), body, info);
        // A body longer than what remains fails, so a head cut short before the frame header gives
        // no result and Parameters falls back to the last picture.
        if (!in.Skip(body)) return std::nullopt;
    }
}

Size FitInto(Size picture, int bound) {
    // Non-positive sides or bound give a default Size.
    if (picture.width <= 0 || picture.height <= 0 || bound <= 0) return {};
    const int longest = std::max(picture.width, picture.height);
    if (longest <= bound) return picture;
    // 4000 by 3000 into 1000 scales by 0.25 to 1000 by 750; each side stays at least 1, so 10000
    // by 5 into 100 gives 100 by 1.
    const double scale = static_cast<double>(bound) / longest;
    return {std::max(1, static_cast<int>(std::lround(picture.width * scale))),
            std::max(1, static_cast<int>(std::lround(picture.height * scale)))};
}

std::vector<std::uint8_t> BottomUpBgrToRgb(const std::uint8_t* bits, int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width);
    // Source rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const std::size_t stride = (w * 3 + 3) & ~static_cast<std::size_t>(3);
    std::vector<std::uint8_t> rgb(w * 3 * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The first source row is the bottom line, so output line y comes from source line
        // height-1-y.
        const std::uint8_t* row = bits + static_cast<std::size_t>(height - 1 - y) * stride;
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * w * 3;
        for (std::size_t x = 0; x < w; ++x) {
            // B and R swap places; G stays.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return rgb;
}

std::optional<std::vector<std::uint8_t>> DecodeToRgb(const std::vector<std::uint8_t>& jpeg,
                                                     Size size, std::string* why) {
    // Rasterkit takes 16-bit sides and a 32-bit count.
    if (jpeg.empty() ||
        jpeg.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
        size.width <= 0 || size.height <= 0 || size.width > 0xFFFF || size.height > 0xFFFF) {
        *why = "the picture has no size the converter takes";
        return std::nullopt;
    }
    std::int32_t bytes = 0;
    // The returned bits are read as rows of the width and height passed in.
    const std::uint8_t* bits = GetConvertedImage(
        jpeg.data(), static_cast<std::int32_t>(jpeg.size()), &bytes, 0, size.width, size.height);
    if (bits == nullptr) {
        *why = "the picture could not be decoded";
        return std::nullopt;
    }
    std::vector<std::uint8_t> rgb = BottomUpBgrToRgb(bits, size.width, size.height);
    // The library keeps its picture until told otherwise.
    ClearResources();
    return rgb;
}

std::optional<Frame> ConvertPicture(const std::vector<std::uint8_t>& jpeg, int previewBound,
                                    std::string* why) {
    const auto info = ReadJpegInfo(jpeg.data(), jpeg.size());
    if (!info) {
        *why = "the handed picture is no JPEG file";
        return std::nullopt;
    }
    Frame frame;
    frame.picture = {info->width, info->height};
    // A bound of 0, as Device passes without preview, keeps the full size.
    frame.size = previewBound > 0 ? FitInto(frame.picture, previewBound) : frame.picture;
    // Without a usable X density kDefaultDpi is used; Device then offers it as the only
    // resolution.
    frame.dpi = info->xDpi > 0 ? info->xDpi : kDefaultDpi;
    auto lines = DecodeToRgb(jpeg, frame.size, why);
    if (!lines) return std::nullopt;
    frame.lines = std::move(*lines);
    return frame;
}

} // namespace scanlet
