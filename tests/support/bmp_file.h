// Reading a checked-in .bmp file for the artwork tests: the file header is
// checked here, the bitmap itself is decoded by the host's own DIB decoder
// (host/core/bitmap.h), so the tests read the pixels exactly as the host
// will. Tests that include this link gaugehost_core (tests/CMakeLists.txt
// does that for tests/art/). One reader for every artwork test: use this one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bitmap.h"

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path.string() + ": cannot open");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The BMP file's 14-byte header: "BM", the file's size, the pixel offset.
struct BmpFileHeader {
    std::uint32_t file_size = 0;
    std::uint32_t pixel_offset = 0;
};

inline std::uint32_t little_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Throws unless the bytes start with a BMP file header of the right size;
// then decodes the DIB behind it.
inline Bitmap decode_bmp_file(std::span<const std::uint8_t> bytes, const std::string& where) {
    if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M')
        throw std::runtime_error(where + ": not a BMP file");
    if (little_endian_u32(bytes, 2) != bytes.size())
        throw std::runtime_error(where + ": file header gives size " + std::to_string(little_endian_u32(bytes, 2)) +
                                 ", the file has " + std::to_string(bytes.size()) + " bytes");
    return decode_dib(bytes.subspan(14), where);
}

inline Bitmap read_bmp_file(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = read_file_bytes(path);
    return decode_bmp_file(bytes, path.string());
}
