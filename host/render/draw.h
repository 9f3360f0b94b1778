// Drawing a gauge from the host's element state, by the host's rules:
//
//  - Elements in tree order (pre-order, an element under its children, the
//    children in array order). An element with IMAGE_HIDDEN is left out; its
//    children follow their own flags.
//  - Pure black (0,0,0) is see-through in elements with image_flags bit 0x1,
//    and drawn as black in the others. What nothing covers stays alpha 0.
//  - An element's image is placed with its `image_origin` on `position`.
//  - Icon: state = the callback result truncated, kept within
//    0..state_count-1; its bitmap is resource_id + 3 * state.
//  - Slider: moved by value x scale on each axis, rounded to whole pixels.
//  - Moving image: its window (resource_id + 3) drawn at `position`; the
//    window's (1,1,1) pixels show the moving bitmap, shifted up (left) by
//    (value-min)/(max-min) of the difference in height (width), kept within
//    0..1; an axis with min = max does not move.
//  - Needle: the angle is interpolated between the table rows' dial points as
//    seen from `position`, clamped at the first and last rows; the image
//    turns about `image_origin` so that image_origin -> needle_tip points
//    that way. The shown angle follows at most max_degrees_per_tick degrees
//    per update pass (0: at once), starting from the angle of value 0.
//  - String: the box filled with background_color, the text in text_color,
//    one line centred both ways, in the font that puts char_count cells into
//    the box.
//
// A value that the host has not taken yet (no update pass) counts as 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"
#include "image/canvas.h"
#include "render/fonts.h"
#include "render/painter.h"

// --- The rules as numbers, for the drawing and its tests.

int icon_state(double result, std::uint32_t state_count);
// Whole-pixel offset of a slider axis, or nothing when it has no place
// (not a number, or beyond any picture).
std::optional<int> slider_offset(double value, double scale);
// How far the moving bitmap is shifted in its window: `travel` is the
// moving bitmap's size less the window's along the axis.
int moving_offset(double value, double min, double max, int travel);
// Screen angle in degrees (0 pointing right, growing clockwise) at which the
// needle points for `value`.
double needle_target_angle(const NeedleElement& needle, double value);

// The gauge pixels an element covers at any value, for showing where it lies
// (the live panel's tooltip): its image placed with image_origin on position
// (a slider at no offset; a moving image: its window; a needle: the circle
// its image sweeps about the hub; a string: its text box). Nothing for an
// element without an image.
std::optional<Rect> element_box(const ElementState& element);

// --- One gauge's picture, kept between frames.

// What one element shows now: enough to draw it, and to tell whether it
// looks different from before.
struct ElementLook {
    bool shown = false;              // drawn at all (not hidden, has its images, has a place)
    const Bitmap* image = nullptr;   // the bitmap drawn (moving image: the moving bitmap)
    int x = 0;                       // where the image's top-left lies (needle: its position)
    int y = 0;
    int shift_x = 0;                 // moving image: the moving bitmap's shift in its window
    int shift_y = 0;
    double turn_cos = 1;             // needle: its turn from the image to the angle shown
    double turn_sin = 0;
    bool see_through = false;        // pure black left out
    std::uint32_t text_color = 0;    // string
    std::uint32_t background_color = 0;
    Rect bounds;                     // gauge pixels the element may change
    bool operator==(const ElementLook&) const = default;
};

// Areas of a picture to draw again, as a grid of TILE x TILE pixel tiles:
// marking costs the area's rows of tiles whatever else is marked, and
// nothing collapses into a bounding box however many areas come. Read
// back as rectangles on the tile grid (clipped to the picture), each
// marked tile in exactly one. Redrawing an area more than needed gives the
// same pixels, so the tiles' margins cost time only.
class DamageRegion {
public:
    static constexpr int TILE = 8;

    // Empty, for a picture of `width` x `height` pixels; room is taken
    // only when the picture grows.
    void reset(int width, int height);
    void clear();
    // Marks the tiles `area` touches (pixels off the picture are left out).
    void add(const Rect& area);
    bool empty() const { return first_row_ > last_row_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Calls `visit(const Rect&)` for the marked tiles, as rectangles: runs
    // of tiles along a row, joined with the same run in the rows below.
    template <typename Visit>
    void for_each(Visit visit) const;

private:
    Rect pixels(int column0, int row0, int column1, int row1) const;
    // Runs of marked tiles in `row`, as [first, last) columns, into runs_.
    void find_runs(int row) const;

    int width_ = 0, height_ = 0;
    int columns_ = 0, rows_ = 0, words_ = 0;  // words of bits per row
    std::vector<std::uint64_t> bits_;
    int first_row_ = 0, last_row_ = -1;  // rows that may hold marks
    struct Run {
        int first, last;  // columns, last excluded
        int top;          // the row the run started in
    };
    mutable std::vector<Run> runs_, open_, still_open_;  // for_each's room
};

template <typename Visit>
void DamageRegion::for_each(Visit visit) const {
    open_.clear();
    for (int row = first_row_; row <= last_row_ + 1; ++row) {
        if (row <= last_row_)
            find_runs(row);
        else
            runs_.clear();  // past the last row: close all
        // Both lists run left to right: a run the row repeats stays open,
        // the others end here.
        still_open_.clear();
        std::size_t next = 0;
        for (const Run& run : runs_) {
            while (next < open_.size() && open_[next].first < run.first) {
                const Run& done = open_[next++];
                visit(pixels(done.first, done.top, done.last, row));
            }
            if (next < open_.size() && open_[next].first == run.first && open_[next].last == run.last) {
                still_open_.push_back(open_[next++]);
            } else {
                still_open_.push_back({run.first, run.last, row});
            }
        }
        for (; next < open_.size(); ++next) visit(pixels(open_[next].first, open_[next].top, open_[next].last, row));
        open_.swap(still_open_);
    }
}

// Where a gauge's changed areas go on a picture: the gauge's pixel (0, 0)
// at (x, y), only its part `shown` (gauge pixels).
struct GaugeDamage {
    DamageRegion& region;
    int x = 0, y = 0;
    Rect shown;
    void add(const Rect& area) const { region.add(area.intersected(shown).translated(x, y)); }
};

// What one place of a gauge showed when it last took the gauge's changes,
// by element index.
struct GaugeLooks {
    std::vector<ElementLook> looks;
    std::vector<std::string> texts;
    const ElementState* looked_at = nullptr;  // the element states they belong to
};

class GaugeDrawing {
public:
    // Hooks into the session's update passes to move the needles; the
    // session must outlive the drawing.
    GaugeDrawing(Session& session, FontLibrary& fonts);
    ~GaugeDrawing();
    GaugeDrawing(const GaugeDrawing&) = delete;
    GaugeDrawing& operator=(const GaugeDrawing&) = delete;

    // The size of the root's bitmap. Throws HostError when the gauge is not
    // installed (nothing to draw).
    int width() const;
    int height() const;

    // Every needle to the angle its value asks for, without further passes.
    void settle_needles();
    // The angle a needle element shows now, in degrees; nothing for an
    // element that is not a needle.
    std::optional<double> needle_angle(int element) const;

    // Draws the gauge with its top-left corner at (x, y) of `canvas`, clipped
    // to the canvas and to the gauge's own rectangle, or to the part of it
    // given as `visible` (in gauge pixels).
    void draw(Canvas& canvas, int x, int y);
    void draw(Canvas& canvas, int x, int y, const Rect& visible);
    // The same through a painter whose offset places the gauge's (0, 0) and
    // whose clip limits it further.
    void draw(Painter& painter, const Rect& visible);

    // --- Drawing again only what changed.

    // Adds to `damage` every area whose pixels differ from what `seen` holds
    // (the whole gauge the first time, or after a new install), and takes
    // the looks of now into it. A gauge shown in several places keeps a
    // GaugeLooks for each, so that each place learns every change; the
    // forms without one use the drawing's own.
    void take_changes(const GaugeDamage& damage, GaugeLooks& seen);
    void take_changes(const GaugeDamage& damage) { take_changes(damage, own_looks_); }
    // The same pixels as draw(), within `visible`, of the looks `seen` took
    // last (so take them first; every place takes the same looks between
    // two changes of the gauge): the gauge's leading static images composed
    // once into a layer of their own and laid down at once, then the
    // elements after them.
    void draw_from_layers(Painter& painter, const Rect& visible, const GaugeLooks& seen);
    void draw_from_layers(Painter& painter, const Rect& visible) { draw_from_layers(painter, visible, own_looks_); }

private:
    void track_needles();
    // Elements from `first` in tree order, within `visible`, as `looks`
    // (by element index) has them, or as they look now when it is null.
    void draw_elements(Painter& painter, const Rect& visible, std::size_t first, const std::vector<ElementLook>* looks);
    ElementLook look_of(const ElementState& element) const;
    void draw_element(const ElementState& element, const ElementLook& look, Painter& painter);
    void draw_needle(const ElementState& element, const ElementLook& look, Painter& painter);
    // A needle's bitmap as pixels, with a see-through border of one pixel;
    // pixels left out have alpha 0.
    struct NeedlePixels {
        const Bitmap* bitmap = nullptr;
        bool see_through = false;
        int stride = 0;
        std::vector<Rgba> pixels;
    };
    const NeedlePixels& needle_pixels(const ElementState& element, const ElementLook& look);
    // Adds to `damage` the pixels a needle's look covers, band by band of
    // tile rows rather than its whole turned box.
    void add_needle_areas(const ElementState& element, const ElementLook& look, const GaugeDamage& damage);
    void draw_string(const ElementState& element, const ElementLook& look, Painter& painter);
    const Bitmap& root_bitmap() const;

    Session& session_;
    FontLibrary& fonts_;
    std::vector<std::optional<double>> needle_angles_;  // by element index
    std::vector<SizedFont*> string_fonts_;               // by element index
    std::vector<NeedlePixels> needle_pixels_;            // by element index

    // What the forms of take_changes without a GaugeLooks saw last.
    GaugeLooks own_looks_;
    // The leading static images as the gauge shows them now, drawn once
    // onto a see-through layer, for the element states of one install.
    const ElementState* installed_ = nullptr;
    std::size_t static_count_ = 0;
    std::vector<ElementLook> static_looks_;
    Canvas static_layer_;
    bool static_layer_ready_ = false;
};

class ScaledGauge;

// Keeps one picture of gauges over a fixed background up to date, drawing
// again only the areas that changed since the last frame.
struct PlacedGauge {
    GaugeDrawing* drawing;  // null: not drawn (a killed gauge)
    int x, y;               // where its pixel (0, 0) lies on the picture
    Rect shown;             // the part of it the picture shows, gauge pixels
    // Drawn at another size: through this, which keeps it scaled into a
    // box of shown's size (then x, y and shown are the box's pixels).
    ScaledGauge* scaled = nullptr;
    // What this place showed last; null: the drawing's own, for a gauge
    // shown in this one place alone.
    GaugeLooks* seen = nullptr;
};

class IncrementalFrame {
public:
    // Brings `canvas` up to date: the background with the gauges over it, in
    // order. The canvas must be the one of the last call, untouched since;
    // the first call, or one with other gauges or another size, draws it all.
    void draw(Canvas& canvas, const Canvas& background, const std::vector<PlacedGauge>& gauges);
    // The canvas pixels the last draw laid down again.
    const DamageRegion& damage() const { return damage_; }

private:
    // Which gauges lie on each CELL x CELL cell of the picture, in drawing
    // order, so that an area looks only at the gauges near it however many
    // the picture holds.
    static constexpr int CELL = 128;
    void index_gauges(const std::vector<PlacedGauge>& gauges, int width, int height);
    // Lays down `area`, within one cell, again: the background, then the
    // gauges that lie on the cell.
    void redraw(Painter& painter, const Canvas& background, const std::vector<PlacedGauge>& gauges, const Rect& area);

    std::vector<PlacedGauge> last_gauges_;
    DamageRegion damage_;
    bool drawn_ = false;
    int cell_columns_ = 0;
    std::vector<std::size_t> cell_start_;  // by cell, into cell_gauges_, and the end
    std::vector<std::size_t> cell_gauges_;
};
