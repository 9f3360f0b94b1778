/*
 * Scales a picture to a box of another size in two filter passes and composites the result over an
 * opaque canvas. ScaledLayer works in a fixed order: resize builds a table of source indices and
 * weights for each axis, take converts changed source pixels to premultiplied floats and reports
 * the box pixels they influence, rescale filters those, and lay_over composites them. The steps
 * share the layer's buffers, and images_ being set marks them as ready. ScaledBlit runs the whole
 * chain over a full picture, while ScaledGauge feeds it the areas that a frame changed.
 */
#include "render/scaled_blit.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/error.h"

namespace {

// A straight pixel as pixman's premultiplied a8b8g8r8 (the bytes R, G, B, A).
std::uint32_t premultiplied(Rgba c) {
    // The rounding below would give an opaque pixel the same result; this only skips the
    // arithmetic.
    if (c.a == 255) return std::uint32_t{255} << 24 | std::uint32_t{c.b} << 16 | std::uint32_t{c.g} << 8 | c.r;
    if (c.a == 0) return 0;
    // Adding 127 before dividing by 255 rounds to the nearest value: channel 200 at alpha 128
    // gives (25600 + 127) / 255 = 100.
    auto scale = [&](std::uint8_t channel) { return static_cast<std::uint32_t>((channel * c.a + 127) / 255); };
    return std::uint32_t{c.a} << 24 | scale(c.b) << 16 | scale(c.g) << 8 | scale(c.r);
}

// Drops the pixman wrapper only. The pixels it describes belong to the layer's scaled_ vector, as
// pixman does not own bits that it is handed.
struct ImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageDeleter>;

}  // namespace

// Maps the target pixel's centre into the source and rounds down: with 10 source pixels in a box
// of 4, offset 1 gives 1.5 * 10 / 4 = 3.75, so pixel 3. Offsets outside the box land on the
// nearest edge pixel. The clamp needs a source_size of at least 1.
int source_pixel_under(int offset, int target_size, int source_size) {
    if (target_size <= 0) return 0;
    auto pixel = static_cast<int>(std::floor((offset + 0.5) * source_size / target_size));
    return std::clamp(pixel, 0, source_size - 1);
}

// ------------------------------------------------------------- ScaledLayer

struct ScaledLayer::Images {
    Image scaled;
};

namespace {

// The filter along one axis, as pixman's separable convolution lays it out:
// `taps` weights (16.16, summing to one) for each of 2^phase_bits phases.
// Each target pixel samples the source about its centre's place there.
void make_axis(ScaledLayer::Axis& axis, const pixman_fixed_t* filters, int taps, int phase_bits, int source_size,
               int target_size) {
    axis.taps = taps;
    // Flat tables: the entries of target pixel t start at t * taps.
    axis.source.assign(static_cast<std::size_t>(target_size) * static_cast<std::size_t>(taps), 0);
    axis.weight.assign(axis.source.size(), 0);
    // With 4 phase bits the shift is 12, so a phase spans 4096 / 65536, a sixteenth of a source
    // pixel.
    const int phase_shift = 16 - phase_bits;
    // Half the distance from the first tap to the last, (taps - 1) / 2 in 16.16, which centres the
    // taps on the place: 98304, or 1.5 pixels, for 4 taps.
    const std::int64_t offset = ((static_cast<std::int64_t>(taps) << 16) - 65536) >> 1;
    for (int target = 0; target < target_size; ++target) {
        // The centre, (target + 0.5) * source / target, in 16.16.
        std::int64_t centre = ((2 * static_cast<std::int64_t>(target) + 1) << 16) * source_size / (2 * target_size);
        // Snaps the centre to the middle of its phase, since weights exist per phase and not per
        // exact position. For 4 source pixels in 2 target pixels, the first centre is 65536 (1.0)
        // and with 4 phase bits its place is 65536 + 2048 = 67584, phase 0.
        std::int64_t place = ((centre >> phase_shift) << phase_shift) + ((std::int64_t{1} << phase_shift) >> 1);
        int phase = static_cast<int>((place & 0xFFFF) >> phase_shift);
        // pixman_fixed_to_int(place - pixman_fixed_e - offset): the first tap.
        std::int64_t first = (place - 1 - offset) >> 16;
        // Continuing that example with 4 taps, first is (67584 - 1 - 98304) >> 16 = -1, so the
        // taps -1, 0, 1, 2 are stored as 0, 0, 1, 2. A repeated pixel keeps each tap's weight, so
        // the sum is unchanged, and the indices still never decrease, which take and rescale rely
        // on.
        for (int tap = 0; tap < taps; ++tap) {
            std::size_t at = static_cast<std::size_t>(target) * static_cast<std::size_t>(taps) + static_cast<std::size_t>(tap);
            // The edge pixels carry on beyond the border, so that the edge
            // stays as opaque as the gauge draws it.
            axis.source[at] = static_cast<int>(std::clamp<std::int64_t>(first + tap, 0, source_size - 1));
            axis.weight[at] = static_cast<float>(filters[phase * taps + tap]) / 65536.0f;
        }
    }
}

}  // namespace

ScaledLayer::ScaledLayer() = default;
ScaledLayer::~ScaledLayer() = default;

// Rebuilds everything that depends on the sizes, or returns at once when they are unchanged. A
// rebuilt layer is blank: nothing of the source shows until take and rescale have run.
void ScaledLayer::resize(int source_width, int source_height, int width, int height) {
    // images_ is part of the test so that a resize which threw earlier is tried again for the same
    // sizes.
    if (images_ && source_width == source_width_ && source_height == source_height_ && width == width_ &&
        height == height_)
        return;
    // The pixman image points into scaled_, so it has to go before the assign below can move that
    // memory.
    images_.reset();
    source_width_ = source_width, source_height_ = source_height, width_ = width, height_ = height;
    // An empty source or box leaves images_ null, and take, rescale and lay_over then do nothing.
    if (source_width <= 0 || source_height <= 0 || width <= 0 || height <= 0) return;
    source_.assign(static_cast<std::size_t>(source_width) * static_cast<std::size_t>(source_height), Channels{});
    scaled_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    // As many rows as the source and as many columns as the box: the halfway stage between the two
    // passes of rescale.
    across_.assign(static_cast<std::size_t>(source_height) * static_cast<std::size_t>(width), Channels{});
    auto images = std::make_unique<Images>();
    // The image borrows the memory of scaled_, with a stride in bytes. What rescale writes there
    // is therefore what lay_over composites, without a copy.
    images->scaled.reset(pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, scaled_.data(), width * 4));
    if (!images->scaled) throw HostError("pixman could not set up a scaled drawing");

    // Source pixels per target pixel, on each axis.
    double step_x = static_cast<double>(source_width) / width;
    double step_y = static_cast<double>(source_height) / height;
    // Shrinking: each target pixel averages the source pixels its area
    // covers (a box as wide as the step). Enlarging: linear interpolation.
    auto sample = [](double step) { return step > 1.0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE; };
    // A step below 1 is passed as 1, so enlarging 50 pixels to 100 (step 0.5) interpolates between
    // neighbours, while shrinking 200 to 100 (step 2.0) averages over a box two pixels wide. The
    // closing 4, 4 are the phase bits, 16 phases on each axis.
    int parameter_count = 0;
    pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
        &parameter_count, pixman_double_to_fixed(std::max(step_x, 1.0)), pixman_double_to_fixed(std::max(step_y, 1.0)),
        PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, sample(step_x), sample(step_y), 4, 4);
    if (parameters == nullptr) throw HostError("pixman could not make the scaling filter");
    // Width, height and the phase bits of each axis lead the parameters,
    // then the filters across, then those down.
    int taps_x = pixman_fixed_to_int(parameters[0]), taps_y = pixman_fixed_to_int(parameters[1]);
    int bits_x = pixman_fixed_to_int(parameters[2]), bits_y = pixman_fixed_to_int(parameters[3]);
    // The filters across fill taps_x << bits_x entries after the four leading ones: with 4 taps
    // and 4 bits that is 64, so the filters down start at entry 68.
    make_axis(columns_, parameters + 4, taps_x, bits_x, source_width, width);
    make_axis(rows_, parameters + 4 + (taps_x << bits_x), taps_y, bits_y, source_height, height);
    std::free(parameters);
    // Set last, after everything that can throw, so that a layer with images_ is complete.
    images_ = std::move(images);
}

Rect ScaledLayer::take(const Canvas& source, const Rect& changed) {
    Rect area = changed.intersected({0, 0, source_width_, source_height_}).intersected(source.bounds());
    if (area.empty() || !images_) return {};
    for (int y = area.top(); y < area.bottom(); ++y) {
        const Rgba* in = source.row(y);
        Channels* out = source_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source_width_);
        for (int x = area.left(); x < area.right(); ++x) {
            // Premultiplied before any averaging; otherwise the hidden colour of see-through
            // pixels would bleed into the edges beside them.
            std::uint32_t pixel = premultiplied(in[x]);
            out[x] = Channels{static_cast<float>(pixel & 0xFF), static_cast<float>(pixel >> 8 & 0xFF),
                              static_cast<float>(pixel >> 16 & 0xFF), static_cast<float>(pixel >> 24)};
        }
    }
    // The target pixels whose taps reach the area, on each axis.
    auto reached = [](const Axis& axis, int first, int end) {
        int targets = static_cast<int>(axis.source.size()) / axis.taps;
        // Starts as an empty range that the loop widens, with high exclusive. If four targets take
        // source pixels 0-1, 2-3, 4-5 and 6-7, a change of 3 up to but not including 5 gives low 1
        // and high 3. If no tap reaches the change, low stays above high and the result is an
        // empty Rect.
        int low = targets, high = 0;
        for (int target = 0; target < targets; ++target) {
            const int* taps = axis.source.data() + static_cast<std::size_t>(target) * static_cast<std::size_t>(axis.taps);
            // Taps run in order: the first and the last bound them.
            if (taps[axis.taps - 1] < first || taps[0] >= end) continue;
            low = std::min(low, target);
            high = target + 1;
        }
        return std::pair{low, high};
    };
    auto [left, right] = reached(columns_, area.left(), area.right());
    auto [top, bottom] = reached(rows_, area.top(), area.bottom());
    return left < right && top < bottom ? Rect::from_edges(left, top, right, bottom) : Rect{};
}

void ScaledLayer::rescale(const Rect& area) {
    Rect target = area.intersected(box());
    if (target.empty() || !images_) return;
    // Across first: each source row the area's taps reach, filtered into
    // the target's columns ...
    const int taps_x = columns_.taps, taps_y = rows_.taps;
    // The taps never decrease from one target row to the next, so the first tap of the top row and
    // the last tap of the bottom row bound the source rows needed. With 4 taps and rows 2 to 4,
    // these are entries 8 and 19.
    const int first_row = rows_.source[static_cast<std::size_t>(target.top()) * static_cast<std::size_t>(taps_y)];
    const int last_row = rows_.source[static_cast<std::size_t>(target.bottom()) * static_cast<std::size_t>(taps_y) - 1];
    for (int row = first_row; row <= last_row; ++row) {
        const Channels* in = source_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(source_width_);
        Channels* out = across_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
        // Refreshes only the area's columns. Others in across_ may be out of date, but the pass
        // down reads just the columns and rows filtered here.
        for (int x = target.left(); x < target.right(); ++x) {
            const int* from = columns_.source.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps_x);
            const float* weight = columns_.weight.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(taps_x);
            Channels sum{};
            for (int tap = 0; tap < taps_x; ++tap) sum += in[from[tap]] * weight[tap];
            out[x] = sum;
        }
    }
    // ... then down, into the scaled picture, each channel rounded and kept
    // within 0 to 255.
    for (int y = target.top(); y < target.bottom(); ++y) {
        const int* from = rows_.source.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(taps_y);
        const float* weight = rows_.weight.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(taps_y);
        std::uint32_t* out = scaled_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = target.left(); x < target.right(); ++x) {
            Channels sum{};
            for (int tap = 0; tap < taps_y; ++tap)
                sum += across_[static_cast<std::size_t>(from[tap]) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(x)] *
                       weight[tap];
            std::uint32_t pixel = 0;
            // Adding a half and cutting off rounds to nearest: 127.6 becomes 128. The clamp comes
            // before the cast because converting a negative float to an unsigned integer is
            // undefined. Channel 0, red, lands in the lowest byte.
            for (int channel = 0; channel < 4; ++channel)
                pixel |= static_cast<std::uint32_t>(std::clamp(sum[channel] + 0.5f, 0.0f, 255.0f)) << (8 * channel);
            out[x] = pixel;
        }
    }
}

void ScaledLayer::lay_over(Canvas& target, int x, int y, const Rect& area) {
    // Clips in target coordinates; subtracting x and y below leads back to box pixels. A box at x
    // = -3 is first seen at target column 0, which is box column 3.
    Rect shown = area.intersected(box()).translated(x, y).intersected(target.bounds());
    if (shown.empty() || !images_) return;
    pixman_image_composite32(PIXMAN_OP_OVER, images_->scaled.get(), nullptr, target.pixman(), shown.x - x,
                             shown.y - y, 0, 0, shown.x, shown.y, shown.width, shown.height);
}

// -------------------------------------------------------------- ScaledBlit

void ScaledBlit::draw(const Canvas& source, Canvas& target, int x, int y, int width, int height) {
    // Calls with the same sizes reuse the filter tables, but the whole source is taken and scaled
    // each time.
    layer_.resize(source.width(), source.height(), width, height);
    Rect reached = layer_.take(source, source.bounds());
    layer_.rescale(reached);
    layer_.lay_over(target, x, y, layer_.box());
}

// ------------------------------------------------------------- ScaledGauge

void ScaledGauge::take_changes(GaugeDrawing& drawing, const GaugeDamage& damage) {
    const int width = drawing.width(), height = drawing.height();
    // IncrementalFrame draws the gauge over this see-through background, which has to match the
    // gauge's own size.
    if (nothing_.width() != width || nothing_.height() != height) nothing_.reset(width, height, TRANSPARENT);
    // Filled anew on each call, as it holds a bare pointer to the caller's drawing. The gauge sits
    // at (0, 0) because own_ holds nothing else.
    placed_.assign(1, PlacedGauge{&drawing, 0, 0, nothing_.bounds(), nullptr, &seen_});
    own_frame_.draw(own_, nothing_, placed_);
    layer_.resize(width, height, damage.shown.width, damage.shown.height);
    // Every changed source pixel premultiplied once; the box pixels they
    // reach scaled again once, however many changes reach them.
    if (scaled_damage_.width() != damage.shown.width || scaled_damage_.height() != damage.shown.height)
        scaled_damage_.reset(damage.shown.width, damage.shown.height);
    scaled_damage_.clear();
    // Source areas go in and box areas come out. All changes are taken before the first rescale,
    // because the taps of one box pixel can reach into two changed areas and would otherwise mix
    // new source pixels with old ones.
    own_frame_.damage().for_each([&](const Rect& area) { scaled_damage_.add(layer_.take(own_, area)); });
    scaled_damage_.for_each([&](const Rect& area) {
        layer_.rescale(area);
        damage.add(area);
    });
}
