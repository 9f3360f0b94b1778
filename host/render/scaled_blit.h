// A gauge's picture laid over the panel at another size, through pixman:
// shrinking averages the source pixels under each panel pixel (no blocks),
// enlarging interpolates between them (smooth edges and needles). The
// gauge's see-through pixels (alpha 0) stay see-through: the picture is laid
// "over" the panel. Drawing at 1:1 never comes here; it is the gauge's own
// drawing, pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "image/canvas.h"

class ScaledBlit {
public:
    // Lays `source` (all of it) over `target` into the box at (x, y) of
    // `width` x `height` target pixels, clipped to the target.
    void draw(const Canvas& source, Canvas& target, int x, int y, int width, int height);

private:
    // Premultiplied ARGB scratch rows, kept between frames.
    std::vector<std::uint32_t> source_pixels_;
    std::vector<std::uint32_t> target_pixels_;
};

// The source pixel under target pixel `offset` (0 .. target_size - 1) of a
// box `target_size` wide showing `source_size` pixels: the one whose area
// holds the target pixel's centre.
int source_pixel_under(int offset, int target_size, int source_size);
