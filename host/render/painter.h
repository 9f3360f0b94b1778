// Drawing onto a canvas through a state that holds where drawing may go (the
// clip, in canvas pixels) and where the drawer's own pixel (0, 0) lies on
// the canvas (the offset). Everything a gauge draws goes through one of
// these, so that clipping is decided in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bitmap.h"
#include "base/rect.h"
#include "image/canvas.h"

class SizedFont;

// How a bitmap's palette indices become pixels.
struct ColorRules {
    bool black_is_see_through = false;  // pure (0, 0, 0) left out
    std::optional<PaletteColor> left_out;  // one more colour never drawn (a window's opening)
};

// Limits a blit to the pixels where `bitmap`, placed at (x, y), shows
// `opening`.
struct Stencil {
    const Bitmap& bitmap;
    PaletteColor opening;
    int x;
    int y;
};

class Painter {
public:
    struct State {
        Rect clip;         // canvas pixels that drawing may change
        int offset_x = 0;  // canvas position of the drawer's pixel (0, 0)
        int offset_y = 0;
    };

    explicit Painter(Canvas& canvas) : canvas_(canvas), state_{canvas.bounds(), 0, 0} {}

    Canvas& canvas() { return canvas_; }
    const State& state() const { return state_; }
    void restore(const State& state) { state_ = state; }

    // Moves the drawer's (0, 0) by (dx, dy) of its own pixels.
    void translate(int dx, int dy) {
        state_.offset_x += dx;
        state_.offset_y += dy;
    }
    // Narrows the clip to `area`, in the drawer's pixels.
    void clip_to(const Rect& area) { state_.clip = state_.clip.intersected(to_canvas(area)); }
    Rect to_canvas(const Rect& area) const { return area.translated(state_.offset_x, state_.offset_y); }
    // The canvas pixels of `area` (the drawer's pixels) that drawing may change.
    Rect visible(const Rect& area) const { return to_canvas(area).intersected(state_.clip); }

    void fill(const Rect& area, Rgba color);
    // `bitmap` with its top-left corner at (x, y), by `rules`; with a
    // stencil, only where the stencil shows its opening.
    void blit(const Bitmap& bitmap, const ColorRules& rules, int x, int y);
    void blit(const Bitmap& bitmap, const ColorRules& rules, int x, int y, const Stencil& stencil);
    // `source`, whose alphas are all 0 or 255, with its top-left corner at
    // (x, y): its opaque pixels replace the canvas's, the others leave them.
    void composite(const Canvas& source, int x, int y);
    // The pixels of `area` (the drawer's pixels) copied from the same place
    // of `source`, a canvas of the same size.
    void copy(const Canvas& source, const Rect& area);
    // `text` in `font` and `ink`, the pen starting at (x, baseline).
    void draw_text(SizedFont& font, std::string_view text, int x, int baseline, Rgba ink);

private:
    Canvas& canvas_;
    State state_;
};

// Keeps a painter's state for a scope and brings it back at the end.
class PainterStateSaver {
public:
    explicit PainterStateSaver(Painter& painter) : painter_(painter), saved_(painter.state()) {}
    ~PainterStateSaver() { painter_.restore(saved_); }
    PainterStateSaver(const PainterStateSaver&) = delete;
    PainterStateSaver& operator=(const PainterStateSaver&) = delete;

private:
    Painter& painter_;
    Painter::State saved_;
};
