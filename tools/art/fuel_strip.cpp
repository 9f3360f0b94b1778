// The five-column tank gauge: face with openings and scale, the column
// strips and their windows, and the selector knob.
#include <string>

#include "art.h"
#include "support/canvas.h"
#include "support/pixel_letters.h"
#include "support/text.h"

using namespace art;

namespace {

constexpr Rgb bezel_body{70, 70, 70};
constexpr Rgb bezel_light{104, 104, 104};
constexpr Rgb bezel_shadow{42, 42, 42};
constexpr Rgb opening_frame{88, 88, 88};
constexpr Rgb scale_grey{170, 170, 170};
constexpr Rgb level_line{196, 196, 0};
constexpr Rgb strip_grey{40, 40, 40};
constexpr Rgb strip_mark{200, 200, 200};
constexpr Rgb column_green{0, 192, 0};
constexpr Rgb knob_grey{89, 89, 89};
constexpr Rgb knob_frame{24, 24, 24};

constexpr Rect face = Rect::inclusive(5, 7, 87, 108);
constexpr int opening_x[] = {13, 28, 43, 58, 73};
constexpr int opening_width = 7;
constexpr int opening_top = 20, opening_bottom = 95;
constexpr const char* column_labels[] = {"A", "L", "C", "R", "A"};
constexpr int selector_mark_x[] = {1, 16, 31, 46, 61, 76, 91};

Image background() {
    Image image(93, 140, black);
    // Bezel, lit from the top left, its upper corners rounded into the
    // see-through black; it sits square on the selector strip.
    fill_rounded(image, Rect::inclusive(0, 0, 92, 125), 3, bezel_shadow);
    fill_rounded(image, Rect::inclusive(0, 0, 91, 124), 3, bezel_light);
    fill_rounded(image, Rect::inclusive(1, 1, 91, 124), 2, bezel_body);
    hline(image, 1, 92, 115, bezel_shadow);
    frame(image, face.grown(1), 1, bezel_shadow);
    fill(image, face, screen_black);

    draw_text_in(image, Rect{face.x, 9, face.width, 9}, "FUEL", {.font = Font::sans_bold, .cap_height = 9});

    for (int k = 0; k < 5; ++k) {
        const int x = opening_x[k];
        const Rect opening = Rect::inclusive(x, opening_top, x + opening_width - 1, opening_bottom);
        frame(image, opening.grown(1), 1, opening_frame);
        fill(image, opening, screen_black);
        // Scale beside the opening: long marks every 15 rows, short ones every 3.
        for (int y = opening_top; y <= opening_bottom; y += 3) {
            const bool long_mark = (y - opening_top) % 15 == 0;
            hline(image, long_mark ? x - 5 : x - 4, x - 3, y, scale_grey);
        }
        draw_text_in(image, Rect::inclusive(x - 1, 98, x + opening_width, 106), column_labels[k],
                     {.font = Font::sans_bold, .cap_height = 9});
    }
    // Half-full line across every column (the strips cover it inside the openings).
    fill(image, Rect::inclusive(8, 57, 84, 58), level_line);

    // Tank selector strip below the bezel.
    fill(image, Rect::inclusive(0, 116, 92, 139), strip_grey);
    for (int x : selector_mark_x) vline(image, x, 117, 118, strip_mark);
    // OFF and ALL letter above letter at the two ends, rows 121-137.
    for (int i = 0; i < 3; ++i) {
        draw_pixel_glyph(image, 1, 121 + 6 * i, pixel_glyph(PixelFace::wide, "OFF"[i]), strip_mark);
        draw_pixel_glyph(image, 87, 121 + 6 * i, pixel_glyph(PixelFace::wide, "ALL"[i]), strip_mark);
    }
    return image;
}

// Dark above, green below: the window shows the lower half when full.
Image column_strip() { return two_tone(7, 152, 76, screen_black, column_green); }

Image knob() {
    Image image(11, 20, knob_grey);
    frame(image, image.bounds().grown(-1), 1, knob_frame);
    for (int x : {0, 10})
        for (int y : {0, 19}) image.set(x, y, black);
    return image;
}

}  // namespace

void draw_fuel_strip(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "gauges/fuel-strip/bitmaps";
    write_bmp(folder / "4096.bmp", background());
    const Image strip = column_strip();
    const Image window(7, 76, near_black);
    for (int id : {8192, 12288, 16384, 20480, 24576}) {
        write_bmp(folder / (std::to_string(id) + ".bmp"), strip);
        write_bmp(folder / (std::to_string(id + 3) + ".bmp"), window);
    }
    write_bmp(folder / "28672.bmp", knob());
}
