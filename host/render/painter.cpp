/*
 * Places pixels from fills, bitmaps, other canvases and glyphs onto the painter's canvas, within
 * its offset and clip. The drawing calls turn a rectangle in the drawer's pixels into the canvas
 * pixels that survive clipping. The blits, the compositing and the text then map each canvas
 * position back to a source position by subtracting the unclipped corner. Palette bitmaps go
 * through two lookup tables built for each call, so their inner loops only look up and mask.
 * Glyphs are blended by coverage instead.
 */
#include "render/painter.h"

#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/error.h"
#include "render/fonts.h"

namespace {

// A bitmap's palette as pixels, with a mask per colour: every bit set where
// the colour is drawn, none where the rules leave it out. Blits pick between
// the colour and the canvas with the mask, without a branch a pixel (images
// mix drawn and left-out pixels too unevenly for a branch to be foreseen).
struct Colors {
    // Both tables have 256 entries, so a byte-sized index stays in range however short the palette
    // is.
    std::array<std::uint32_t, 256> color;
    std::array<std::uint32_t, 256> drawn;
};

// The bit cast compiles only while Rgba is exactly as large as the word, four bytes.
std::uint32_t as_word(Rgba pixel) { return std::bit_cast<std::uint32_t>(pixel); }

// An index past the palette's end keeps the defaults: opaque black, and drawn even when black is
// see-through, because the rules are applied to palette entries only. The palette must not exceed
// 256 entries, or the loop would write past the tables.
void load_colors(const Bitmap& bitmap, const ColorRules& rules, Colors& colors) {
    colors.color.fill(as_word({0, 0, 0, 255}));
    colors.drawn.fill(~std::uint32_t{0});
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i) {
        const PaletteColor& c = bitmap.palette[i];
        colors.color[i] = as_word({c.red, c.green, c.blue, 255});
        // An unset left_out compares unequal to every colour, so it leaves nothing out.
        bool left_out = (rules.black_is_see_through && c == PaletteColor{0, 0, 0}) || c == rules.left_out;
        colors.drawn[i] = left_out ? 0 : ~std::uint32_t{0};
    }
}

// The canvas pixel, or `color` where `mask` says so.
void put(Rgba& pixel, std::uint32_t color, std::uint32_t mask) {
    pixel = std::bit_cast<Rgba>((color & mask) | (as_word(pixel) & ~mask));
}

}  // namespace

void Painter::composite(const Canvas& source, int x, int y) {
    Rect target = visible({x, y, source.width(), source.height()});
    if (target.empty()) return;
    // The unclipped corner. With offset 10 and x = -4, left is 6; if the clip starts at 8, the
    // first pixel comes from source column 2.
    int left = state_.offset_x + x, top = state_.offset_y + y;
    // With alphas of 0 and 255 only, each pixel is the source's or the
    // canvas's: the alpha's top bit, spread over the word, picks; four
    // pixels at a time where the processor has SSE2.
    for (int canvas_y = target.top(); canvas_y < target.bottom(); ++canvas_y) {
        Rgba* row = canvas_.row(canvas_y) + target.left();
        const Rgba* from = source.row(canvas_y - top) + (target.left() - left);
        int i = 0;
#ifdef __SSE2__
        // A width of 10 takes two rounds here, for pixels 0 to 7, and leaves 8 and 9 to the loop
        // below. The loads are unaligned because a clipped row can start at any pixel.
        for (; i + 4 <= target.width; i += 4) {
            __m128i color = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            // The arithmetic shift copies bit 31 through its word: alpha 255 gives all ones, alpha
            // 0 gives zero. This relies on alpha being the word's highest byte.
            __m128i mask = _mm_srai_epi32(color, 31);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                             _mm_or_si128(_mm_and_si128(color, mask), _mm_andnot_si128(mask, under)));
        }
#endif
        for (; i < target.width; ++i) {
            std::uint32_t color = as_word(from[i]);
            put(row[i], color, static_cast<std::uint32_t>(static_cast<std::int32_t>(color) >> 31));
        }
    }
}

void Painter::copy(const Canvas& source, const Rect& area) {
    // The offset moves only the area. Source and canvas are then read and written at the same
    // coordinates, and the source's bounds keep the reads inside it.
    Rect target = visible(area).intersected(source.bounds());
    for (int y = target.top(); y < target.bottom(); ++y)
        std::memcpy(canvas_.row(y) + target.left(), source.row(y) + target.left(),
                    static_cast<std::size_t>(target.width) * sizeof(Rgba));
}

void Painter::fill(const Rect& area, Rgba color) { canvas_.fill(visible(area), color); }

void Painter::blit(const Bitmap& bitmap, const ColorRules& rules, int x, int y) {
    Rect target = visible({x, y, bitmap.width, bitmap.height});
    if (target.empty()) return;
    Colors colors;
    load_colors(bitmap, rules, colors);
    int left = state_.offset_x + x, top = state_.offset_y + y;
    for (int canvas_y = target.top(); canvas_y < target.bottom(); ++canvas_y) {
        Rgba* row = canvas_.row(canvas_y);
        // Rows are packed at one byte per pixel without padding, so a row starts at its number
        // times the width.
        const std::uint8_t* source =
            bitmap.pixels.data() + static_cast<std::size_t>(canvas_y - top) * static_cast<std::size_t>(bitmap.width);
        for (int canvas_x = target.left(); canvas_x < target.right(); ++canvas_x) {
            std::uint8_t index = source[canvas_x - left];
            put(row[canvas_x], colors.color[index], colors.drawn[index]);
        }
    }
}

void Painter::blit(const Bitmap& bitmap, const ColorRules& rules, int x, int y, const Stencil& stencil) {
    // Both rectangles are in the drawer's pixels, so they are intersected before the offset is
    // added. What remains lies inside both bitmaps, which keeps both index lookups below in range.
    Rect target = visible(Rect{x, y, bitmap.width, bitmap.height}.intersected(
        {stencil.x, stencil.y, stencil.bitmap.width, stencil.bitmap.height}));
    if (target.empty()) return;
    Colors colors;
    load_colors(bitmap, rules, colors);
    // Zero means closed, so a stencil index past its palette blocks drawing. If the opening colour
    // occurs twice in the palette, both indices open.
    std::array<std::uint32_t, 256> opening{};
    for (std::size_t i = 0; i < stencil.bitmap.palette.size(); ++i)
        opening[i] = stencil.bitmap.palette[i] == stencil.opening ? ~std::uint32_t{0} : 0;
    int left = state_.offset_x + x, top = state_.offset_y + y;
    int stencil_left = state_.offset_x + stencil.x, stencil_top = state_.offset_y + stencil.y;
    for (int canvas_y = target.top(); canvas_y < target.bottom(); ++canvas_y) {
        Rgba* row = canvas_.row(canvas_y);
        for (int canvas_x = target.left(); canvas_x < target.right(); ++canvas_x) {
            std::uint32_t open = opening[stencil.bitmap.index_at(canvas_x - stencil_left, canvas_y - stencil_top)];
            std::uint8_t index = bitmap.index_at(canvas_x - left, canvas_y - top);
            put(row[canvas_x], colors.color[index], colors.drawn[index] & open);
        }
    }
}

void Painter::draw_text(SizedFont& font, std::string_view text, int x, int baseline, Rgba ink) {
    int pen = x;
    for (char c : text) {
        const Glyph& glyph = font.glyph(static_cast<unsigned char>(c));
        // The unclipped box is kept beside the clipped one because coverage rows and columns count
        // from its corner.
        Rect placed = to_canvas(glyph.box.translated(pen, baseline));
        Rect target = placed.intersected(state_.clip);
        for (int canvas_y = target.top(); canvas_y < target.bottom(); ++canvas_y) {
            Rgba* row = canvas_.row(canvas_y);
            const std::uint8_t* mask = glyph.coverage.data() + static_cast<std::size_t>(canvas_y - placed.top()) *
                                                                   static_cast<std::size_t>(placed.width);
            for (int canvas_x = target.left(); canvas_x < target.right(); ++canvas_x)
                blend_over(row[canvas_x], ink, mask[canvas_x - placed.left()]);
        }
        // The pen moves on even when the glyph was clipped away, so later letters keep their
        // places: from x = 10, advances of 7 and 5 put the third glyph at 22.
        pen += glyph.advance;
    }
}
