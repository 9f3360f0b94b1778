// Reading a checked-in .bmp file for the artwork tests: the file header is
// checked here, the bitmap itself is decoded by the host's own DIB decoder
// (host/core/bitmap.h), so the tests read the pixels exactly as the host
// will. Tests that include this link gaugehost_core (tests/CMakeLists.txt
// does that for tests/art/). One reader for every artwork test: use this one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "base/little_endian.h"
#include "support/file_bytes.h"

// The BMP file's 14-byte header, as stored: "BM", the file's size, the
// pixel offset. The DIB (BitmapInfoHeader first) follows it.
#pragma pack(push, 1)
struct BmpFileHeader {
    char magic[2];
    std::uint32_t file_size;
    std::uint32_t reserved;
    std::uint32_t pixel_offset;
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 14);

// A field of a BMP file's header or of the DIB header behind it; the file is
// at least as long as both (decode_bmp_file checks that).
template <class T>
T bmp_file_field(std::span<const std::uint8_t> bytes, FieldAt<T> field) {
    return read_le(bytes, 0, field).value();
}
template <class T>
T dib_header_field(std::span<const std::uint8_t> bytes, FieldAt<T> field) {
    return read_le(bytes, sizeof(BmpFileHeader), field).value();
}

// Throws unless the bytes start with a BMP file header of the right size;
// then decodes the DIB behind it.
inline Bitmap decode_bmp_file(std::span<const std::uint8_t> bytes, const std::string& where) {
    if (bytes.size() < sizeof(BmpFileHeader) + sizeof(BitmapInfoHeader) || bytes[0] != 'B' || bytes[1] != 'M')
        throw std::runtime_error(where + ": not a BMP file");
    std::uint32_t file_size = bmp_file_field(bytes, FIELD(BmpFileHeader, file_size));
    if (file_size != bytes.size())
        throw std::runtime_error(where + ": file header gives size " + std::to_string(file_size) + ", the file has " +
                                 std::to_string(bytes.size()) + " bytes");
    return decode_dib(bytes.subspan(sizeof(BmpFileHeader)), where);
}

inline Bitmap read_bmp_file(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = file_bytes(path);
    return decode_bmp_file(bytes, path.string());
}
