// Pixel checks of the artwork tests: checked-in bitmaps read by the host's
// decoder (support/bmp_file.h), areas as the host's Rect (a description's
// "x 15-272" is Rect::inclusive(15, ...)), and expectations that name the
// first pixel that fails them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "base/rect.h"
#include "support/bmp_file.h"
#include "support/table.h"

inline std::ostream& operator<<(std::ostream& out, const PaletteColor& c) {
    return out << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
}

// The colours the gauges name, as the art program draws them.
inline constexpr PaletteColor black{0, 0, 0};         // see-through in flagged elements
inline constexpr PaletteColor near_black{1, 1, 1};    // window interiors
inline constexpr PaletteColor screen_black{8, 8, 8};  // display openings
inline constexpr PaletteColor white{255, 255, 255};
inline constexpr PaletteColor red{255, 0, 0};
inline constexpr PaletteColor green{0, 255, 0};
inline constexpr PaletteColor yellow{255, 255, 0};
inline constexpr PaletteColor cyan{0, 255, 255};

// As a description gives an area: first and last column and row.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "x " << r.left() << "-" << r.right() - 1 << ", y " << r.top() << "-" << r.bottom() - 1;
}

// A checked-in bitmap by its path from the source tree's root.
inline Bitmap load(const std::string& relative) {
    return read_bmp_file(std::filesystem::path(SOURCE_DIR) / relative);
}

inline Rect bounds_of(const Bitmap& b) { return {0, 0, b.width, b.height}; }

// The first pixel of `area` whose colour fails `accepts`, described; empty if none.
template <typename Accepts>
std::string first_failing(const Bitmap& b, Rect area, Accepts accepts) {
    const Rect bounds = bounds_of(b);
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            if (!bounds.contains(x, y))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off the bitmap";
            if (!accepts(b.color_at(x, y))) {
                std::ostringstream text;
                text << "(" << x << ", " << y << ") is " << b.color_at(x, y);
                return text.str();
            }
        }
    return "";
}

inline void expect_all(const Bitmap& b, Rect area, PaletteColor colour, const std::string& what) {
    EXPECT_EQ(first_failing(b, area, [&](PaletteColor c) { return c == colour; }), "")
        << what << ": every pixel of " << area << " should be " << colour;
}

inline void expect_none(const Bitmap& b, Rect area, PaletteColor colour, const std::string& what) {
    EXPECT_EQ(first_failing(b, area, [&](PaletteColor c) { return c != colour; }), "")
        << what << ": no pixel of " << area << " should be " << colour;
}

// A frame `thickness` pixels wide of `colour` lying inside `area`.
inline void expect_frame(const Bitmap& b, Rect area, int thickness, PaletteColor colour, const std::string& what) {
    for (Rect side : {Rect{area.x, area.y, area.width, thickness},
                      Rect{area.x, area.bottom() - thickness, area.width, thickness},
                      Rect{area.x, area.y, thickness, area.height},
                      Rect{area.right() - thickness, area.y, thickness, area.height}})
        expect_all(b, side, colour, what + " (" + std::to_string(thickness) + " pixels wide)");
}

// The pixels just outside `area` (within the bitmap) have none of `colour`,
// so the area ends exactly where stated.
inline void expect_border_not(const Bitmap& b, Rect area, PaletteColor colour, const std::string& what) {
    const Rect ring = area.grown(1);
    for (int y = ring.top(); y < ring.bottom(); ++y)
        for (int x = ring.left(); x < ring.right(); ++x) {
            if (!area.contains(x, y) && bounds_of(b).contains(x, y))
                EXPECT_NE(b.color_at(x, y), colour) << what << ": " << area << " reaches (" << x << ", " << y << ")";
        }
}

// The smallest rectangle holding every pixel within `area` (clipped to the
// bitmap) that `is_ink` accepts; none if there is no such pixel.
template <typename IsInk>
std::optional<Rect> ink_box(const Bitmap& b, Rect area, IsInk is_ink) {
    Rect box;
    const Rect clipped = area.intersected(bounds_of(b));
    for (int y = clipped.top(); y < clipped.bottom(); ++y)
        for (int x = clipped.left(); x < clipped.right(); ++x)
            if (is_ink(b.color_at(x, y))) box = box.united({x, y, 1, 1});
    if (box.empty()) return std::nullopt;
    return box;
}
inline std::optional<Rect> ink_box(const Bitmap& b, Rect area, PaletteColor colour) {
    return ink_box(b, area, [&](PaletteColor c) { return c == colour; });
}

// A row of a suite over bitmaps that differ by one colour (a bar's, a
// lamp's): the file from the source tree's root and that colour.
struct ColouredBitmap : table::NamedRow {
    const char* file;
    PaletteColor colour;
};

// A bitmap file's stated size, from the source tree's root.
struct BitmapSize {
    const char* file;
    int width, height;
};

// The file is the 8-bit palette bitmap a resource takes, of the stated size:
// BITMAPINFOHEADER, 8 bits per pixel, rows bottom-up, at most 256 palette
// entries with the pixels right after them.
inline void expect_eight_bit_bitmap_file(const BitmapSize& expected) {
    SCOPED_TRACE(expected.file);
    const auto bytes = file_bytes(std::filesystem::path(SOURCE_DIR) / expected.file);
    Bitmap b;
    ASSERT_NO_THROW(b = decode_bmp_file(bytes, expected.file));  // 8 bits, uncompressed, indices in range
    EXPECT_EQ(b.width, expected.width);
    EXPECT_EQ(b.height, expected.height);
    EXPECT_EQ(dib_header_field(bytes, FIELD(BitmapInfoHeader, header_size)), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(dib_header_field(bytes, FIELD(BitmapInfoHeader, bit_count)), 8) << "bits per pixel";
    EXPECT_GT(dib_header_field(bytes, FIELD(BitmapInfoHeader, height)), 0) << "rows stored bottom-up";
    EXPECT_LE(b.palette.size(), 256u);
    EXPECT_EQ(bmp_file_field(bytes, FIELD(BmpFileHeader, pixel_offset)),
              sizeof(BmpFileHeader) + sizeof(BitmapInfoHeader) + 4 * b.palette.size())
        << "pixels follow the palette";
}
