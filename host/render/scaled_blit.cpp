#include "render/scaled_blit.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/error.h"

namespace {

std::uint32_t premultiplied(Rgba c) {
    auto scale = [&](std::uint8_t channel) { return static_cast<std::uint32_t>((channel * c.a + 127) / 255); };
    return std::uint32_t{c.a} << 24 | scale(c.r) << 16 | scale(c.g) << 8 | scale(c.b);
}

Rgba straight(std::uint32_t argb) {
    std::uint32_t a = argb >> 24;
    if (a == 0) return TRANSPARENT;
    auto channel = [&](int shift) {
        std::uint32_t v = (argb >> shift) & 0xFF;
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return {channel(16), channel(8), channel(0), static_cast<std::uint8_t>(a)};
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

void ScaledBlit::draw(const Canvas& source, Canvas& target, int x, int y, int width, int height) {
    if (source.width() <= 0 || source.height() <= 0 || width <= 0 || height <= 0) return;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, target.width()), y1 = std::min(y + height, target.height());
    if (x0 >= x1 || y0 >= y1) return;

    source_pixels_.resize(static_cast<std::size_t>(source.width()) * source.height());
    for (int row = 0; row < source.height(); ++row) {
        const Rgba* in = source.row(row);
        std::uint32_t* out = source_pixels_.data() + static_cast<std::size_t>(row) * source.width();
        for (int column = 0; column < source.width(); ++column) out[column] = premultiplied(in[column]);
    }
    int clip_width = x1 - x0, clip_height = y1 - y0;
    target_pixels_.resize(static_cast<std::size_t>(clip_width) * clip_height);
    for (int row = 0; row < clip_height; ++row) {
        const Rgba* in = target.row(y0 + row) + x0;
        std::uint32_t* out = target_pixels_.data() + static_cast<std::size_t>(row) * clip_width;
        for (int column = 0; column < clip_width; ++column) out[column] = premultiplied(in[column]);
    }

    Image from(pixman_image_create_bits(PIXMAN_a8r8g8b8, source.width(), source.height(), source_pixels_.data(),
                                        source.width() * 4));
    Image onto(pixman_image_create_bits(PIXMAN_a8r8g8b8, clip_width, clip_height, target_pixels_.data(),
                                        clip_width * 4));
    if (!from || !onto) throw HostError("pixman could not set up a scaled drawing");

    // Source pixels per target pixel, on each axis.
    double step_x = static_cast<double>(source.width()) / width;
    double step_y = static_cast<double>(source.height()) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(step_x), pixman_double_to_fixed(step_y));
    pixman_image_set_transform(from.get(), &transform);
    // Shrinking: each target pixel averages the source pixels its area
    // covers (a box as wide as the step). Enlarging: linear interpolation.
    auto sample = [](double step) { return step > 1.0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE; };
    int parameter_count = 0;
    pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
        &parameter_count, pixman_double_to_fixed(std::max(step_x, 1.0)), pixman_double_to_fixed(std::max(step_y, 1.0)),
        PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, sample(step_x), sample(step_y), 4, 4);
    if (parameters == nullptr) throw HostError("pixman could not make the scaling filter");
    bool filtered = pixman_image_set_filter(from.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, parameter_count);
    std::free(parameters);
    if (!filtered) throw HostError("pixman refused the scaling filter");
    // The gauge's edge pixels carry on beyond its border, so that the edge
    // stays as opaque as the gauge draws it.
    pixman_image_set_repeat(from.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_OVER, from.get(), nullptr, onto.get(), x0 - x, y0 - y, 0, 0, 0, 0, clip_width,
                             clip_height);

    for (int row = 0; row < clip_height; ++row) {
        const std::uint32_t* in = target_pixels_.data() + static_cast<std::size_t>(row) * clip_width;
        Rgba* out = target.row(y0 + row) + x0;
        for (int column = 0; column < clip_width; ++column) out[column] = straight(in[column]);
    }
}
