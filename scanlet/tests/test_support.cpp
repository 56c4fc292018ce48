/*
 * Helpers for the backend tests. They make a colour test JPEG in memory with libjpeg and decode a
 * JPEG back into top-down RGB rows. They also find the largest per-sample difference between two
 * byte buffers, read and write whole files, and point XDG_RUNTIME_DIR at a fresh temporary folder.
 * Both the encoder and the decoder use libjpeg's in-memory destination and source, so no file is
 * involved. The decoder's output and LargestDifference share one layout of three bytes per pixel,
 * row after row, so their buffers can be compared directly.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>

namespace fs = std::filesystem;

namespace scanlettest {

// Red rises across each row and green down each column. Blue is 128 plus a quarter of x−y. For
// width 3, red is 0, 127, 255 (x*255/2). std::max keeps a width or height of 1 from dividing by
// zero.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, int dpi) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // With libjpeg's standard error manager, a failure prints a message and ends the process
    // instead of returning.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates out and grows it while compressing. After jpeg_finish_compress the buffer
    // belongs to this function, which copies and frees it below.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space and resets the density fields. It must therefore
    // follow the colour setup and come before the density lines.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (dpi > 0) {
        // In JFIF, a density unit of 1 means dots per inch.
        cinfo.density_unit = 1;
        cinfo.X_density = static_cast<UINT16>(dpi);
        cinfo.Y_density = static_cast<UINT16>(dpi);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            row[3 * x + 2] = static_cast<std::uint8_t>(128 + (x - y) / 4);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    // The buffer came from libjpeg's malloc, so it is released with free after its bytes are
    // copied.
    std::free(out);
    return bytes;
}

RgbImage DecodeJpeg(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Set after the header is read and before decompression starts, so libjpeg converts the input
    // to three samples per pixel whatever its colour space.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    RgbImage image;
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each scanline is decoded straight into its place in the buffer: row y starts at
        // y*width*3.
        JSAMPROW line =
            image.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * image.width * 3;
        jpeg_read_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // 256 is larger than any one-byte difference (at most 255), so buffers of different sizes
    // never meet a tolerance.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement. A failed open or write is not
    // reported.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string UseFreshRuntimeFolder() {
    // Short: the program's message sockets live there, and socket paths are short.
    static std::string last;
    // The folder made by the previous call is deleted first, so a process keeps at most one of
    // these folders at a time.
    if (!last.empty()) fs::remove_all(last);
    char folder[] = "/tmp/scanlet-test-XXXXXX";
    // mkdtemp replaces the trailing X's and creates the folder. On failure an empty string is
    // returned and XDG_RUNTIME_DIR keeps its old value.
    if (mkdtemp(folder) == nullptr) return {};
    last = folder;
    // The last argument 1 replaces any inherited value.
    setenv("XDG_RUNTIME_DIR", folder, 1);
    return last;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder yield no entries instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the order the directory lists its entries.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace scanlettest
