// Pixel checks of the artwork tests: checked-in bitmaps read by the host's
// decoder (support/bmp_file.h), inclusive rectangles, and expectations that
// name the first pixel that fails them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "support/bmp_file.h"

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

// Inclusive pixel rectangle.
struct Rect {
    int x0, y0, x1, y1;
    static constexpr Rect at(int x, int y, int width, int height) { return {x, y, x + width - 1, y + height - 1}; }
    constexpr Rect grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "x " << r.x0 << "-" << r.x1 << ", y " << r.y0 << "-" << r.y1;
}

// A checked-in bitmap by its path from the source tree's root.
inline Bitmap load(const std::string& relative) {
    return read_bmp_file(std::filesystem::path(SOURCE_DIR) / relative);
}

inline bool inside(const Bitmap& b, int x, int y) { return x >= 0 && y >= 0 && x < b.width && y < b.height; }

// The first pixel of `area` whose colour fails `accepts`, described; empty if none.
template <typename Accepts>
std::string first_failing(const Bitmap& b, Rect area, Accepts accepts) {
    for (int y = area.y0; y <= area.y1; ++y)
        for (int x = area.x0; x <= area.x1; ++x) {
            if (!inside(b, x, y)) return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off the bitmap";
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
    const int t = thickness - 1;
    for (Rect side : {Rect{area.x0, area.y0, area.x1, area.y0 + t}, Rect{area.x0, area.y1 - t, area.x1, area.y1},
                      Rect{area.x0, area.y0, area.x0 + t, area.y1}, Rect{area.x1 - t, area.y0, area.x1, area.y1}})
        expect_all(b, side, colour, what + " (" + std::to_string(thickness) + " pixels wide)");
}

// The pixels just outside `area` (within the bitmap) have none of `colour`,
// so the area ends exactly where stated.
inline void expect_border_not(const Bitmap& b, Rect area, PaletteColor colour, const std::string& what) {
    const Rect ring = area.grown(1);
    for (int y = ring.y0; y <= ring.y1; ++y)
        for (int x = ring.x0; x <= ring.x1; ++x) {
            const bool on_ring = x == ring.x0 || x == ring.x1 || y == ring.y0 || y == ring.y1;
            if (on_ring && inside(b, x, y))
                EXPECT_NE(b.color_at(x, y), colour) << what << ": " << area << " reaches (" << x << ", " << y << ")";
        }
}

// The smallest rectangle holding every pixel within `area` (clipped to the
// bitmap) that `is_ink` accepts; none if there is no such pixel.
template <typename IsInk>
std::optional<Rect> ink_box(const Bitmap& b, Rect area, IsInk is_ink) {
    std::optional<Rect> box;
    for (int y = std::max(area.y0, 0); y <= std::min(area.y1, b.height - 1); ++y)
        for (int x = std::max(area.x0, 0); x <= std::min(area.x1, b.width - 1); ++x) {
            if (!is_ink(b.color_at(x, y))) continue;
            if (!box) box = Rect{x, y, x, y};
            box = Rect{std::min(box->x0, x), std::min(box->y0, y), std::max(box->x1, x), std::max(box->y1, y)};
        }
    return box;
}
inline std::optional<Rect> ink_box(const Bitmap& b, Rect area, PaletteColor colour) {
    return ink_box(b, area, [&](PaletteColor c) { return c == colour; });
}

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
    const auto bytes = read_file_bytes(std::filesystem::path(SOURCE_DIR) / expected.file);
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
