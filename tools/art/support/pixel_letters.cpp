/*
 * Draws short labels from two built-in tables of letter bitmaps. A letter is looked up in its
 * face's table, its '#' cells are set on the image, and the pen moves on by the glyph's width plus
 * a gap. Measuring and drawing share the lookup and the gap rule, so the area returned matches
 * what is drawn.
 */
#include "support/pixel_letters.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace art {
namespace {

const std::map<char, PixelGlyph>& glyphs(PixelFace face) {
    // Built on first use and kept until exit, so references handed out by pixel_glyph stay valid.
    // All rows of a glyph must be equally long, because its width is read from the first row.
    static const std::map<char, PixelGlyph> small{
        {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
        {'B', {"##.", "#.#", "##.", "#.#", "##."}},
        {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
        {'G', {".##", "#..", "#.#", "#.#", ".##"}},
        {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
        {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
        {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
        {'P', {"##.", "#.#", "##.", "#..", "#.."}},
        {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
        {'S', {".##", "#..", ".#.", "..#", "##."}},
        {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    };
    static const std::map<char, PixelGlyph> wide{
        {'A', {"..#..", ".#.#.", "#...#", "#####", "#...#"}},
        {'F', {"#####", "#....", "####.", "#....", "#...."}},
        {'L', {"#....", "#....", "#....", "#....", "#####"}},
        {'O', {".###.", "#...#", "#...#", "#...#", ".###."}},
    };
    return face == PixelFace::small ? small : wide;
}

// A gap may be negative, which pulls the next letter closer.
int gap_after(const std::vector<int>& gaps, std::size_t i) { return i < gaps.size() ? gaps[i] : 1; }

}  // namespace

const PixelGlyph& pixel_glyph(PixelFace face, char letter) {
    const auto& set = glyphs(face);
    auto found = set.find(letter);
    if (found == set.end()) throw std::invalid_argument(std::string("no pixel glyph for '") + letter + "'");
    return found->second;
}

void draw_pixel_glyph(Image& image, int x, int y, const PixelGlyph& glyph, Rgb ink) {
    for (std::size_t row = 0; row < glyph.size(); ++row)
        for (std::size_t column = 0; column < glyph[row].size(); ++column)
            if (glyph[row][column] == '#') image.set(x + static_cast<int>(column), y + static_cast<int>(row), ink);
}

int pixel_text_width(const std::string& text, PixelFace face, const std::vector<int>& gaps) {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        width += static_cast<int>(pixel_glyph(face, text[i]).front().size());
        // No gap is counted after the last letter: two small letters with the default gap take 3 +
        // 1 + 3 = 7 columns.
        if (i + 1 < text.size()) width += gap_after(gaps, i);
    }
    return width;
}

Rect draw_pixel_text(Image& image, int x, int y, const std::string& text, PixelFace face, Rgb ink,
                    const std::vector<int>& gaps) {
    int pen = x, height = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const PixelGlyph& glyph = pixel_glyph(face, text[i]);
        draw_pixel_glyph(image, pen, y, glyph, ink);
        // The gap added after the last letter moves only the pen; the returned width comes from
        // pixel_text_width, which leaves it out.
        pen += static_cast<int>(glyph.front().size()) + gap_after(gaps, i);
        height = std::max(height, static_cast<int>(glyph.size()));
    }
    return {x, y, pixel_text_width(text, face, gaps), height};
}

}  // namespace art
