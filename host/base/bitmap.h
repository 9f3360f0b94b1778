// 8-bit palette device-independent bitmaps, as a module's bitmap resources
// hold them: a BITMAPINFOHEADER (or a larger header of the same family), the
// palette, then the rows, each padded to four bytes, bottom-up unless the
// height is negative.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The header that starts a DIB, as stored (little-endian, packed); read its
// fields by name with FIELD() and read_le (core/little_endian.h). Larger
// headers of the same family begin with these fields.
#pragma pack(push, 1)
struct BitmapInfoHeader {
    std::uint32_t header_size;
    std::int32_t width;
    std::int32_t height;  // negative for rows stored top first
    std::uint16_t planes;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::uint32_t image_size;
    std::int32_t x_pixels_per_meter;
    std::int32_t y_pixels_per_meter;
    std::uint32_t colors_used;
    std::uint32_t colors_important;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

struct PaletteColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    bool operator==(const PaletteColor&) const = default;
};

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<PaletteColor> palette;
    std::vector<std::uint8_t> pixels;  // palette indices, top row first, width * height

    // Checked in debug builds: a pixel off the bitmap is a drawing fault.
    std::uint8_t index_at(int x, int y) const {
        assert(x >= 0 && y >= 0 && x < width && y < height && "pixel off the bitmap");
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    PaletteColor color_at(int x, int y) const { return palette[index_at(x, y)]; }
};

// The header that starts at `offset` of `bytes`, its fields read in turn;
// nothing when the bytes end before a whole header.
std::optional<BitmapInfoHeader> read_info_header(std::span<const std::uint8_t> bytes, std::size_t offset);

// Decodes a DIB. Throws HostError naming `where` and the fault: truncated
// data, a depth other than 8 bits, compression, a palette of more than 256
// entries, or a pixel whose index lies beyond the palette.
Bitmap decode_dib(std::span<const std::uint8_t> dib, const std::string& where);
