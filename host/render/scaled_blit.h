// A gauge's picture laid over the panel at another size, through pixman:
// shrinking averages the source pixels under each panel pixel (no blocks),
// enlarging interpolates between them (smooth edges and needles). The
// gauge's see-through pixels (alpha 0) stay see-through: the picture is laid
// "over" the panel. Drawing at 1:1 never comes here; it is the gauge's own
// drawing, pixel for pixel.
//
// The panel under a gauge is opaque (its background bitmap or paint), so the
// scaled picture, premultiplied, is laid straight over its pixels: for an
// opaque pixel premultiplied and straight colours are the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/canvas.h"
#include "render/draw.h"

// A picture of `source` size kept scaled to a box of another size:
// premultiplied once where the source changes, and scaled again only where
// that reaches (the filter's support around it). The filter is pixman's
// separable convolution, applied across then down.
class ScaledLayer {
public:
    ScaledLayer();
    ~ScaledLayer();
    ScaledLayer(const ScaledLayer&) = delete;
    ScaledLayer& operator=(const ScaledLayer&) = delete;

    // For a source of `source_width` x `source_height` pixels shown in a box
    // of `width` x `height`; sets up the filter when the sizes change.
    void resize(int source_width, int source_height, int width, int height);
    // Takes the source's pixels within `changed` (source pixels), and
    // returns the box pixels that they reach, to be scaled again.
    Rect take(const Canvas& source, const Rect& changed);
    // Scales `area` (box pixels) again from the source taken.
    void rescale(const Rect& area);
    // Lays `area` (box pixels) of the scaled picture over `target`, whose
    // pixels there are opaque, with the box's (0, 0) at (x, y).
    void lay_over(Canvas& target, int x, int y, const Rect& area);
    Rect box() const { return {0, 0, width_, height_}; }

    // The filter along one axis: for each target pixel, the source pixels
    // it takes (kept within the source: its edges carry on beyond it) and
    // their weights (summing to one).
    struct Axis {
        int taps = 0;
        std::vector<int> source;    // by target pixel, taps each
        std::vector<float> weight;  // the same
    };
    // A pixel's four channels (pixman's a8b8g8r8 order), premultiplied,
    // worked on at once.
    using Channels = float __attribute__((vector_size(16)));

private:
    struct Images;
    int source_width_ = 0, source_height_ = 0, width_ = 0, height_ = 0;
    Axis columns_, rows_;
    std::vector<Channels> source_;  // premultiplied
    std::vector<Channels> across_;  // source rows filtered across, by target column
    std::vector<std::uint32_t> scaled_;
    std::unique_ptr<Images> images_;
};

// Lays `source` (all of it) over `target` (opaque) into the box at (x, y) of
// `width` x `height` target pixels, clipped to the target: the picture a
// ScaledGauge keeps, drawn at once.
class ScaledBlit {
public:
    void draw(const Canvas& source, Canvas& target, int x, int y, int width, int height);

private:
    ScaledLayer layer_;
};

// One gauge on a picture at another size than its own, kept between frames:
// its own picture drawn again where it changes, then scaled again only
// there.
class ScaledGauge {
public:
    // Brings the scaled picture up to date with `drawing`, scaled into a box
    // of damage.shown's size, and adds the box pixels that changed to
    // `damage`.
    void take_changes(GaugeDrawing& drawing, const GaugeDamage& damage);
    // Lays `area` (box pixels) over `target` with the box at (x, y).
    void lay_over(Canvas& target, int x, int y, const Rect& area) { layer_.lay_over(target, x, y, area); }

private:
    Canvas nothing_;  // the gauge's own background: see-through
    Canvas own_;
    IncrementalFrame own_frame_;
    GaugeLooks seen_;  // the gauge may be shown in other places too
    std::vector<PlacedGauge> placed_;
    ScaledLayer layer_;
    DamageRegion scaled_damage_;  // box pixels
};

// The source pixel under target pixel `offset` (0 .. target_size - 1) of a
// box `target_size` wide showing `source_size` pixels: the one whose area
// holds the target pixel's centre.
int source_pixel_under(int offset, int target_size, int source_size);
