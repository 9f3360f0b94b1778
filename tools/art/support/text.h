// Lettering for the art program: FreeType glyphs from fonts that fontconfig
// finds (Liberation Sans, Sans Narrow and Mono, regular and bold, from
// fonts-liberation).
//
// Text is sized by the ink height of its capitals, since that is what a
// face description gives ("rows 9-17"): a style with cap_height 9 draws an
// "H" exactly 9 pixels tall. Small lettering should use levels 1 (hinted,
// one colour, crisp); large lettering may use a few anti-aliasing levels,
// each of which is mixed with the pixel below and adds to the palette.
#pragma once

#include <string>

#include "support/canvas.h"

namespace art {

enum class Font { sans, sans_bold, sans_narrow, sans_narrow_bold, mono, mono_bold };

struct TextStyle {
    Font font = Font::sans;
    int cap_height = 7;  // ink rows of a capital "H"
    Rgb colour = white;
    int levels = 1;      // 1: monochrome; N > 1: N coverage steps
    int spacing = 0;     // extra pixels between letters (may be negative)
};

enum class Align { start, centre, end };

// The ink's area for `text` drawn with its pen at (0, 0) on the baseline
// (y grows downwards, so capitals lie at negative y). Empty for blank text.
Rect text_ink(const std::string& text, const TextStyle& style);

// Draws with the pen at (pen_x, baseline).
void draw_text(Image& image, int pen_x, int baseline, const std::string& text, const TextStyle& style);

// Draws so that the ink starts at column x and the capitals' top row is
// cap_top (a "Q" tail or a "g" hangs below the capitals); returns the ink's area.
Rect draw_text_capline(Image& image, int x, int cap_top, const std::string& text, const TextStyle& style);

// Draws so that the ink's top-left pixel is (x, y); returns the ink's area.
Rect draw_text_at(Image& image, int x, int y, const std::string& text, const TextStyle& style);

// Places the ink inside `area` as aligned (centre: rounded towards the
// top-left when the spare pixels are odd); returns the ink's area. Throws if
// the ink does not fit, naming the text, so a layout mistake is loud.
Rect draw_text_in(Image& image, Rect area, const std::string& text, const TextStyle& style,
                 Align horizontal = Align::centre, Align vertical = Align::centre);

// Draws with the capitals' top row at the area's top and the ink spanning
// its columns exactly: the spare (or missing) columns are shared out between
// the letters. Throws if letters would have to close up by more than one
// pixel each. Returns the ink's area.
Rect draw_text_spanning(Image& image, Rect area, const std::string& text, const TextStyle& style);

// Letters one under another, each centred in the area's width; the first
// letter's ink starts at the area's top row, the last one's ends at its
// bottom row, and the gaps between them are shared out evenly. Returns the
// ink's area. Throws if the letters do not fit.
Rect draw_text_down(Image& image, Rect area, const std::string& text, const TextStyle& style);

}  // namespace art
