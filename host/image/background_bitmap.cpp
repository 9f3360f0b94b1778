/*
 * Converts between BMP bytes and a Canvas. Decoding checks the header fields that size or place
 * data before using them, then copies the rows into the canvas top first. Encoding walks the
 * picture twice: once to number its colours, since the headers need the palette's size, and once
 * to write each pixel as its number.
 */
#include "image/background_bitmap.h"

#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "base/bitmap.h"
#include "base/error.h"
#include "base/little_endian.h"

namespace {

// Low byte first, whatever the machine's own order: 0x0102 goes out as 02 01. Bits above the low
// 16 are dropped.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

constexpr std::size_t FILE_HEADER = 14;
constexpr std::size_t INFO_HEADER = sizeof(BitmapInfoHeader);
constexpr std::size_t PIXEL_OFFSET = 10;  // in the file header

}  // namespace

Canvas decode_background(std::string_view file, const std::string& where) {
    // Builds the error but leaves the throw to the caller.
    auto fail = [&](const std::string& what) { return HostError(where + ": " + what); };
    if (file.size() < FILE_HEADER + INFO_HEADER || file.substr(0, 2) != "BM")
        throw fail("not a BMP file (no 'BM' header)");
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    // Both headers lie within the bytes, as checked above.
    std::uint32_t pixel_offset = *read_le<std::uint32_t>(bytes, PIXEL_OFFSET);
    const BitmapInfoHeader info = *read_info_header(bytes, FILE_HEADER);
    std::uint32_t header_size = info.header_size;
    // The subtraction cannot wrap, as the file is known to hold both headers. A longer header is
    // accepted and its extra bytes are skipped, because the palette is looked for after
    // header_size bytes.
    if (header_size < INFO_HEADER || header_size > file.size() - FILE_HEADER)
        throw fail("unsupported BMP header of " + std::to_string(header_size) + " bytes");
    std::int32_t width = info.width;
    std::int32_t signed_height = info.height;
    std::uint32_t depth = info.bit_count;
    bool top_down = signed_height < 0;
    // Widened before negating, since -2147483648 has no positive counterpart in 32 bits.
    std::int64_t height = top_down ? -static_cast<std::int64_t>(signed_height) : signed_height;
    // This limit also keeps the stride and size sums below small: at most 49152 bytes a row and
    // 16384 rows.
    if (width <= 0 || height <= 0 || width > BACKGROUND_MAX_SIDE || height > BACKGROUND_MAX_SIDE)
        throw fail("size " + std::to_string(width) + " x " + std::to_string(height) + " is not 1 to " +
                   std::to_string(BACKGROUND_MAX_SIDE) + " pixels a side");
    if (info.planes != 1) throw fail("plane count " + std::to_string(info.planes) + " (not 1)");
    if (depth != 8 && depth != 24) throw fail(std::to_string(depth) + "-bit pixels (8- or 24-bit is read)");
    if (info.compression != 0)
        throw fail("compressed pixels (compression " + std::to_string(info.compression) + ")");

    std::vector<Rgba> palette;
    if (depth == 8) {
        // A count of 0 stands for the full 256 entries.
        std::uint32_t count = info.colors_used == 0 ? 256 : info.colors_used;
        if (count > 256) throw fail("palette of " + std::to_string(count) + " colours (at most 256)");
        std::size_t at = FILE_HEADER + header_size;
        if (at + 4 * std::size_t{count} > file.size()) throw fail("truncated palette");
        for (std::uint32_t i = 0; i < count; ++i, at += 4)
            palette.push_back({static_cast<std::uint8_t>(file[at + 2]), static_cast<std::uint8_t>(file[at + 1]),
                               static_cast<std::uint8_t>(file[at]), 255});
    }
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes.
    std::size_t stride = ((static_cast<std::size_t>(width) * depth + 31) / 32) * 4;
    std::size_t needed = stride * static_cast<std::size_t>(height);
    // The offset is compared with the file size first, so that the subtraction after it cannot
    // wrap.
    if (pixel_offset < FILE_HEADER + header_size || pixel_offset > file.size() || file.size() - pixel_offset < needed)
        throw fail("truncated pixels (" + std::to_string(needed) + " bytes needed from offset " +
                   std::to_string(pixel_offset) + ", the file has " + std::to_string(file.size()) + ")");

    Canvas picture(width, static_cast<int>(height));
    for (int y = 0; y < picture.height(); ++y) {
        // In a bottom-up file of 3 rows, picture row 0 is read from file row 2.
        std::size_t source_row = top_down ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
        const auto* row = reinterpret_cast<const unsigned char*>(file.data() + pixel_offset + source_row * stride);
        Rgba* out = picture.row(y);
        for (int x = 0; x < width; ++x) {
            if (depth == 24) {
                // The file stores blue, green, red.
                const unsigned char* p = row + 3 * x;
                out[x] = {p[2], p[1], p[0], 255};
            } else {
                // A palette may have fewer than 256 entries, so a byte can point past its end:
                // with 16 colours, 16 is already refused.
                if (row[x] >= palette.size())
                    throw fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has colour " +
                               std::to_string(row[x]) + " beyond the palette of " + std::to_string(palette.size()));
                out[x] = palette[row[x]];
            }
        }
    }
    return picture;
}

std::string encode_background(const Canvas& picture) {
    std::map<std::uint32_t, std::uint8_t> index_of;
    std::vector<Rgba> palette;
    // Alpha is left out of the key, so pixels that differ only in alpha share one entry and read
    // back opaque.
    auto key = [](Rgba c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; };
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            Rgba c = picture.at(x, y);
            if (index_of.count(key(c))) continue;
            // Tested before the new colour is added, so the largest index is 255 and fits its
            // byte.
            if (palette.size() == 256) throw HostError("the picture has more than 256 colours for an 8-bit BMP");
            index_of[key(c)] = static_cast<std::uint8_t>(palette.size());
            palette.push_back(c);
        }
    // The same padding as decode_background works out for 8 bits: a width of 5 gives 8 bytes.
    std::size_t stride = (static_cast<std::size_t>(picture.width()) + 3) / 4 * 4;
    // With two colours this is 14 + 40 + 8 = 62.
    std::uint32_t pixel_offset = static_cast<std::uint32_t>(FILE_HEADER + INFO_HEADER + 4 * palette.size());
    std::string out;
    out += "BM";
    put32(out, static_cast<std::uint32_t>(pixel_offset + stride * picture.height()));
    put32(out, 0);
    put32(out, pixel_offset);
    put32(out, INFO_HEADER);
    put32(out, static_cast<std::uint32_t>(picture.width()));
    // A positive height marks the rows as bottom-up, which the last loop must match.
    put32(out, static_cast<std::uint32_t>(picture.height()));
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);  // uncompressed
    put32(out, static_cast<std::uint32_t>(stride * picture.height()));
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    // The true count, so that a reader does not expect 256 entries.
    put32(out, static_cast<std::uint32_t>(palette.size()));
    put32(out, 0);
    for (Rgba c : palette) {
        out += static_cast<char>(c.b);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.r);
        out += '\0';
    }
    // Last row first. The row starts as zeros, which leaves its padding bytes zero, and each
    // lookup succeeds because the first pass met every pixel.
    for (int y = picture.height() - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < picture.width(); ++x) row[x] = static_cast<char>(index_of[key(picture.at(x, y))]);
        out += row;
    }
    return out;
}
