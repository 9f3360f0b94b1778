// The go-around push-button: the unlit face and its lit lettered middle.
// Both carry the same lettering panel, so the lit part lines up with the
// face pixel for pixel when drawn at (2, 9).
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

// GO in wider letters over AROUND. AROUND needs one column more than the
// panel's 22, so R and O go without a gap, and the O's left side is drawn
// in half ink to keep the two apart.
const PixelGlyph wide_g{".##.", "#...", "#.##", "#..#", ".##."};
const PixelGlyph wide_o{".##.", "#..#", "#..#", "#..#", ".##."};
const PixelGlyph o_against_r{".#.", "+.#", "+.#", "+.#", ".#."};

Image lettering(Rgb back, Rgb ink) {
    Image panel(lamp_width, lamp_height, back);
    draw_pixel_glyph(panel, 6, 2, wide_g, ink);
    draw_pixel_glyph(panel, 11, 2, wide_o, ink);
    draw_pixel_text(panel, 0, 9, "AR", PixelFace::small, ink);
    draw_pixel_glyph(panel, 7, 9, o_against_r, ink);
    draw_pixel_text(panel, 11, 9, "UND", PixelFace::small, ink);
    return panel;
}

Image unlit_face() {
    Image image(26, 26, black);
    fill_rounded(image, image.bounds(), 4, rim_dark);
    fill_rounded(image, image.bounds().inset(1), 3, face_grey);
    // Darker bands above and below the lettering, the upper one with a lit edge.
    fill(image, {2, 2, 23, 7}, band_grey);
    hline(image, 3, 22, 1, rim_light);
    fill(image, {2, 24, 23, 24}, band_grey);
    blit(image, lettering(face_grey, unlit_ink), lamp_x, lamp_y);
    return image;
}

}  // namespace

void draw_goaround_button(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "gauges/goaround-button/bitmaps";
    write_bmp(folder / "167.bmp", unlit_face());
    write_bmp(folder / "168.bmp", lettering(lit_cream, lit_ink));
}
