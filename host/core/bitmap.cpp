/*
 * Turns the bytes of an uncompressed 8-bit DIB into a Bitmap whose rows run top to bottom without
 * padding. The header's fields are checked first; then the offsets of palette and pixels are
 * worked out from them and compared with the length of the data, so that the copying needs no
 * bounds checks of its own. A last pass holds every pixel against the palette, because
 * Bitmap::color_at looks colours up unchecked.
 */
#include "core/bitmap.h"

#include <cstring>

#include "core/error.h"
#include "core/little_endian.h"

namespace {

constexpr std::size_t INFO_HEADER_SIZE = sizeof(BitmapInfoHeader);
constexpr std::uint32_t BI_RGB = 0;

}  // namespace

Bitmap decode_dib(std::span<const std::uint8_t> dib, const std::string& where) {
    auto fault = [&](const std::string& what) { return HostError(where + ": " + what); };
    if (dib.size() < INFO_HEADER_SIZE)
        throw fault("bitmap truncated: " + std::to_string(dib.size()) + " bytes, no full header");
    // The whole header is there, so every field of it reads.
    auto header = [&](auto field) { return *read_le(dib, 0, field); };
    std::uint32_t header_size = header(FIELD(BitmapInfoHeader, header_size));
    // Longer headers pass too: their extra fields go unread, and the palette is taken to start
    // header_size bytes in.
    if (header_size < INFO_HEADER_SIZE || header_size > dib.size())
        throw fault("bitmap header size " + std::to_string(header_size) + " is not a DIB header");
    std::int32_t width = header(FIELD(BitmapInfoHeader, width));
    std::int32_t signed_height = header(FIELD(BitmapInfoHeader, height));
    std::uint16_t bit_count = header(FIELD(BitmapInfoHeader, bit_count));
    std::uint32_t compression = header(FIELD(BitmapInfoHeader, compression));
    std::uint32_t colors_used = header(FIELD(BitmapInfoHeader, colors_used));

    if (bit_count != 8)
        throw fault("bitmap has " + std::to_string(bit_count) + " bits per pixel, not 8");
    if (compression != BI_RGB)
        throw fault("bitmap is compressed (" + std::to_string(compression) + "), not plain 8-bit");
    // Heights of INT32_MIN cannot be negated; no real bitmap comes near.
    if (width <= 0 || width > 65535 || signed_height == 0 || signed_height < -65535 ||
        signed_height > 65535)
        throw fault("bitmap size " + std::to_string(width) + " x " + std::to_string(signed_height) +
                    " is out of range");
    if (colors_used > 256)
        throw fault("bitmap palette of " + std::to_string(colors_used) + " entries, more than 256");

    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = signed_height < 0 ? -signed_height : signed_height;
    bool bottom_up = signed_height > 0;
    // A count of zero stands for the full 256 colours that 8 bits can index.
    std::size_t palette_count = colors_used == 0 ? 256 : colors_used;
    std::size_t palette_end = header_size + palette_count * 4;
    // Rounds the row up to a multiple of four: width 5 gives (5 + 3) & ~3 = 8, width 8 stays 8.
    std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // With a 40-byte header, 256 colours and 5 x 3 pixels, the palette ends at 40 + 1024 = 1064
    // and the pixels at 1064 + 8 * 3 = 1088. Bytes after that are ignored.
    std::size_t pixels_end = palette_end + stride * static_cast<std::size_t>(bitmap.height);
    if (dib.size() < pixels_end)
        throw fault("bitmap truncated: " + std::to_string(dib.size()) + " bytes of " +
                    std::to_string(pixels_end) + " needed for " + std::to_string(width) + " x " +
                    std::to_string(bitmap.height) + " pixels");

    bitmap.palette.reserve(palette_count);
    for (std::size_t i = 0; i < palette_count; ++i) {
        std::size_t at = header_size + i * 4;  // blue, green, red, reserved
        bitmap.palette.push_back({dib[at + 2], dib[at + 1], dib[at]});
    }
    bitmap.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(bitmap.height));
    for (int row = 0; row < bitmap.height; ++row) {
        // At height 3, a bottom-up bitmap's top row comes from stored row 2.
        int stored_row = bottom_up ? bitmap.height - 1 - row : row;
        const std::uint8_t* source = dib.data() + palette_end + stride * static_cast<std::size_t>(stored_row);
        std::uint8_t* target = bitmap.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        // Copies width bytes, not stride, which leaves the padding behind.
        std::memcpy(target, source, static_cast<std::size_t>(width));
    }
    // With 16 entries, index 15 is the last one accepted.
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        if (bitmap.pixels[i] >= palette_count)
            throw fault("bitmap pixel (" + std::to_string(i % static_cast<std::size_t>(width)) + ", " +
                        std::to_string(i / static_cast<std::size_t>(width)) + ") has colour index " +
                        std::to_string(bitmap.pixels[i]) + " beyond its " +
                        std::to_string(palette_count) + "-entry palette");
    return bitmap;
}
