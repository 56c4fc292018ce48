/*
 * Parses the first image file directory of a little-endian TIFF held in memory into TIFD's fields.
 * The constructor runs read, which checks the header and looks at up to kEntriesRead twelve-byte
 * entries. For each entry, readEntry locates the values and applyEntry stores the tags the decoder
 * uses; read then records the next directory's offset and fills in TIFF's defaults. Bytes are read
 * only after a fits check covers them, done once per entry in readEntry, so valueAt and readValues
 * read without further checks. The first failure is kept in problem_ and stops both the entry loop
 * and the defaults.
 */
#include "IFD_Module.h"

#include <algorithm>

namespace rasterkit {
namespace {

// The numbers are TIFF's own tag codes; only these tags are acted on, and every other tag is
// skipped.
enum Tag : uint16_t {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    FillOrder = 266,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    PlanarConfiguration = 284,
    Predictor = 317,
    ColorMap = 320,
};

// Each entry holds the tag (2 bytes), the type (2), the count (4), and either the values
// themselves or their offset (4).
constexpr size_t kEntrySize = 12;
// Entries looked at per directory. TIFF lists a directory's tags in ascending order, so
// every tag the decoder reads comes long before this; later entries hold private tags.
constexpr uint32_t kEntriesRead = 256;
constexpr uint16_t kPredictorHorizontal = 2;

// Reads little-endian with no bounds check; callers have already tested the range with fits.
uint16_t read16(std::span<const uint8_t> s, size_t pos) {
    return static_cast<uint16_t>(s[pos] | (s[pos + 1] << 8));
}

uint32_t read32(std::span<const uint8_t> s, size_t pos) {
    return static_cast<uint32_t>(s[pos]) | (static_cast<uint32_t>(s[pos + 1]) << 8) |
           (static_cast<uint32_t>(s[pos + 2]) << 16) | (static_cast<uint32_t>(s[pos + 3]) << 24);
}

// Bytes per value of a TIFF field type. BYTE-like types keep 8 bits, SHORT-like 16 and
// every other type is read as 32 bits (an 8-byte type gives its first 32-bit word).
size_t elementSize(uint16_t type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 4;
    }
}

// Clamps into 16 bits: 70000 becomes 65535.
uint16_t saturate16(uint32_t v) {
    return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF));
}

bool fits(std::span<const uint8_t> s, uint64_t pos, uint64_t length) {
    // pos is compared first so that size minus pos cannot wrap. With 100 bytes, pos 96 fits a
    // length of 4 but not 5.
    return pos <= s.size() && length <= s.size() - pos;
}

} // namespace

TIFD::TIFD(std::span<const uint8_t> stream) : stream_(stream) {
    read();
}

void TIFD::read() {
    const std::span<const uint8_t> stream = stream_;
    // The header holds the byte order at bytes 0 and 1 and the first directory's offset at byte 4,
    // so 8 bytes is the minimum.
    if (stream.size() < 8) return fail("file image shorter than a TIFF header");
    // Big-endian files would be read as garbage: refuse them instead.
    if (stream[0] == 'M' && stream[1] == 'M') return fail("big-endian TIFF");
    const uint32_t directory = read32(stream, 4);
    if (!fits(stream, directory, 2)) return fail("directory outside the file image");
    // The first two bytes of a directory count its entries.
    const uint16_t entries = read16(stream, directory);
    if (entries == 0) return fail("directory without entries");
    const uint32_t looked = std::min<uint32_t>(entries, kEntriesRead);
    // 64-bit sums keep an offset near 4 GiB, plus the entries, from wrapping round.
    if (!fits(stream, uint64_t{directory} + 2, uint64_t{looked} * kEntrySize))
        return fail("directory entries outside the file image");
    // The loop stops as soon as an entry makes the directory fail.
    for (uint32_t i = 0; i < looked && valid(); ++i) {
        Entry entry;
        // An entry whose values are out of range is skipped; if its tag matters, readEntry has
        // already failed the directory.
        if (readEntry(directory + 2 + i * kEntrySize, entry)) applyEntry(entry);
    }
    if (!valid()) return;
    // The next offset follows all entries, not just those looked at: a directory at 8 with 10
    // entries has it at 8 + 2 + 120 = 130.
    const uint64_t next = uint64_t{directory} + 2 + uint64_t{entries} * kEntrySize;
    // When those four bytes lie outside the image, nextDirectoryOffset keeps the value it had.
    if (fits(stream, next, 4)) nextDirectoryOffset = read32(stream, next);
    applyDefaults();
}

void TIFD::fail(std::string_view why) {
    // A later failure never replaces the first, so problem_ names the earliest cause.
    if (problem_.empty()) problem_ = why;
}

// False for an entry whose values lie outside the file image. Entries of tags the
// decoder ignores are not held against the file.
bool TIFD::readEntry(size_t pos, Entry& entry) {
    entry.tag = read16(stream_, pos);
    entry.type = read16(stream_, pos + 2);
    entry.count = read32(stream_, pos + 4);
    // Computed in 64 bits, since a 32-bit count times 8 can exceed 32 bits.
    const uint64_t length = uint64_t{entry.count} * elementSize(entry.type);
    // Up to four bytes of values sit in the entry's own last field: two SHORTs stay inline, while
    // three (6 bytes) are found through the offset.
    if (length <= 4) {
        entry.dataPos = pos + 8;
        return true;
    }
    const uint32_t offset = read32(stream_, pos + 8);
    // Out-of-range values fail the directory only for the tags listed here; Orientation, FillOrder
    // and unknown tags are just skipped and keep their defaults.
    if (!fits(stream_, offset, length)) {
        switch (entry.tag) {
        case ImageWidth:
        case ImageLength:
        case BitsPerSample:
        case Compression:
        case PhotometricInterpretation:
        case StripOffsets:
        case SamplesPerPixel:
        case RowsPerStrip:
        case StripByteCounts:
        case PlanarConfiguration:
        case Predictor:
        case ColorMap:
            fail("directory entry values outside the file image");
            break;
        default:
            break;
        }
        return false;
    }
    entry.dataPos = offset;
    return true;
}

uint32_t TIFD::valueAt(const Entry& entry, uint32_t index) const {
    const size_t size = elementSize(entry.type);
    // No check here: readEntry verified that all count values lie in the image, and index stays
    // below count.
    const size_t pos = entry.dataPos + size_t{index} * size;
    switch (size) {
    case 1:
        return stream_[pos];
    case 2:
        return read16(stream_, pos);
    default:
        return read32(stream_, pos);
    }
}

void TIFD::readValues(const Entry& entry, std::vector<uint32_t>& values) const {
    values.resize(entry.count);
    for (uint32_t i = 0; i < entry.count; ++i)
        values[i] = valueAt(entry, i);
}

void TIFD::applyEntry(const Entry& entry) {
    // A zero count is treated as if the tag were absent.
    if (entry.count == 0) return; // no value: as if absent
    const uint32_t value = valueAt(entry, 0);
    switch (entry.tag) {
    case ImageWidth:
    case ImageLength:
        // Width and height are held in 16 bits, so larger values fail rather than being clamped.
        if (value > 0xFFFF) return fail("picture dimension above 65535");
        (entry.tag == ImageWidth ? width : height) = static_cast<uint16_t>(value);
        break;
    case BitsPerSample:
        // The first value is kept, and any later value that differs, as in 8, 8, 16, marks the
        // depths as mixed. The flag is reset first so that a repeated tag is judged on its own
        // values.
        bitsPerSample = saturate16(value);
        sawBitsPerSample_ = true;
        mixedBitsPerSample = false;
        for (uint32_t i = 1; i < entry.count; ++i)
            if (valueAt(entry, i) != value) mixedBitsPerSample = true;
        break;
    case Compression:
        compression = saturate16(value);
        sawCompression_ = true;
        break;
    case PhotometricInterpretation:
        photometricInterpretation = saturate16(value);
        break;
    case FillOrder:
        fillOrder = saturate16(value);
        break;
    case StripOffsets:
        // stripCount is 16 bits, so at most 65535 strips are accepted.
        if (entry.count > 0xFFFF) return fail("more than 65535 strips");
        readValues(entry, stripOffsets);
        stripCount = static_cast<uint16_t>(entry.count);
        sawStripOffsets_ = true;
        break;
    case Orientation:
        orientation = saturate16(value);
        break;
    case SamplesPerPixel:
        samplesPerPixel = saturate16(value);
        sawSamplesPerPixel_ = true;
        break;
    case RowsPerStrip:
        // Kept raw in 32 bits until applyDefaults compares it with the height. 0xFFFFFFFF, for
        // example, ends as rowsPerStrip = height.
        declaredRowsPerStrip_ = value;
        sawRowsPerStrip_ = true;
        break;
    case StripByteCounts:
        readValues(entry, stripByteCounts);
        stripByteCountsRead = true;
        break;
    case PlanarConfiguration:
        planarConfiguration = saturate16(value);
        sawPlanarConfiguration_ = true;
        break;
    case Predictor:
        // Only predictor 2 turns differencing on; any other value leaves it off.
        horizontalDifferencing = value == kPredictorHorizontal;
        break;
    case ColorMap:
        // Values are narrowed to 16 bits, the width TIFF gives ColorMap entries.
        colorMap.resize(entry.count);
        for (uint32_t i = 0; i < entry.count; ++i)
            colorMap[i] = static_cast<uint16_t>(valueAt(entry, i));
        colorMapRead = true;
        break;
    default:
        break;
    }
}

// TIFF's own defaults for the tags a directory may omit. PhotometricInterpretation has
// none and stays 0 (WhiteIsZero).
void TIFD::applyDefaults() {
    // A directory without strips fails and gets no defaults.
    if (!sawStripOffsets_) return fail("no StripOffsets");
    // A stored 0 is treated like an absent tag and becomes 1 for both Orientation and FillOrder.
    if (orientation == 0) orientation = 1;
    if (fillOrder == 0) fillOrder = 1;
    // These are decided by the saw flags rather than by testing for zero, so an explicit 0 from
    // the file is kept.
    if (!sawSamplesPerPixel_) samplesPerPixel = 1;
    if (!sawBitsPerSample_) bitsPerSample = 1;
    if (!sawCompression_) compression = 1;
    if (!sawPlanarConfiguration_) planarConfiguration = 1;
    // Absent, 0 or beyond the picture: one strip holds the whole picture.
    if (!sawRowsPerStrip_ || declaredRowsPerStrip_ == 0 || declaredRowsPerStrip_ > height)
        rowsPerStrip = height;
    else
        rowsPerStrip = static_cast<uint16_t>(declaredRowsPerStrip_);
    // Computed in 32 bits: 3 samples of 8 bits give 24, and even 65535 times 65535 fits.
    bitsPerPixel = uint32_t{samplesPerPixel} * bitsPerSample;
}

} // namespace rasterkit
