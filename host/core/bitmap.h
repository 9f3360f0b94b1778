// 8-bit palette device-independent bitmaps, as a module's bitmap resources
// hold them: a BITMAPINFOHEADER (or a larger header of the same family), the
// palette, then the rows, each padded to four bytes, bottom-up unless the
// height is negative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

    std::uint8_t index_at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    PaletteColor color_at(int x, int y) const { return palette[index_at(x, y)]; }
};

// Decodes a DIB. Throws HostError naming `where` and the fault: truncated
// data, a depth other than 8 bits, compression, a palette of more than 256
// entries, or a pixel whose index lies beyond the palette.
Bitmap decode_dib(std::span<const std::uint8_t> dib, const std::string& where);
