#include "render/scaled_blit.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/error.h"

namespace {

// A straight pixel as pixman's premultiplied a8b8g8r8 (the bytes R, G, B, A).
std::uint32_t premultiplied(Rgba c) {
    if (c.a == 255) return std::uint32_t{255} << 24 | std::uint32_t{c.b} << 16 | std::uint32_t{c.g} << 8 | c.r;
    if (c.a == 0) return 0;
    auto scale = [&](std::uint8_t channel) { return static_cast<std::uint32_t>((channel * c.a + 127) / 255); };
    return std::uint32_t{c.a} << 24 | scale(c.b) << 16 | scale(c.g) << 8 | scale(c.r);
}

struct ImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageDeleter>;

}  // namespace

int source_pixel_under(int offset, int target_size, int source_size) {
    if (target_size <= 0) return 0;
    auto pixel = static_cast<int>(std::floor((offset + 0.5) * source_size / target_size));
    return std::clamp(pixel, 0, source_size - 1);
}

// ------------------------------------------------------------- ScaledLayer

struct ScaledLayer::Images {
    Image source;  // with the scaling transform and filter
    Image scaled;
    int reach_x = 0, reach_y = 0;  // source pixels a target pixel's filter reaches on each side
};

ScaledLayer::ScaledLayer() = default;
ScaledLayer::~ScaledLayer() = default;

void ScaledLayer::resize(int source_width, int source_height, int width, int height) {
    if (images_ && source_width == source_width_ && source_height == source_height_ && width == width_ &&
        height == height_)
        return;
    images_.reset();
    source_width_ = source_width, source_height_ = source_height, width_ = width, height_ = height;
    if (source_width <= 0 || source_height <= 0 || width <= 0 || height <= 0) return;
    source_.assign(static_cast<std::size_t>(source_width) * static_cast<std::size_t>(source_height), 0);
    scaled_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    auto images = std::make_unique<Images>();
    images->source.reset(
        pixman_image_create_bits(PIXMAN_a8b8g8r8, source_width, source_height, source_.data(), source_width * 4));
    images->scaled.reset(pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, scaled_.data(), width * 4));
    if (!images->source || !images->scaled) throw HostError("pixman could not set up a scaled drawing");
    pixman_image_t* from = images->source.get();

    // Source pixels per target pixel, on each axis.
    double step_x = static_cast<double>(source_width) / width;
    double step_y = static_cast<double>(source_height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(step_x), pixman_double_to_fixed(step_y));
    pixman_image_set_transform(from, &transform);
    // Shrinking: each target pixel averages the source pixels its area
    // covers (a box as wide as the step). Enlarging: linear interpolation.
    auto sample = [](double step) { return step > 1.0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE; };
    int parameter_count = 0;
    pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
        &parameter_count, pixman_double_to_fixed(std::max(step_x, 1.0)), pixman_double_to_fixed(std::max(step_y, 1.0)),
        PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, sample(step_x), sample(step_y), 4, 4);
    if (parameters == nullptr) throw HostError("pixman could not make the scaling filter");
    // The filter's width and height in source pixels lead its parameters.
    images->reach_x = pixman_fixed_to_int(parameters[0]) / 2 + 2;
    images->reach_y = pixman_fixed_to_int(parameters[1]) / 2 + 2;
    bool filtered = pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, parameter_count);
    std::free(parameters);
    if (!filtered) throw HostError("pixman refused the scaling filter");
    // The gauge's edge pixels carry on beyond its border, so that the edge
    // stays as opaque as the gauge draws it.
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    images_ = std::move(images);
}

Rect ScaledLayer::take(const Canvas& source, const Rect& changed) {
    Rect area = changed.intersected({0, 0, source_width_, source_height_}).intersected(source.bounds());
    if (area.empty() || !images_) return {};
    for (int y = area.top(); y < area.bottom(); ++y) {
        const Rgba* in = source.row(y);
        std::uint32_t* out = source_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source_width_);
        for (int x = area.left(); x < area.right(); ++x) out[x] = premultiplied(in[x]);
    }
    // Target pixel t samples about (t + 0.5) * step, as far as the
    // filter's reach on either side.
    auto reached = [](int first, int end, int reach, int source_size, int target_size) {
        double step = static_cast<double>(source_size) / target_size;
        int low = static_cast<int>(std::floor((first - reach) / step)) - 1;
        int high = static_cast<int>(std::ceil((end + reach) / step)) + 1;
        return std::pair{std::max(low, 0), std::min(high, target_size)};
    };
    auto [left, right] = reached(area.left(), area.right(), images_->reach_x, source_width_, width_);
    auto [top, bottom] = reached(area.top(), area.bottom(), images_->reach_y, source_height_, height_);
    return Rect::from_edges(left, top, right, bottom);
}

void ScaledLayer::rescale(const Rect& area) {
    Rect target = area.intersected(box());
    if (target.empty() || !images_) return;
    pixman_image_composite32(PIXMAN_OP_SRC, images_->source.get(), nullptr, images_->scaled.get(), target.x, target.y,
                             0, 0, target.x, target.y, target.width, target.height);
}

void ScaledLayer::lay_over(Canvas& target, int x, int y, const Rect& area) {
    Rect shown = area.intersected(box()).translated(x, y).intersected(target.bounds());
    if (shown.empty() || !images_) return;
    pixman_image_composite32(PIXMAN_OP_OVER, images_->scaled.get(), nullptr, target.pixman(), shown.x - x,
                             shown.y - y, 0, 0, shown.x, shown.y, shown.width, shown.height);
}

// -------------------------------------------------------------- ScaledBlit

void ScaledBlit::draw(const Canvas& source, Canvas& target, int x, int y, int width, int height) {
    layer_.resize(source.width(), source.height(), width, height);
    Rect reached = layer_.take(source, source.bounds());
    layer_.rescale(reached);
    layer_.lay_over(target, x, y, layer_.box());
}

// ------------------------------------------------------------- ScaledGauge

void ScaledGauge::take_changes(GaugeDrawing& drawing, const GaugeDamage& damage) {
    const int width = drawing.width(), height = drawing.height();
    if (nothing_.width() != width || nothing_.height() != height) nothing_.reset(width, height, TRANSPARENT);
    placed_.assign(1, PlacedGauge{&drawing, 0, 0, nothing_.bounds()});
    own_frame_.draw(own_, nothing_, placed_);
    layer_.resize(width, height, damage.shown.width, damage.shown.height);
    // Every changed source pixel premultiplied once; the box pixels they
    // reach scaled again once, however many changes reach them.
    if (scaled_damage_.width() != damage.shown.width || scaled_damage_.height() != damage.shown.height)
        scaled_damage_.reset(damage.shown.width, damage.shown.height);
    scaled_damage_.clear();
    own_frame_.damage().for_each([&](const Rect& area) { scaled_damage_.add(layer_.take(own_, area)); });
    scaled_damage_.for_each([&](const Rect& area) {
        layer_.rescale(area);
        damage.add(area);
    });
}
