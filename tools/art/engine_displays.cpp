// The engine displays' bitmaps: where each one goes, and the pieces that
// the upper display, the lower display and the fuel synoptic share.
#include <cstdint>

#include "art.h"
#include "engine_art.h"

using namespace art;

namespace engine_art {

Rgb bezel_texture(int x, int y) {
    // A fixed integer hash: the same dots on every run and machine.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 7u) < 2u ? bezel_dot : bezel_brown;
}

Image bar_strip(Rgb bar) { return two_tone(15, 126, 61, teal, bar); }

// The 11 x 60 opening the bar shows through.
Image bar_window() { return framed_opening(15, 64, 2, white, near_black); }

namespace {
constexpr Rgb frame_body{96, 88, 76};
constexpr Rgb frame_light{136, 126, 110};
constexpr Rgb frame_shadow{58, 53, 46};
constexpr Rgb recess_dark{24, 22, 20};
}  // namespace

void draw_display_frame(Image& background, Rgb surround) {
    fill(background, Rect::inclusive(0, 89, 289, 369), surround);
    // Outer edge: lit from the top left, corners rounded off.
    const Rect outer = Rect::inclusive(0, 91, 289, 369);
    fill_rounded(background, outer, 10, frame_shadow, smooth);
    fill_rounded(background, {outer.x, outer.y, outer.width - 2, outer.height - 2}, 10, frame_light, smooth);
    fill_rounded(background, outer.grown(-2), 8, frame_body, smooth);
    // The screen sits in a recess: shadow above and left, light below and right.
    fill(background, screen.grown(4), frame_light);
    fill(background, Rect::from_edges(screen.left() - 4, screen.top() - 4, screen.right() + 1, screen.bottom() + 1),
         frame_shadow);
    fill(background, screen.grown(1), recess_dark);
    fill(background, screen, screen_black);
    // A screw in each corner of the frame.
    for (Point centre : {Point{7.5, 98.5}, Point{282.5, 98.5}, Point{7.5, 362.5}, Point{282.5, 362.5}}) {
        fill_circle(background, {centre.x + 0.5, centre.y + 0.5}, 3.5, frame_shadow, smooth);
        fill_circle(background, centre, 3.0, frame_light, smooth);
        thick_line(background, {centre.x - 2.0, centre.y + 1.0}, {centre.x + 2.0, centre.y - 1.0}, 1.0, recess_dark,
                   smooth);
    }
}

Image engine_bezel() {
    Image bezel(290, 370, black);
    // The horizontal strip, rows 70-88, with a brushed grain.
    fill(bezel, Rect::inclusive(0, 70, 289, 88), frame_body);
    for (int y = 72; y <= 86; y += 3) hline(bezel, 0, 289, y, Rgb{104, 96, 83});
    hline(bezel, 0, 289, 70, frame_light);
    hline(bezel, 0, 289, 71, Rgb{116, 107, 93});
    hline(bezel, 0, 289, 87, Rgb{76, 70, 61});
    hline(bezel, 0, 289, 88, frame_shadow);
    draw_display_frame(bezel, black);
    return bezel;
}

}  // namespace engine_art

void draw_engine_displays(const std::filesystem::path& root) {
    using namespace engine_art;
    const auto shared = root / "gauges/shared/bitmaps";
    const auto upper = root / "gauges/upper-eicas/bitmaps";
    const auto lower = root / "gauges/lower-eicas/bitmaps";
    const auto synoptic = root / "gauges/fuel-synoptic/bitmaps";

    // Shared files: 8192/8195 of both engine displays (also 8451 of the upper
    // one), and 4096 of lower-eicas and fuel-synoptic.
    write_bmp(shared / "bar-strip.bmp", bar_strip(white));
    write_bmp(shared / "bar-window.bmp", bar_window());
    write_bmp(shared / "engine-bezel.bmp", engine_bezel());

    write_bmp(upper / "4096.bmp", upper_background());
    write_bmp(upper / "4352.bmp", upper_face());
    write_bmp(upper / "8448.bmp", bar_strip(red));
    write_bmp(upper / "8704.bmp", reference_marks());
    write_bmp(upper / "9984.bmp", gear_indication(false));
    write_bmp(upper / "9987.bmp", gear_indication(true));
    write_bmp(upper / "10240.bmp", flap_bar());
    write_bmp(upper / "10243.bmp", flap_window());
    write_bmp(upper / "10496.bmp", mode_icon());  // also 10499: both mode states look alike

    write_bmp(lower / "4352.bmp", lower_face());
    write_bmp(synoptic / "4352.bmp", synoptic_face());
}
