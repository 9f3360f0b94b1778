#include "render/painter.h"

#include <pixman.h>

#include <array>
#include <cstring>

#include "base/error.h"
#include "render/fonts.h"

namespace {

// A bitmap's palette as pixels, with the colours the rules leave out marked.
struct Colors {
    std::array<Rgba, 256> color;
    std::array<bool, 256> left_out;
};

void load_colors(const Bitmap& bitmap, const ColorRules& rules, Colors& colors) {
    colors.left_out.fill(false);
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i) {
        const PaletteColor& c = bitmap.palette[i];
        colors.color[i] = {c.red, c.green, c.blue, 255};
        colors.left_out[i] = (rules.black_is_see_through && c == PaletteColor{0, 0, 0}) || c == rules.left_out;
    }
}

}  // namespace

void Painter::composite(Canvas& source, int x, int y) {
    Rect target = visible({x, y, source.width(), source.height()});
    if (target.empty()) return;
    int left = state_.offset_x + x, top = state_.offset_y + y;
    // With alphas of 0 and 255 only, "over" gives exactly the source or the
    // canvas, whatever the canvas's own alphas are.
    pixman_image_composite32(PIXMAN_OP_OVER, source.pixman(), nullptr, canvas_.pixman(), target.left() - left,
                             target.top() - top, 0, 0, target.left(), target.top(), target.width, target.height);
}

void Painter::copy(const Canvas& source, const Rect& area) {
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
        const std::uint8_t* source =
            bitmap.pixels.data() + static_cast<std::size_t>(canvas_y - top) * static_cast<std::size_t>(bitmap.width);
        for (int canvas_x = target.left(); canvas_x < target.right(); ++canvas_x) {
            std::uint8_t index = source[canvas_x - left];
            if (!colors.left_out[index]) row[canvas_x] = colors.color[index];
        }
    }
}

void Painter::blit(const Bitmap& bitmap, const ColorRules& rules, int x, int y, const Stencil& stencil) {
    Rect target = visible(Rect{x, y, bitmap.width, bitmap.height}.intersected(
        {stencil.x, stencil.y, stencil.bitmap.width, stencil.bitmap.height}));
    if (target.empty()) return;
    Colors colors;
    load_colors(bitmap, rules, colors);
    std::array<bool, 256> opening{};
    for (std::size_t i = 0; i < stencil.bitmap.palette.size(); ++i)
        opening[i] = stencil.bitmap.palette[i] == stencil.opening;
    int left = state_.offset_x + x, top = state_.offset_y + y;
    int stencil_left = state_.offset_x + stencil.x, stencil_top = state_.offset_y + stencil.y;
    for (int canvas_y = target.top(); canvas_y < target.bottom(); ++canvas_y) {
        Rgba* row = canvas_.row(canvas_y);
        for (int canvas_x = target.left(); canvas_x < target.right(); ++canvas_x) {
            if (!opening[stencil.bitmap.index_at(canvas_x - stencil_left, canvas_y - stencil_top)]) continue;
            std::uint8_t index = bitmap.index_at(canvas_x - left, canvas_y - top);
            if (!colors.left_out[index]) row[canvas_x] = colors.color[index];
        }
    }
}

void Painter::draw_text(SizedFont& font, std::string_view text, int x, int baseline, Rgba ink) {
    int pen = x;
    for (char c : text) {
        const Glyph& glyph = font.glyph(static_cast<unsigned char>(c));
        Rect placed = to_canvas(glyph.box.translated(pen, baseline));
        Rect target = placed.intersected(state_.clip);
        for (int canvas_y = target.top(); canvas_y < target.bottom(); ++canvas_y) {
            Rgba* row = canvas_.row(canvas_y);
            const std::uint8_t* mask = glyph.coverage.data() + static_cast<std::size_t>(canvas_y - placed.top()) *
                                                                   static_cast<std::size_t>(placed.width);
            for (int canvas_x = target.left(); canvas_x < target.right(); ++canvas_x)
                blend_over(row[canvas_x], ink, mask[canvas_x - placed.left()]);
        }
        pen += glyph.advance;
    }
}
