// The picture the host draws into: straight (not premultiplied) RGBA, one
// pixel per gauge pixel, rows top first. A pixel that nothing opaque covers
// keeps alpha 0.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rect.h"

union pixman_image;

// A pixman image over a canvas's pixels, made on first use and again only
// when the canvas's storage moves. Copies start without one.
class PixmanView {
public:
    PixmanView() = default;
    PixmanView(const PixmanView&) {}
    PixmanView& operator=(const PixmanView&) {
        release();
        return *this;
    }
    ~PixmanView() { release(); }
    pixman_image* over(void* pixels, int width, int height);

private:
    void release();
    pixman_image* image_ = nullptr;
    void* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const Rgba&) const = default;
};
static_assert(sizeof(Rgba) == 4, "rows are written to PNG as they lie in memory");

inline constexpr Rgba TRANSPARENT{0, 0, 0, 0};

// A Windows colour value, 0x00BBGGRR, as an opaque pixel.
constexpr Rgba from_colorref(std::uint32_t colorref) {
    return {static_cast<std::uint8_t>(colorref & 0xFF), static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
            static_cast<std::uint8_t>((colorref >> 16) & 0xFF), 255};
}

// `color` (opaque) laid over `target` with `coverage` 0..255: the usual
// "over" rule, so that a half-covered pixel on a see-through background
// becomes half see-through rather than darkened.
inline void blend_over(Rgba& target, Rgba color, unsigned coverage) {
    if (coverage == 0) return;
    if (coverage >= 255 || target.a == 0) {
        target = {color.r, color.g, color.b, static_cast<std::uint8_t>(coverage >= 255 ? 255 : coverage)};
        return;
    }
    // Alphas in 0..255; out = src + dst * (1 - src).
    unsigned source_alpha = coverage;
    if (target.a == 255) {
        // The same sums as below, over an opaque pixel: a constant divisor.
        unsigned under = 255 * (255 - source_alpha);
        auto channel = [&](std::uint8_t source, std::uint8_t below) {
            return static_cast<std::uint8_t>((source * source_alpha * 255 + below * under + 65025 / 2) / 65025);
        };
        target = {channel(color.r, target.r), channel(color.g, target.g), channel(color.b, target.b), 255};
        return;
    }
    unsigned under = target.a * (255 - source_alpha);  // 0..65025
    unsigned out_alpha255 = source_alpha * 255 + under;  // out alpha * 255
    auto channel = [&](std::uint8_t source, std::uint8_t below) {
        return static_cast<std::uint8_t>((source * source_alpha * 255 + below * under + out_alpha255 / 2) /
                                         out_alpha255);
    };
    target = {channel(color.r, target.r), channel(color.g, target.g), channel(color.b, target.b),
              static_cast<std::uint8_t>((out_alpha255 + 127) / 255)};
}

class Canvas {
public:
    Canvas() = default;
    Canvas(int width, int height, Rgba fill = TRANSPARENT) { reset(width, height, fill); }

    // Keeps the storage when the size does not grow, so that a picture drawn
    // again and again allocates only the first time.
    void reset(int width, int height, Rgba fill = TRANSPARENT) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    }

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    bool contains(int x, int y) const { return bounds().contains(x, y); }
    Rgba& at(int x, int y) { return pixels_[index(x, y)]; }
    const Rgba& at(int x, int y) const { return pixels_[index(x, y)]; }
    // Pixel access is checked in debug builds: a pixel off the canvas is a
    // drawing fault.
    Rgba* row(int y) { return pixels_.data() + row_start(y); }
    const Rgba* row(int y) const { return pixels_.data() + row_start(y); }
    // Every pixel of `area` that lies on the canvas.
    void fill(const Rect& area, Rgba color);
    // The canvas as a pixman image (pixman's a8b8g8r8: the bytes R, G, B, A),
    // for compositing.
    pixman_image* pixman() { return pixman_.over(pixels_.data(), width_, height_); }

private:
    std::size_t row_start(int y) const {
        assert(y >= 0 && y < height_ && "row off the canvas");
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }
    std::size_t index(int x, int y) const {
        assert(x >= 0 && x < width_ && "pixel off the canvas");
        return row_start(y) + static_cast<std::size_t>(x);
    }
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba> pixels_;
    PixmanView pixman_;
};

inline void Canvas::fill(const Rect& area, Rgba color) {
    Rect visible = area.intersected(bounds());
    for (int y = visible.top(); y < visible.bottom(); ++y) {
        Rgba* pixels = row(y);
        for (int x = visible.left(); x < visible.right(); ++x) pixels[x] = color;
    }
}
