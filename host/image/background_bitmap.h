// A panel window's background: a Windows BMP file, 8-bit with a palette or
// 24-bit, uncompressed, rows bottom-up or top-down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "image/canvas.h"

inline constexpr int BACKGROUND_MAX_SIDE = 16384;
inline constexpr std::uintmax_t BACKGROUND_MAX_BYTES = 64u << 20;

// Decodes the bytes of a .bmp file into opaque pixels. Throws HostError
// "`where`: fault" for anything else (other depths, compression, a size that
// does not match the file).
Canvas decode_background(std::string_view file_bytes, const std::string& where);

// The file as decode_background reads it: 8-bit, one palette entry per
// distinct colour (at most 256), rows bottom-up. Throws HostError when the
// picture has more than 256 colours.
std::string encode_background(const Canvas& picture);
