/*
 * Turns the bytes of an 8-bit palette DIB into a Bitmap whose rows are tightly packed, top row
 * first. read_info_header copies the fixed 40-byte header out of the bytes, and decode_dib checks
 * those fields before it uses them to place the palette and the rows. Offsets and the total length
 * are worked out and compared with the data before anything is copied. Any fault is thrown as a
 * HostError that starts with the caller's `where`, so a Bitmap is returned only when decoding
 * succeeded whole.
 */
#include "base/bitmap.h"

#include <cstring>

#include "base/error.h"
#include "base/little_endian.h"

namespace {

constexpr std::size_t INFO_HEADER_SIZE = sizeof(BitmapInfoHeader);
constexpr std::uint32_t BI_RGB = 0;

}  // namespace

std::optional<BitmapInfoHeader> read_info_header(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The offset is tested first because the subtraction is unsigned: with 10 bytes and offset 12
    // it would wrap to a huge count and pass.
    if (offset > bytes.size() || bytes.size() - offset < INFO_HEADER_SIZE) return std::nullopt;
    // The result is dereferenced without a test of its own, relying on the length check above to
    // have covered the whole header.
    auto field = [&](auto at) { return *read_le(bytes, offset, at); };
    BitmapInfoHeader header;
    header.header_size = field(FIELD(BitmapInfoHeader, header_size));
    header.width = field(FIELD(BitmapInfoHeader, width));
    header.height = field(FIELD(BitmapInfoHeader, height));
    header.planes = field(FIELD(BitmapInfoHeader, planes));
    header.bit_count = field(FIELD(BitmapInfoHeader, bit_count));
    header.compression = field(FIELD(BitmapInfoHeader, compression));
    header.image_size = field(FIELD(BitmapInfoHeader, image_size));
    header.x_pixels_per_meter = field(FIELD(BitmapInfoHeader, x_pixels_per_meter));
    header.y_pixels_per_meter = field(FIELD(BitmapInfoHeader, y_pixels_per_meter));
    header.colors_used = field(FIELD(BitmapInfoHeader, colors_used));
    header.colors_important = field(FIELD(BitmapInfoHeader, colors_important));
    return header;
}

Bitmap decode_dib(std::span<const std::uint8_t> dib, const std::string& where) {
    auto fault = [&](const std::string& what) { return HostError(where + ": " + what); };
    std::optional<BitmapInfoHeader> header = read_info_header(dib, 0);
    if (!header) throw fault("bitmap truncated: " + std::to_string(dib.size()) + " bytes, no full header");
    std::uint32_t header_size = header->header_size;
    // Longer headers are accepted, since the palette is found from this stored size rather than
    // from the 40 bytes read.
    if (header_size < INFO_HEADER_SIZE || header_size > dib.size())
        throw fault("bitmap header size " + std::to_string(header_size) + " is not a DIB header");
    if (header->bit_count != 8)
        throw fault("bitmap has " + std::to_string(header->bit_count) + " bits per pixel, not 8");
    if (header->compression != BI_RGB)
        throw fault("bitmap is compressed (" + std::to_string(header->compression) + "), not plain 8-bit");
    std::int32_t width = header->width;
    std::int32_t signed_height = header->height;
    std::uint32_t colors_used = header->colors_used;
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
    // Zero stands for the full 256 entries of an 8-bit palette.
    std::size_t palette_count = colors_used == 0 ? 256 : colors_used;
    std::size_t palette_end = header_size + palette_count * 4;
    // Rounds a row up to a multiple of four bytes: width 5 gives 8, width 8 stays 8.
    std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    std::size_t pixels_end = palette_end + stride * static_cast<std::size_t>(bitmap.height);
    // Bounds every read below, and comes before the pixels are allocated. A 5 x 2 bitmap with a
    // 40-byte header and 256 colours needs 40 + 1024 + 2 * 8 = 1080 bytes.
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
        // With height 3 stored bottom-up, output row 0 comes from stored row 2.
        int stored_row = bottom_up ? bitmap.height - 1 - row : row;
        const std::uint8_t* source = dib.data() + palette_end + stride * static_cast<std::size_t>(stored_row);
        std::uint8_t* target = bitmap.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        // Copies only `width` bytes, dropping the padding, because index_at finds a pixel at y *
        // width + x.
        std::memcpy(target, source, static_cast<std::size_t>(width));
    }
    // color_at looks up the palette unchecked, so an index past a short palette must be refused
    // here. The position is recovered from the packed index: at width 5, i = 7 is pixel (2, 1),
    // counted from the top.
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        if (bitmap.pixels[i] >= palette_count)
            throw fault("bitmap pixel (" + std::to_string(i % static_cast<std::size_t>(width)) + ", " +
                        std::to_string(i / static_cast<std::size_t>(width)) + ") has colour index " +
                        std::to_string(bitmap.pixels[i]) + " beyond its " +
                        std::to_string(palette_count) + "-entry palette");
    return bitmap;
}
