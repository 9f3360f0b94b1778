// upper-eicas: the bezel with its knobs, the display face, and the small
// pictures the display's elements move or switch.
#include <cmath>
#include <numbers>

#include "engine_art.h"

using namespace art;

namespace engine_art {
namespace {

constexpr Rgb knob_shadow{98, 80, 53};
constexpr Rgb knob_skirt{36, 34, 32};
constexpr Rgb knob_knurl{66, 63, 59};
constexpr Rgb knob_cap{54, 52, 49};
constexpr Rgb knob_top{72, 70, 66};
constexpr Rgb strip_edge{104, 86, 58};
constexpr Rgb gap_shadow{34, 28, 20};
constexpr Rgb chrome_dark{92, 92, 96};
constexpr Rgb chrome{168, 168, 172};
constexpr Rgb chrome_light{226, 226, 230};
constexpr Rgb lettering{246, 246, 240};
constexpr Rgb lettering_edge{84, 66, 40};

// A direction on the bezel, in degrees clockwise from straight up.
Point towards(Point centre, double degrees, double distance) {
    double radians = degrees * std::numbers::pi / 180.0;
    return {centre.x + std::sin(radians) * distance, centre.y - std::cos(radians) * distance};
}

// A round knob seen from the front: shadow, knurled skirt, domed cap and a
// white index line pointing at `degrees`.
void knob(Image& image, Point centre, double radius, double degrees) {
    fill_circle(image, {centre.x + 1.5, centre.y + 2.0}, radius, knob_shadow, smooth);
    fill_circle(image, centre, radius, knob_skirt, smooth);
    for (int tick = 0; tick < 24; ++tick)
        thick_line(image, towards(centre, tick * 15.0, radius * 0.76), towards(centre, tick * 15.0, radius - 1.2),
                   1.0, knob_knurl);
    fill_circle(image, centre, radius * 0.68, knob_cap, smooth);
    fill_circle(image, {centre.x - radius * 0.08, centre.y - radius * 0.08}, radius * 0.5, knob_top, smooth);
    thick_line(image, towards(centre, degrees, radius * 0.25), towards(centre, degrees, radius * 0.92), 2.0, white,
               smooth);
}

// A rotary selector: a knob with a bar-shaped grip across it, its white end
// pointing at `degrees`.
void selector(Image& image, Point centre, double radius, double degrees) {
    fill_circle(image, {centre.x + 1.5, centre.y + 2.0}, radius, knob_shadow, smooth);
    fill_circle(image, centre, radius, knob_skirt, smooth);
    fill_circle(image, centre, radius * 0.84, knob_cap, smooth);
    Point tip = towards(centre, degrees, radius * 0.95), tail = towards(centre, degrees + 180.0, radius * 0.95);
    thick_line(image, {tail.x + 1.0, tail.y + 1.2}, {tip.x + 1.0, tip.y + 1.2}, radius * 0.55, knob_skirt, smooth);
    thick_line(image, tail, tip, radius * 0.5, knob_top, smooth);
    thick_line(image, centre, towards(centre, degrees, radius * 0.9), 2.0, white, smooth);
}

// A bat-handle toggle switch on a chrome nut, lever up.
void toggle_switch(Image& image, Point centre) {
    fill_circle(image, {centre.x + 1.5, centre.y + 2.0}, 10.0, knob_shadow, smooth);
    fill_circle(image, centre, 10.0, chrome_dark, smooth);
    fill_circle(image, centre, 8.5, chrome, smooth);
    fill_circle(image, {centre.x - 1.0, centre.y - 1.0}, 6.0, chrome_light, smooth);
    fill_circle(image, centre, 4.5, knob_skirt, smooth);
    Point ball{centre.x, centre.y - 17.0};
    thick_line(image, {centre.x + 1.5, centre.y + 1.0}, {ball.x + 1.5, ball.y + 1.5}, 4.5, knob_shadow, smooth);
    thick_line(image, centre, ball, 4.5, chrome, smooth);
    thick_line(image, {centre.x - 1.0, centre.y}, {ball.x - 1.0, ball.y}, 1.3, chrome_light, smooth);
    fill_circle(image, {ball.x + 1.0, ball.y + 1.5}, 3.8, knob_shadow, smooth);
    fill_circle(image, ball, 3.8, chrome, smooth);
    fill_circle(image, {ball.x - 1.0, ball.y - 1.0}, 1.8, chrome_light, smooth);
}

// Bezel lettering: white, bold, centred on a column, capitals from cap_top,
// with a dark edge below and right so it reads on the speckled brown.
void bezel_label(Image& image, double centre_x, int cap_top, const std::string& text) {
    TextStyle style{Font::sans_bold, 8, lettering, 1, 0};
    const int x = static_cast<int>(std::lround(centre_x - text_ink(text, style).width / 2.0));
    TextStyle edge = style;
    edge.colour = lettering_edge;
    draw_text_capline(image, x + 1, cap_top + 1, text, edge);
    draw_text_capline(image, x, cap_top, text, style);
}

}  // namespace

Image upper_background() {
    Image background(290, 370);
    for (int y = 0; y < 89; ++y)
        for (int x = 0; x < 290; ++x) background.set(x, y, bezel_texture(x, y));
    hline(background, 0, 289, 87, strip_edge);
    hline(background, 0, 289, 88, knob_shadow);

    // BRT: the brightness knob pair; the left one (x 16-50, y 35-72) also
    // switches the reference mode.
    bezel_label(background, 54, 20, "BRT");
    knob(background, {33.5, 54.0}, 17.5, -35.0);
    knob(background, {74.5, 55.0}, 12.5, 25.0);
    // EICAS event-interface-unit selector.
    bezel_label(background, 130, 6, "EICAS");
    bezel_label(background, 130, 22, "EIU");
    bezel_label(background, 113, 35, "L");
    bezel_label(background, 147, 35, "R");
    selector(background, {130.0, 58.0}, 13.0, -40.0);
    // Heading toggle.
    bezel_label(background, 182, 19, "HDG");
    toggle_switch(background, {182.0, 53.0});
    bezel_label(background, 182, 70, "OFF");
    // FMC source selector (knob x 222-262, y 37-77), which opens the FMC window.
    bezel_label(background, 242.5, 20, "FMC");
    bezel_label(background, 216, 30, "L");
    bezel_label(background, 269, 30, "R");
    selector(background, {242.5, 57.5}, 20.5, -40.0);

    // Pure black would be see-through; the gap under the strip is a deep shadow.
    draw_display_frame(background, gap_shadow);
    return background;
}

Image mode_icon() {
    // Placed at (49, 70) over the bezel: the same texture as the bezel there,
    // so the icon is never seen.
    Image icon(11, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) icon.set(x, y, bezel_texture(49 + x, 70 + y));
    return icon;
}

Image upper_face() {
    Image face(face_width, face_height, teal);
    for (int x : {6, 47, 88, 129}) {
        fill(face, {x, 24, 37, 19}, white);   // N1 digits
        fill(face, {x, 123, 37, 16}, white);  // EGT digits
    }
    const TextStyle label = face_label(cyan);
    draw_text_capline(face, 6, 4, "TAT", label);
    draw_text_capline(face, 77, 61, "N1", label);
    draw_text_capline(face, 76, 158, "EGT", label);
    draw_text_capline(face, 8, 217, "TOTAL FUEL LBS", label);
    draw_text_down(face, Rect::inclusive(181, 139, 186, 191), "FLAPS", {Font::sans_narrow, 8, cyan, 1, 0});
    return face;
}

Image reference_marks() {
    Image marks(138, 6, black);
    for (int x : {14, 36, 97, 119}) {
        fill(marks, {x, 0, 6, 2}, red);
        fill(marks, {x, 4, 6, 2}, yellow);
    }
    return marks;
}

Image gear_indication(bool down) {
    const Rgb colour = down ? green : red;
    Image gear(52, 34, teal);
    const Rect word_frame{1, 1, 50, 18};
    frame(gear, word_frame, 2, colour);
    draw_text_in(gear, word_frame.grown(-2), down ? "DOWN" : "UP", {Font::sans_bold, 9, colour, 1, 0});
    draw_text_in(gear, Rect::inclusive(0, 23, 51, 30), "GEAR", face_label(cyan));
    return gear;
}

Image flap_bar() { return two_tone(8, 140, 70, flap_grey, teal); }

Image flap_window() { return framed_opening(8, 70, 1, white, near_black); }

}  // namespace engine_art
