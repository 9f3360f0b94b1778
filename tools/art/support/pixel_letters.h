// Hand-set capitals for lettering only a few pixels tall, where outline
// fonts turn to mush: each glyph is rows of '#' (ink) and '.' (untouched).
// Every stroke is full ink, so the letters keep their contrast at 1:1.
#pragma once

#include <string>
#include <vector>

#include "support/canvas.h"

namespace art {

using PixelGlyph = std::vector<std::string>;

enum class PixelFace {
    small,  // 3 x 5 capitals
    wide,   // 5 x 5 capitals
};

// Throws naming the letter if the face has no glyph for it.
const PixelGlyph& pixel_glyph(PixelFace face, char letter);

// Draws the glyph's ink with its top-left at (x, y).
void draw_pixel_glyph(Image& image, int x, int y, const PixelGlyph& glyph, Rgb ink);

// Letters side by side; gaps[i] blank columns follow letter i (one column
// where `gaps` is shorter). Returns the area the letters take.
Rect draw_pixel_text(Image& image, int x, int y, const std::string& text, PixelFace face, Rgb ink,
                    const std::vector<int>& gaps = {});
int pixel_text_width(const std::string& text, PixelFace face, const std::vector<int>& gaps = {});

}  // namespace art
