// The go-around push-button: the unlit face and its lit lettered middle.
// Both carry the same lettering at the same place, so the lit part lines up
// with the face pixel for pixel when drawn at (2, 9).
#include "art.h"
#include "support/canvas.h"
#include "support/pixel_letters.h"

using namespace art;

namespace {

constexpr Rgb face_grey{128, 128, 128};
constexpr Rgb band_grey{84, 84, 84};
constexpr Rgb rim_dark{52, 52, 52};
constexpr Rgb rim_light{168, 168, 168};
constexpr Rgb unlit_ink{36, 36, 36};
constexpr Rgb lit_cream{244, 232, 188};
constexpr Rgb lit_ink{48, 36, 20};

constexpr int lamp_x = 2, lamp_y = 9;
constexpr int lamp_width = 22, lamp_height = 15;

// GO in wider letters over AROUND, one blank row between the lines. AROUND
// in 3 x 5 capitals needs 23 columns to set every letter apart and the lamp
// has 22, so A and R stand without a gap: the A's pointed top still
// separates them, where any other pair would merge into one thick stroke.
const PixelGlyph wide_g{".##.", "#...", "#.##", "#..#", ".##."};
const PixelGlyph wide_o{".##.", "#..#", "#..#", "#..#", ".##."};
constexpr int go_row = 1, around_row = 7;

// Lettering in full ink, its top-left at the lamp's top-left (x, y).
void draw_lettering(Image& image, int x, int y, Rgb ink) {
    draw_pixel_glyph(image, x + 6, y + go_row, wide_g, ink);
    draw_pixel_glyph(image, x + 11, y + go_row, wide_o, ink);
    draw_pixel_text(image, x, y + around_row, "AROUND", PixelFace::small, ink, {0});
}

Image lit_lettering() {
    Image lamp(lamp_width, lamp_height, lit_cream);
    draw_lettering(lamp, 0, 0, lit_ink);
    return lamp;
}

Image unlit_face() {
    Image image(26, 26, black);
    fill_rounded(image, image.bounds(), 4, rim_dark);
    fill_rounded(image, image.bounds().grown(-1), 3, face_grey);
    // Darker bands above and below the lettering, the upper one with a lit
    // edge. The lower one reaches under the lamp's last rows, clear of AROUND
    // by a row; lit, the lamp covers all but its bottom row.
    fill(image, Rect::inclusive(2, 2, 23, 7), band_grey);
    hline(image, 3, 22, 1, rim_light);
    fill(image, Rect::inclusive(2, lamp_y + around_row + 6, 23, 24), band_grey);
    draw_lettering(image, lamp_x, lamp_y, unlit_ink);
    return image;
}

}  // namespace

void draw_goaround_button(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "gauges/goaround-button/bitmaps";
    write_bmp(folder / "167.bmp", unlit_face());
    write_bmp(folder / "168.bmp", lit_lettering());
}
