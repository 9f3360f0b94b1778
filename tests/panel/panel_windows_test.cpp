// A panel of several windows on one set of variables, in-process: the upper
// display's knob opens and closes the window of ident 300; a gauge placed
// twice is one gauge in both places; gauges beyond a window's edge are
// clipped; an outline's label stays readable in a small box.
#include <gtest/gtest.h>

#include <bit>

#include "panel/panel_config.h"
#include "panel/panel_layout.h"
#include "panel/panel.h"

namespace {

// The layout of panel.cfg text (every window), its gauges from the build's
// modules. Nothing in these files needs a bitmap.
PanelLayout layout_of(const std::string& text) {
    return panel_layout_from_config(parse_panel_config(text, "panel.cfg"), "panel.cfg", WindowChoice{{}, true},
                                    MODULE_DIR);
}

// The main window with the upper display, and a closed window of ident 300
// with the single readout: the display's knob (its rectangle at 226, 19,
// 55 x 55) toggles window 300.
const char* const TWO_WINDOWS =
    "[Window Titles]\nWindow00=Engines\nWindow01=Readout\n"
    "[Window00]\nsize_mm=320,400\ngauge00=upper-eicas, 15, 15\n"
    "[Window01]\nsize_mm=180,80\nbackground_color=20,20,60\nvisible=0\nident=300\ngauge00=monoread, 14, 10\n";
constexpr int KNOB_X = 15 + 226 + 27, KNOB_Y = 15 + 19 + 27;

int pixels_of(const Canvas& canvas, Rgba color) {
    int count = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) count += canvas.at(x, y) == color;
    return count;
}

bool same_pixels(const Canvas& a, const Rect& in_a, const Canvas& b, const Rect& in_b) {
    for (int y = 0; y < in_a.height; ++y)
        for (int x = 0; x < in_a.width; ++x)
            if (!(a.at(in_a.x + x, in_a.y + y) == b.at(in_b.x + x, in_b.y + y))) return false;
    return true;
}

TEST(PanelWindows, TheKnobOpensAndClosesTheWindowOfIdent300) {
    FontLibrary fonts;
    Panel panel(layout_of(TWO_WINDOWS), fonts, true);
    ASSERT_EQ(panel.panel_windows().size(), 2u);
    const MountedWindow& readout = panel.panel_windows()[1];
    EXPECT_EQ(readout.number, 1);
    EXPECT_EQ(readout.ident, 300u);
    EXPECT_EQ(readout.title, "Readout");
    EXPECT_EQ(readout.width, 180);
    EXPECT_EQ(readout.height, 80);
    EXPECT_FALSE(readout.open) << "visible=0 starts it closed";
    EXPECT_TRUE(panel.panel_windows()[0].open);
    EXPECT_EQ(panel.gauges()[1].window, 1u);

    panel.click(0, KNOB_X, KNOB_Y);
    EXPECT_TRUE(panel.panel_windows()[1].open);
    ASSERT_FALSE(panel.log().empty());
    EXPECT_EQ(panel.log().back().kind, PanelLogEntry::Kind::window);
    EXPECT_EQ(panel.log().back().id, 300u);
    EXPECT_TRUE(panel.log().back().open);
    EXPECT_TRUE(panel.windows().at(300).open);

    panel.run(Click{KNOB_X, KNOB_Y});  // a scenario's click: the first window
    EXPECT_FALSE(panel.panel_windows()[1].open);
    EXPECT_FALSE(panel.log().back().open);
    EXPECT_EQ(panel.windows().at(300).toggles, 2);

    panel.set_window_open(1, true);  // as the window menu does
    EXPECT_TRUE(panel.panel_windows()[1].open);
    EXPECT_TRUE(panel.windows().at(300).open);
}

TEST(PanelWindows, TheWindowsShareOneSetOfVariables) {
    FontLibrary fonts;
    Panel panel(layout_of(TWO_WINDOWS), fonts, true);
    Canvas before, after;
    panel.run(UpdatePasses{1});
    panel.draw(before, 1);
    EXPECT_EQ(before.width(), 180);
    EXPECT_GT(pixels_of(before, Rgba{20, 20, 60, 255}), 180 * 80 / 2) << "background_color paints it";
    panel.variables().write_number(64, 30720);  // the readout's 1.50
    panel.run(UpdatePasses{1});
    panel.draw(after, 1);
    const Rect box = panel.gauges()[1].box;
    EXPECT_EQ(box, (Rect{14, 10, 152, 59}));
    EXPECT_FALSE(same_pixels(before, box, after, box)) << "the readout in window 1 shows variable 64";
    EXPECT_GT(pixels_of(after, Rgba{255, 255, 255, 255}), 50);
}

TEST(PanelWindows, AGaugePlacedTwiceIsOneGaugeInBothPlaces) {
    FontLibrary fonts;
    Panel panel(layout_of("[Window00]\nsize_mm=200,110\ngauge00=goaround-button, 10, 10\n"
                          "gauge01=GOAROUND-BUTTON!747toga, 100, 50, 52\n"),
                fonts, true);
    const MountedGauge& first = panel.gauges()[0];
    const MountedGauge& second = panel.gauges()[1];
    ASSERT_TRUE(first.loaded());
    ASSERT_TRUE(second.loaded()) << second.failure;
    EXPECT_EQ(first.session, second.session);
    EXPECT_EQ(second.owner, 0u);
    EXPECT_EQ(second.box, (Rect{100, 50, 52, 52}));
    Canvas dark;
    panel.run(UpdatePasses{2});
    panel.draw(dark);
    // A click on the second place (scaled twice) reaches the one gauge.
    panel.click(0, 100 + 26, 50 + 26);
    ASSERT_FALSE(panel.log().empty());
    EXPECT_EQ(panel.log().back().kind, PanelLogEntry::Kind::event);
    EXPECT_EQ(panel.log().back().id, 65861u);
    EXPECT_EQ(panel.log().back().gauge, 0);
    EXPECT_EQ(panel.variables().number(124), 1);
    // Both places show the lit lamp, the first one pixel for pixel as the
    // gauge draws itself.
    Canvas lit;
    panel.run(UpdatePasses{2});
    panel.draw(lit);
    EXPECT_FALSE(same_pixels(dark, first.box, lit, first.box));
    EXPECT_FALSE(same_pixels(dark, second.box, lit, second.box));
    Canvas own(first.native_width, first.native_height, WINDOW_PAINT);
    first.drawing->draw(own, 0, 0);
    EXPECT_TRUE(same_pixels(lit, first.box, own, Rect{0, 0, 26, 26}));
}

TEST(PanelWindows, GaugesBeyondTheEdgeAreClipped) {
    FontLibrary fonts;
    Panel panel(layout_of("[Window00]\nsize_mm=100,40\ngauge00=monoread, -20, 5\ngauge01=goaround-button, 95, -10\n"
                          "gauge02=egt-dial, 500, 500\n"),
                fonts, true);
    EXPECT_EQ(panel.width(), 100);
    EXPECT_EQ(panel.height(), 40);
    panel.variables().write_number(64, 30720);
    panel.run(UpdatePasses{1});
    Canvas drawn, incremental;
    panel.draw(drawn);
    panel.draw_changes(incremental);
    const MountedGauge& readout = panel.gauges()[0];
    Canvas own(readout.native_width, readout.native_height, WINDOW_PAINT);
    readout.drawing->draw(own, 0, 0);
    // What lies inside the window is the readout's right part, pixel for
    // pixel; the rest is cut off.
    EXPECT_TRUE(same_pixels(drawn, Rect{0, 5, 95, 35}, own, Rect{20, 0, 95, 35}));
    EXPECT_TRUE(same_pixels(drawn, drawn.bounds(), incremental, incremental.bounds()));
    // A click at the window's left edge lands on the readout's pixel 20.
    std::optional<GaugeHit> hit = panel.gauge_at(0, 10);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->gauge, 0);
    EXPECT_EQ(hit->x, 20);
    EXPECT_FALSE(panel.gauge_at(100, 35).has_value()) << "beyond the window nothing is hit";
}

// An outline's label in boxes of several sizes: at least the least size,
// cut rather than shrunk.
struct OutlineBox {
    const char* name;
    int width, height;  // panel units, here pixels
};

class OutlineLabel : public testing::TestWithParam<OutlineBox> {};

TEST_P(OutlineLabel, IsReadableAtAnySize) {
    const OutlineBox& row = GetParam();
    FontLibrary fonts;
    std::string text = "[Window00]\nsize_mm=400,100\ngauge00=Avionics/Radios!COM1, 10, 10, " +
                       std::to_string(row.width) + ", " + std::to_string(row.height) + "\n";
    Panel panel(layout_of(text), fonts, true, [](const std::string&) {});
    ASSERT_FALSE(panel.gauges()[0].loaded());
    Canvas canvas;
    panel.draw(canvas);
    // The label's ink: outline-coloured pixels strictly inside the box's
    // left and right edges and below its top edge.
    int top = 1000, bottom = -1, right = -1;
    for (int y = 11; y < canvas.height(); ++y)
        for (int x = 11; x < 10 + row.width - 1; ++x) {
            Rgba c = canvas.at(x, y);
            if (y == 10 + row.height - 1) continue;  // the bottom edge
            if (c.r > 120 && c.b < 70) {  // towards the outline's colour from the grey paint
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(bottom, 0) << "no label drawn";
    // At least an 11-pixel Arial, whose capitals stand 7 to 8 pixels high,
    // the box's bottom edge not counted (a label fitted into such a box
    // used to shrink to fit, down to a hairline).
    EXPECT_GE(bottom - top + 1, 6) << "the label's letters are too small to read";
    EXPECT_LT(right, 10 + row.width - 1);
}

const OutlineBox outline_boxes[] = {
    {"Large", 300, 80},
    {"Narrow", 40, 60},
    {"Low", 200, 10},
    {"Small", 24, 12},
};

INSTANTIATE_TEST_SUITE_P(Boxes, OutlineLabel, testing::ValuesIn(outline_boxes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
