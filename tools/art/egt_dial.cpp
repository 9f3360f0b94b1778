// The EGT dial: the metal-framed dial face with its scale, legend and
// readout window, and the needle that the host turns about its hub.
//
// The scale is laid out from the needle's table: each long mark runs
// through the dial point at which the needle points for its temperature,
// and the marks between are spaced by angle between those points.
#include <cmath>
#include <numbers>
#include <string>

#include "art.h"
#include "support/canvas.h"
#include "support/text.h"

using namespace art;

namespace {

constexpr Rgb metal_light{226, 226, 228};
constexpr Rgb metal_dark{160, 160, 164};
constexpr Rgb metal_edge{120, 120, 124};
constexpr Rgb bevel_dark{70, 70, 74};
constexpr Rgb bevel_light{236, 236, 238};
constexpr Rgb face_black = near_black;  // pure black would let the panel show through
constexpr Rgb emblem_brown{122, 74, 38};
constexpr Rgb emblem_edge{84, 50, 24};
constexpr Rgb emblem_red{220, 24, 24};
constexpr Rgb emblem_lettering{196, 160, 120};
constexpr Rgb redline{232, 20, 20};
constexpr Rgb window_grey{150, 150, 150};

constexpr int dial_size = 302;
constexpr Point centre{151.5, 151.5};  // the middle of pixel (151, 151)
constexpr double face_radius = 141;

// The needle table's dial points and the temperatures they stand for.
struct ScalePoint {
    int x, y;
    int celsius;
};
constexpr ScalePoint table_points[] = {{36, 115, 0},   {83, 56, 200},   {150, 34, 400},  {225, 59, 600},
                                       {263, 118, 800}, {263, 188, 1000}, {246, 222, 1100}};

// Clockwise from the top, in radians, as seen from the dial centre.
double bearing(double x, double y) { return std::atan2(x - centre.x, centre.y - y); }
Point on_dial(double angle, double radius) {
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}
double degrees(double d) { return d * std::numbers::pi / 180.0; }
// The bearing of a table point, taken at the middle of its pixel.
double bearing(const ScalePoint& p) { return bearing(p.x + 0.5, p.y + 0.5); }

// The scale angle of a temperature, by angle between the table's points.
double scale_angle(double celsius) {
    for (std::size_t i = 0; i + 1 < std::size(table_points); ++i) {
        const ScalePoint& low = table_points[i];
        const ScalePoint& high = table_points[i + 1];
        if (celsius <= high.celsius) {
            const double t = (celsius - low.celsius) / (high.celsius - low.celsius);
            return bearing(low) + t * (bearing(high) - bearing(low));
        }
    }
    return bearing(table_points[std::size(table_points) - 1]);
}

void radial_mark(Image& image, double angle, double inner, double outer, double width, Rgb colour) {
    thick_line(image, on_dial(angle, inner), on_dial(angle, outer), width, colour, smooth);
}

// The recess ring's shade at a point: dark where it faces the light (upper
// left, in its shadow), light opposite, in eight steps.
Rgb recess_shade(double x, double y) {
    const double facing = std::cos(bearing(x, y) - degrees(-45));  // 1 at the upper left
    const int step = static_cast<int>(std::lround((1 - facing) / 2 * 7));
    return mix(bevel_dark, bevel_light, step, 7);
}

// Light grey metal, brighter towards the top, square with rounded corners
// whose outside stays see-through; the dial sits in a round recess.
void draw_bezel(Image& image) {
    const Rect all = image.bounds();
    fill_rounded(image, all, 24, metal_edge, smooth);
    fill_rounded(image, all.grown(-2), 22, metal_dark);
    fill_rounded(image, Rect::from_edges(2, 2, all.right() - 4, all.bottom() - 4), 22, metal_light);
    // The face of the metal, shaded in bands from the top down: drawn in a
    // marker colour first so that the rounded outline is kept.
    constexpr Rgb marker{1, 2, 3};
    fill_rounded(image, all.grown(-4), 20, marker);
    const int last_row = all.bottom() - 1;
    for (int y = 0; y <= last_row; ++y) {
        const Rgb shade = mix(metal_light, metal_dark, 1 + y * 7 / last_row, 9);
        for (int x = 0; x < all.right(); ++x)
            if (image.at(x, y) == marker) image.set(x, y, shade);
    }
    for (int y = 0; y < all.bottom(); ++y)
        for (int x = 0; x < all.right(); ++x) {
            const double dx = x + 0.5 - centre.x, dy = y + 0.5 - centre.y;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r <= face_radius + 6 && r > face_radius - 1) image.set(x, y, recess_shade(x + 0.5, y + 0.5));
        }
    fill_circle(image, centre, face_radius, face_black, smooth);
}

void draw_emblem(Image& image) {
    const Rect emblem = Rect::inclusive(17, 19, 45, 33);
    fill_rounded(image, emblem, 3, emblem_edge, smooth);
    fill_rounded(image, emblem.grown(-1), 2, emblem_brown);
    fill_circle(image, {25.5, 26.5}, 3.5, emblem_red, smooth);
    hline(image, 31, 41, 24, emblem_lettering);
    hline(image, 31, 39, 28, emblem_lettering);
}

void draw_scale(Image& image) {
    // Short marks every 50 degrees (longer at the hundreds) up to 1000, long
    // ones under the table's points; between 1000 and 1100 only the red mark.
    for (int celsius = 50; celsius < 1050; celsius += 50) {
        if (celsius % 200 == 0) continue;
        radial_mark(image, scale_angle(celsius), celsius % 100 == 0 ? 110 : 114, 126, 2, white);
    }
    for (const ScalePoint& p : table_points) radial_mark(image, bearing(p), 104, 130, 3.2, white);
    radial_mark(image, degrees(113), 102, 131, 4.5, redline);

    const TextStyle numeral{.font = Font::sans_bold, .cap_height = 15, .levels = 4};
    for (const ScalePoint& p : table_points) {
        if (p.celsius % 200 != 0) continue;
        const std::string text = std::to_string(p.celsius / 100);
        const Rect ink = text_ink(text, numeral);
        const Point at = on_dial(bearing(p), text.size() > 1 ? 82 : 86);
        draw_text_at(image, static_cast<int>(std::lround(at.x - ink.width / 2.0)),
                     static_cast<int>(std::lround(at.y - ink.height / 2.0)), text, numeral);
    }
}

void draw_legend(Image& image) {
    draw_text_in(image, Rect::inclusive(100, 96, 202, 124), "EGT",
                 {.font = Font::sans_bold, .cap_height = 26, .levels = 4});
    draw_text_in(image, Rect::inclusive(100, 163, 202, 175), "X100 °C",
                 {.font = Font::sans_bold, .cap_height = 11, .levels = 4});
    // The readout window; the string element fills its inside.
    const Rect window = Rect::inclusive(82, 185, 212, 253);
    frame(image, window, 2, window_grey);
    fill(image, window.grown(-2), face_black);
}

Image dial() {
    Image image(dial_size, dial_size, black);
    draw_bezel(image);
    draw_emblem(image);
    draw_scale(image);
    draw_legend(image);
    return image;
}

constexpr Rgb blade_white = white;
constexpr Rgb blade_edge{190, 192, 196};
constexpr Rgb hub_colour{74, 90, 98};
constexpr Rgb hub_edge{106, 115, 123};
constexpr Rgb hub_dot{65, 65, 82};

// Pointing right along row 8: the blade narrows from 11 rows at x 13 to one
// row at x 111; the hub's dot (x 5-7, rows 7-9) is the pivot.
Image needle() {
    Image image(112, 17, black);
    // A light grey outline whose white core meets it at the tip, so the
    // edging thins out along the blade.
    fill_polygon(image, {{13, 3}, {112, 8}, {112, 9}, {13, 14}}, blade_edge, smooth);
    fill_polygon(image, {{13, 4}, {112, 8}, {112, 9}, {13, 13}}, blade_white, smooth);
    fill_ellipse(image, {7, 8.5}, 6, 5.5, hub_edge);
    fill_ellipse(image, {7, 8.5}, 4.8, 4.4, hub_colour);
    fill(image, Rect::inclusive(5, 7, 7, 9), hub_dot);
    return image;
}

}  // namespace

void draw_egt_dial(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "gauges/egt-dial/bitmaps";
    write_bmp(folder / "4096.bmp", dial());
    write_bmp(folder / "4352.bmp", needle());
}
