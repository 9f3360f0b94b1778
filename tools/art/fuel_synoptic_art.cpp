// fuel-synoptic: the printed tank plan under the figures. The figure boxes
// and labels sit where the string elements expect them; pumps, valves,
// lines, engines and jettison nozzles are drawn around them.
#include "engine_art.h"

using namespace art;

namespace engine_art {
namespace {

constexpr Rgb outline_grey{200, 200, 200};
constexpr Rgb line_grey{128, 140, 140};
constexpr Rgb pump_green{0, 200, 0};
constexpr Rgb valve_dark{16, 30, 30};
constexpr Rgb nozzle_grey{170, 180, 180};

struct Tank {
    const char* label;
    Rect label_ink;  // where the label stands: its columns exactly, its capitals from the top row
    Rect figure;     // solid white: the figure's teal covers it but for a thin outline
};

// Columns and rows as first and last pixel, both included.
constexpr Tank tanks[] = {
    {"CENTER", Rect::inclusive(104, 76, 147, 82), Rect::inclusive(107, 85, 143, 100)},
    {"MAIN 2", Rect::inclusive(54, 129, 91, 136), Rect::inclusive(54, 137, 90, 152)},
    {"MAIN 3", Rect::inclusive(160, 129, 197, 135), Rect::inclusive(160, 137, 196, 152)},
    {"MAIN 1", Rect::inclusive(13, 147, 49, 153), Rect::inclusive(12, 156, 48, 171)},
    {"MAIN 4", Rect::inclusive(200, 148, 238, 154), Rect::inclusive(201, 157, 237, 172)},
    {"RES 2", Rect::inclusive(58, 165, 87, 171), Rect::inclusive(59, 174, 86, 188)},
    {"RES 3", Rect::inclusive(163, 166, 192, 172), Rect::inclusive(164, 174, 191, 188)},
};

// Lines two pixels wide, both ends included: `x` or `y` names the left or
// upper of the two.
void vertical_line(Image& face, int x, int y0, int y1, Rgb colour) {
    fill(face, Rect::inclusive(x, y0, x + 1, y1), colour);
}
void horizontal_line(Image& face, int x0, int x1, int y, Rgb colour) {
    fill(face, Rect::inclusive(x0, y, x1, y + 1), colour);
}

// A boost pump: a 9 x 9 green square with two white bars across it.
void pump(Image& face, int x, int y) {
    fill(face, {x, y, 9, 9}, pump_green);
    hline(face, x + 2, x + 6, y + 3, white);
    hline(face, x + 2, x + 6, y + 5, white);
}

// A valve: a dark 9 x 9 square, rimmed in the colour of its line, with a
// bar along the line when open and across it when closed.
void valve(Image& face, int x, int y, Rgb rim, bool open, bool vertical_flow = true) {
    fill(face, {x, y, 9, 9}, valve_dark);
    frame(face, {x, y, 9, 9}, 1, rim);
    if (open == vertical_flow)
        vline(face, x + 4, y + 2, y + 6, rim);
    else
        hline(face, x + 2, x + 6, y + 4, rim);
}

// An engine: a nacelle outline with its number, intake at the top.
void engine(Image& face, int centre_x, const char* number) {
    const Rect nacelle = Rect::inclusive(centre_x - 7, 24, centre_x + 7, 45);
    fill_rounded(face, nacelle, 3, outline_grey, smooth);
    fill_rounded(face, nacelle.grown(-1), 2, valve_dark, smooth);
    hline(face, nacelle.left() + 2, nacelle.right() - 3, nacelle.top() + 3, outline_grey);
    const Rect number_area =
        Rect::from_edges(nacelle.left() + 1, nacelle.top() + 5, nacelle.right() - 1, nacelle.bottom() - 2);
    draw_text_in(face, number_area, number, {Font::sans_bold, 8, white, 1, 0});
}

// A jettison nozzle: a funnel narrowing downwards, with "JETT" beneath.
void jettison_nozzle(Image& face, int centre_x) {
    const double cx = centre_x + 1.0;  // the middle of a two-pixel line
    fill_polygon(face, {{cx - 6, 201}, {cx + 6, 201}, {cx + 2, 208}, {cx - 2, 208}}, nozzle_grey, smooth);
    for (int dx : {-4, 0, 4}) thick_line(face, {cx + dx * 0.5, 210}, {cx + dx, 213}, 1.0, nozzle_grey, smooth);
    TextStyle style = face_label(cyan, 7);
    const Rect ink = text_ink("JETT", style);
    draw_text_capline(face, centre_x + 1 - ink.width / 2, 217, "JETT", style);
}

}  // namespace

Image synoptic_face() {
    Image face(face_width, face_height, synoptic_teal);

    // Title; the total's figure stands to its right.
    draw_text_spanning(face, Rect::inclusive(2, 5, 68, 11), "TOTAL FUEL", face_label(cyan, 7));
    draw_text_spanning(face, Rect::inclusive(10, 16, 60, 21), "KGS x 1000", face_label(white, 6));

    // Engines 1-4 and their feed: engine valve, crossfeed manifold, then
    // down to each main tank's two pumps.
    constexpr int feed_x[] = {29, 71, 177, 218};
    constexpr int pump_row[] = {131, 113, 113, 132};
    const char* numbers[] = {"1", "2", "3", "4"};
    horizontal_line(face, feed_x[0], feed_x[3] + 1, 60, white);
    for (int n = 0; n < 4; ++n) {
        const int x = feed_x[n], y = pump_row[n];
        engine(face, x + 1, numbers[n]);
        vertical_line(face, x, 46, y + 4, white);
        valve(face, x - 3, 49, white, true);
        horizontal_line(face, x - 9, x + 10, y + 3, white);
        pump(face, x - 12, y);
        pump(face, x + 5, y);
    }

    // Centre tank pumps feed the manifold from either side of the box.
    for (int x : {99, 149}) vertical_line(face, x, 62, 88, white);
    pump(face, 96, 88);
    pump(face, 146, 88);

    // Stabiliser tank: pump and transfer valve below the centre tank, idle.
    vertical_line(face, 123, 101, 165, line_grey);
    valve(face, 120, 130, line_grey, false);
    pump(face, 120, 166);
    draw_text_spanning(face, Rect::inclusive(111, 177, 138, 183), "STAB", face_label(cyan, 7));

    // Reserve transfer valves between each reserve and its main tank, closed.
    for (int x : {71, 177}) {
        vertical_line(face, x, 153, 164, line_grey);
        valve(face, x - 3, 155, line_grey, false);
    }

    // Jettison lines from the outer main tanks to the nozzles, valves closed.
    for (int x : {feed_x[0], feed_x[3]}) {
        int tank_bottom = x < 121 ? 172 : 173;
        vertical_line(face, x, tank_bottom, 200, line_grey);
        valve(face, x - 3, 184, line_grey, false);
        jettison_nozzle(face, x);
    }

    // The tanks last: labels and figure boxes over everything.
    for (const Tank& tank : tanks) {
        fill(face, tank.figure, white);
        draw_text_spanning(face, tank.label_ink, tank.label, face_label(cyan, 7));
    }
    return face;
}

}  // namespace engine_art
