// The drawing's rules as numbers, needle motion across update passes, the
// hidden-element and see-through rules, text kept to its box and the fonts,
// in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/session.h"
#include "image/canvas.h"
#include "render/draw.h"
#include "render/fonts.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(RenderRules, IconStateIsTheResultTruncatedIntoRange) {
    struct Case {
        double result;
        std::uint32_t states;
        int state;
    } cases[] = {{0.0, 2, 0}, {0.99, 2, 0}, {1.0, 2, 1}, {1.7, 2, 1}, {5.0, 2, 1}, {-0.5, 2, 0},
                 {-3.0, 2, 0}, {1.0, 1, 0}, {2.5, 3, 2},
                 // Beyond 32 bits, and not a number, truncate to 0x80000000: state 0.
                 {NaN, 2, 0}, {1e12, 2, 0}, {-1e12, 2, 0}};
    for (const Case& c : cases) EXPECT_EQ(icon_state(c.result, c.states), c.state) << c.result << " of " << c.states;
}

TEST(RenderRules, SliderMovesByValueTimesScaleInWholePixels) {
    struct Case {
        double value, scale;
        std::optional<int> offset;
    } cases[] = {
        {107, -50.0 / 107, -50},           // the reference marks at 107
        {16383, -60.0 / 16383, -60},       // the lever block at full travel
        {8190, 65.0 / 16383, 32},          // the flap handle at flaps 10 (32.49)
        {6, 106.0 / 7, 91},                // the tank selector at ALL (90.86)
        {1, 0.4, 0},   {1, 0.6, 1},        {-1, 0.6, -1},
        {0, 0, 0},     {NaN, 1, std::nullopt}, {1e300, 1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(slider_offset(c.value, c.scale), c.offset) << c.value << " x " << c.scale;
}

TEST(RenderRules, MovingImageShiftsByItsShareOfTheRange) {
    struct Case {
        double value, min, max;
        int travel, offset;
    } cases[] = {
        {0, 0, 20480, 62, 0},      {10240, 0, 20480, 62, 31}, {20480, 0, 20480, 62, 62},
        {-5, 0, 20480, 62, 0},     {99999, 0, 20480, 62, 62}, {NaN, 0, 20480, 62, 0},
        {16384, 0, 16383, 70, 70},  // retracted flaps, just beyond the range
        {5, 0, 0, 70, 0},           // min = max: the axis does not move
        {-100000, 0, 8388608, 76, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moving_offset(c.value, c.min, c.max, c.travel), c.offset) << c.value << " in " << c.min << ".." << c.max;
}

TEST(RenderRules, NeedleAngleFollowsTheTableAsSeenFromItsPosition) {
    // Four dial points round (100, 100), a full turn clockwise from the top.
    NonlinearityEntry rows[] = {{{100, 0}, 0, 0}, {{200, 100}, 10, 0}, {{100, 200}, 20, 0},
                                {{0, 100}, 30, 0}, {{100, 0}, 40, 0}};
    NeedleElement needle{};
    needle.header.position = {100, 100};
    needle.nonlinearity = rows;
    needle.nonlinearity_count = 5;
    struct Case {
        double value, degrees;
    } cases[] = {{0, -90}, {5, -45}, {10, 0}, {15, 45}, {25, 135}, {35, 225}, {40, 270},
                 {-7, -90}, {55, 270}, {NaN, -90}};
    for (const Case& c : cases) EXPECT_NEAR(needle_target_angle(needle, c.value), c.degrees, 1e-9) << c.value;
}

// One gauge loaded into the test, with its drawing.
struct Loaded {
    explicit Loaded(const std::string& deliverable)
        : module(module_path(deliverable)), session(module, variables), drawing(session, fonts) {
        session.install();
    }
    Module module;
    VariableStore variables;
    Session session;
    FontLibrary fonts;
    GaugeDrawing drawing;
};

double degrees_toward(double x, double y) { return std::atan2(y - 151, x - 151) * 180 / M_PI; }

TEST(RenderNeedleMotion, AtMostMaxDegreesPerTickEachUpdatePass) {
    Loaded egt("egt-dial");
    const int needle = 2;
    const double zero = degrees_toward(36, 115), six_hundred = degrees_toward(225, 59);
    EXPECT_NEAR(*egt.drawing.needle_angle(needle), zero, 1e-9);  // at rest before any pass
    egt.session.variables().write_number(179, 11430);
    egt.session.update_passes(1);
    EXPECT_NEAR(*egt.drawing.needle_angle(needle), zero + 6, 1e-9);
    egt.session.update_passes(3);
    EXPECT_NEAR(*egt.drawing.needle_angle(needle), zero + 24, 1e-9);
    egt.session.update_passes(100);
    EXPECT_NEAR(*egt.drawing.needle_angle(needle), six_hundred, 1e-9);
    // Back down, and settling jumps straight to the target.
    egt.session.variables().write_number(179, 0);
    egt.session.update_passes(1);
    EXPECT_NEAR(*egt.drawing.needle_angle(needle), six_hundred - 6, 1e-9);
    egt.drawing.settle_needles();
    EXPECT_NEAR(*egt.drawing.needle_angle(needle), zero, 1e-9);
    EXPECT_FALSE(egt.drawing.needle_angle(1).has_value());  // the readout is no needle
}

TEST(RenderHidden, AHiddenParentIsLeftOutButItsChildrenFollowTheirOwnFlags) {
    // The dial's readout (element 1) is the needle's parent.
    Loaded egt("egt-dial");
    egt.session.variables().write_number(179, 11430);
    egt.session.update_passes(1);
    egt.drawing.settle_needles();
    Canvas shown(302, 302), hidden(302, 302);
    egt.drawing.draw(shown, 0, 0);
    ElementHeader& readout = *egt.session.elements()[1].record;
    readout.image_flags |= IMAGE_HIDDEN;
    egt.drawing.draw(hidden, 0, 0);
    readout.image_flags &= ~IMAGE_HIDDEN;

    int readout_changes = 0, needle_changes = 0;
    for (int y = 0; y < 302; ++y)
        for (int x = 0; x < 302; ++x) {
            if (shown.at(x, y) == hidden.at(x, y)) continue;
            bool in_readout = x >= 88 && x < 207 && y >= 193 && y < 251;
            (in_readout ? readout_changes : needle_changes)++;
        }
    EXPECT_GT(readout_changes, 100);  // the box and its digits are gone
    EXPECT_EQ(needle_changes, 0);     // the needle is drawn as before
}

// The EGT needle (element 2) is declared with image_flags 0x4003: its
// image's pure black around the needle is see-through. The same needle with
// bit 0x1 clear draws that black, as every element without the bit does.
struct NeedleFlagsRow : table::NamedRow {
    std::uint32_t image_flags;
    bool black_drawn;
};

class RenderNeedleBlack : public testing::TestWithParam<NeedleFlagsRow> {};

TEST_P(RenderNeedleBlack, PureBlackIsSeeThroughOnlyWithBit0x1) {
    Loaded egt("egt-dial");
    egt.session.variables().write_number(179, 11430);
    egt.session.update_passes(1);
    egt.drawing.settle_needles();
    ElementHeader& needle = *egt.session.elements()[2].record;
    const std::uint32_t declared = needle.image_flags;
    ASSERT_EQ(declared, 0x4003u);

    Canvas without_needle(302, 302), with_needle(302, 302);
    needle.image_flags = declared | IMAGE_HIDDEN;
    egt.drawing.draw(without_needle, 0, 0);
    needle.image_flags = GetParam().image_flags;
    egt.drawing.draw(with_needle, 0, 0);
    needle.image_flags = declared;

    // Pixels the needle turned pure, opaque black.
    const Rgba black{0, 0, 0, 255};
    int black_pixels = 0;
    for (int y = 0; y < 302; ++y)
        for (int x = 0; x < 302; ++x)
            if (with_needle.at(x, y) == black && without_needle.at(x, y) != black) ++black_pixels;
    if (GetParam().black_drawn)
        EXPECT_GT(black_pixels, 500);  // most of the 112 x 17 image is black
    else
        EXPECT_EQ(black_pixels, 0);
}

INSTANTIATE_TEST_SUITE_P(
    RenderRules, RenderNeedleBlack,
    testing::Values(NeedleFlagsRow{"as_declared_0x4003", 0x4003, false},
                    NeedleFlagsRow{"without_bit_0x1", 0x4002, true}, NeedleFlagsRow{"no_flags", 0x0, true},
                    NeedleFlagsRow{"bit_0x1_alone", 0x1, false}),
    table::RowName());

TEST(RenderStrings, TextWiderThanItsBoxIsCutAtTheBox) {
    // The EGT readout (element 1): a box of 119 x 58 at (88, 193) fitted to
    // four cells of "Arial", whose W is far wider than its digits.
    Loaded egt("egt-dial");
    egt.session.update_passes(1);
    TextBuffer& text = *egt.session.elements()[1].text;
    ASSERT_EQ(text.size(), 5u);
    ASSERT_GT(egt.fonts.fitted("Arial", 400, 119, 58, 4).advance("WWWW"), 119) << "the ink must overhang the box";

    Canvas blank(302, 302), wide(302, 302);
    std::strcpy(text.text(), "");
    egt.drawing.draw(blank, 0, 0);
    std::strcpy(text.text(), "WWWW");
    egt.drawing.draw(wide, 0, 0);

    int inside = 0;
    for (int y = 0; y < 302; ++y)
        for (int x = 0; x < 302; ++x) {
            if (blank.at(x, y) == wide.at(x, y)) continue;
            bool in_box = x >= 88 && x < 88 + 119 && y >= 193 && y < 193 + 58;
            EXPECT_TRUE(in_box) << "ink at (" << x << ", " << y << "), outside the box";
            if (!in_box) return;
            ++inside;
        }
    EXPECT_GT(inside, 200);
}

TEST(RenderFonts, NamedFacesAndTheirMetricStandIns) {
    std::vector<std::string> warnings;
    FontLibrary fonts([&](const std::string& warning) { warnings.push_back(warning); });
    struct Case {
        const char* face;
        const char* stand_in;
    } cases[] = {{"Courier New", "Liberation Mono"}, {"Arial", "Liberation Sans"}};
    for (const Case& c : cases) {
        const ResolvedFont& font = fonts.resolve(c.face, 400);
        if (font.match == ResolvedFont::Match::exact) {
            EXPECT_EQ(font.family, c.face);  // the face itself is installed
        } else {
            EXPECT_EQ(font.match, ResolvedFont::Match::substitute) << c.face;
            EXPECT_EQ(font.family, c.stand_in);
        }
    }
    EXPECT_TRUE(warnings.empty());
}

TEST(RenderFonts, AnUnknownFaceFallsBackAndSaysSoOnce) {
    std::vector<std::string> warnings;
    FontLibrary fonts([&](const std::string& warning) { warnings.push_back(warning); });
    const ResolvedFont& font = fonts.resolve("No Such Face Anywhere", 400);
    EXPECT_EQ(font.match, ResolvedFont::Match::fallback);
    EXPECT_FALSE(font.file.empty());
    fonts.resolve("No Such Face Anywhere", 400);
    fonts.fitted("No Such Face Anywhere", 400, 40, 20, 4);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"No Such Face Anywhere\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(font.family), std::string::npos) << warnings[0];
}

TEST(RenderFonts, CharCountCellsFillTheBox) {
    FontLibrary fonts([](const std::string&) {});
    struct Case {
        const char* face;
        int width, height;
        std::uint32_t cells;
    } cases[] = {{"Courier New", 34, 13, 3}, {"Courier New", 60, 29, 4}, {"Arial", 119, 58, 4},
                 {"Courier New", 39, 15, 4}, {"Courier New", 200, 13, 3}, {"Courier New", 20, 40, 3}};
    for (const Case& c : cases) {
        SizedFont& font = fonts.fitted(c.face, 400, c.width, c.height, c.cells);
        int cells_width = static_cast<int>(c.cells) * font.glyph('0').advance;
        // Fits both ways, and fills one of them to within a pixel or two.
        EXPECT_LE(cells_width, c.width + 1) << c.face << " " << c.width << "x" << c.height;
        EXPECT_LE(font.line_height(), c.height + 1) << c.face << " " << c.width << "x" << c.height;
        EXPECT_TRUE(cells_width >= c.width - 3 || font.line_height() >= c.height - 1)
            << c.face << " " << c.width << "x" << c.height << ": " << cells_width << " wide, line "
            << font.line_height();
        EXPECT_GT(font.glyph('8').box.height, 0);
    }
}

}  // namespace
