// The gauges as `gaugehost render` draws them, checked at the pixels where
// the picture must change: a bar's fill, a needle's tip, a lamp, a knob,
// digits in their boxes, see-through corners.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/picture.h"
#include "support/probe.h"

namespace {

constexpr std::uint8_t TEAL[] = {0, 63, 73};

// ---------------------------------------------------------------- N1 bars

// Engine 1's N1 bar window sits at (37, 163), 15 x 64, with an 11 x 60
// opening two pixels inside its frame.
constexpr int BAR_X = 37 + 7, BAR_TOP = 163 + 2, BAR_ROWS = 60;

int filled_rows(const Picture& picture) {
    int rows = 0;
    for (int y = BAR_TOP; y < BAR_TOP + BAR_ROWS; ++y)
        if (!picture.at(BAR_X, y).same_color(TEAL[0], TEAL[1], TEAL[2])) ++rows;
    return rows;
}

TEST(RenderBars, N1BarFillFollowsN1) {
    // The strip's lit part starts 61 rows down a 126-row strip seen through a
    // 64-row window: 62 rows of travel over 0..20480, so the opening shows 1
    // lit row at 0, 32 at half and all 60 at full.
    struct Case {
        const char* n1;
        int rows;
    } cases[] = {{"0", 1}, {"10240", 32}, {"20480", 60}};
    for (const Case& c : cases) {
        Picture picture = render("upper-eicas", {"--set", "341=15", "--set", std::string("136=") + c.n1, "--update", "1"});
        ASSERT_EQ(picture.width, 290);
        EXPECT_EQ(filled_rows(picture), c.rows) << "N1 " << c.n1;
        // The lit part is the bottom of the opening, unbroken.
        EXPECT_FALSE(picture.at(BAR_X, BAR_TOP + BAR_ROWS - 1).same_color(TEAL[0], TEAL[1], TEAL[2])) << "N1 " << c.n1;
    }
}

TEST(RenderBars, RedAndWhiteBarsSwapWithTheBarChoice) {
    // Reference 107 at TAT 15. Below it the white bar shows; above it, the red.
    const Pixel bottom_below = render("upper-eicas", {"--set", "341=15", "--set", "136=8192", "--update", "1"})
                                   .at(BAR_X, BAR_TOP + BAR_ROWS - 1);
    EXPECT_TRUE(bottom_below.same_color(255, 255, 255)) << bottom_below;

    const Pixel bottom_above = render("upper-eicas", {"--set", "341=15", "--set", "136=8192", "--update", "1",
                                                      "--set", "136=18000", "--update", "1"})
                                   .at(BAR_X, BAR_TOP + BAR_ROWS - 1);
    EXPECT_TRUE(bottom_above.same_color(255, 0, 0)) << bottom_above;

    const Pixel back_below = render("upper-eicas", {"--set", "341=15", "--set", "136=8192", "--update", "1", "--set",
                                                    "136=18000", "--update", "1", "--set", "136=9000", "--update", "1"})
                                 .at(BAR_X, BAR_TOP + BAR_ROWS - 1);
    EXPECT_TRUE(back_below.same_color(255, 255, 255)) << back_below;
}

// -------------------------------------------------------------- EGT needle

constexpr double DIAL_X = 151, DIAL_Y = 151;
// The needle from its hub (6, 8) to its tip (111, 9).
const double NEEDLE_LENGTH = std::hypot(111.0 - 6.0, 9.0 - 8.0);

// The readout below the centre changes with the value too; it is not needle.
bool in_readout(int x, int y) { return x >= 88 && x < 88 + 119 && y >= 193 && y < 193 + 58; }

// The needle pixel farthest from the hub among those where `picture`
// differs from both `others` (which show the needle elsewhere).
std::pair<double, double> needle_tip(const Picture& picture, const Picture& other_a, const Picture& other_b) {
    double best = -1, tip_x = 0, tip_y = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (in_readout(x, y) || picture.at(x, y) == other_a.at(x, y) || picture.at(x, y) == other_b.at(x, y))
                continue;
            double distance = std::hypot(x - DIAL_X, y - DIAL_Y);
            if (distance > best) best = distance, tip_x = x, tip_y = y;
        }
    return {tip_x, tip_y};
}

// Where the tip must be: the needle's length along the line from the
// centre to a dial point of the table.
std::pair<double, double> toward(double angle_degrees) {
    double radians = angle_degrees * M_PI / 180.0;
    return {DIAL_X + NEEDLE_LENGTH * std::cos(radians), DIAL_Y + NEEDLE_LENGTH * std::sin(radians)};
}
double dial_point_angle(double x, double y) { return std::atan2(y - DIAL_Y, x - DIAL_X) * 180.0 / M_PI; }

TEST(RenderNeedle, EgtTipPointsAtTheTablesDialPoint) {
    struct Case {
        const char* value;  // 0, 600 and 1100 degrees
        double point_x, point_y;
    } cases[] = {{"0", 36, 115}, {"11430", 225, 59}, {"20955", 246, 222}};
    std::vector<Picture> pictures;
    for (const Case& c : cases)
        pictures.push_back(render("egt-dial", {"--set", std::string("179=") + c.value, "--update", "1", "--settle"}));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(pictures[i].width, 302);
        auto [x, y] = needle_tip(pictures[i], pictures[(i + 1) % 3], pictures[(i + 2) % 3]);
        auto [expected_x, expected_y] = toward(dial_point_angle(cases[i].point_x, cases[i].point_y));
        EXPECT_LE(std::hypot(x - expected_x, y - expected_y), 3.0)
            << "value " << cases[i].value << ": tip at (" << x << ", " << y << "), expected near (" << expected_x
            << ", " << expected_y << ")";
    }
}

TEST(RenderNeedle, EgtNeedleTurnsAtMostSixDegreesPerUpdate) {
    // From rest at 0 degrees toward 600: one pass turns it 6 degrees, and
    // enough passes bring it all the way.
    Picture one_pass = render("egt-dial", {"--set", "179=11430", "--update", "1"});
    Picture many_passes = render("egt-dial", {"--set", "179=11430", "--update", "40"});
    Picture at_rest = render("egt-dial", {"--set", "179=0", "--update", "1"});
    Picture at_end = render("egt-dial", {"--set", "179=20955", "--update", "1", "--settle"});

    auto [x, y] = needle_tip(one_pass, at_rest, at_end);
    auto [expected_x, expected_y] = toward(dial_point_angle(36, 115) + 6.0);
    EXPECT_LE(std::hypot(x - expected_x, y - expected_y), 3.0)
        << "tip at (" << x << ", " << y << "), expected near (" << expected_x << ", " << expected_y << ")";

    auto [settled_x, settled_y] = needle_tip(many_passes, at_rest, at_end);
    auto [target_x, target_y] = toward(dial_point_angle(225, 59));
    EXPECT_LE(std::hypot(settled_x - target_x, settled_y - target_y), 3.0);
}

// --------------------------------------------------------------- fuel strip

constexpr std::uint8_t GREEN[] = {0, 192, 0};

int green_rows(const Picture& picture, int column_x) {
    int rows = 0;
    for (int y = 20; y < 96; ++y)
        if (picture.at(column_x + 3, y).same_color(GREEN[0], GREEN[1], GREEN[2])) ++rows;
    return rows;
}

TEST(RenderFuelStrip, GreenFillFollowsTheLevel) {
    // The left "A" column (opening at x 13, rows 20-95) reads 293 beside its
    // companion 294; the strip travels 76 rows over 0..8388608.
    struct Case {
        const char* level;
        const char* companion;
        int rows;
    } cases[] = {{"0", "1", 0}, {"4194304", "1", 38}, {"8388608", "1", 76}, {"8388608", "0", 0}};
    for (const Case& c : cases) {
        Picture picture = render("fuel-strip", {"--set", std::string("293=") + c.level, "--set",
                                                std::string("294=") + c.companion, "--update", "1"});
        ASSERT_EQ(picture.width, 93);
        EXPECT_EQ(green_rows(picture, 13), c.rows) << "level " << c.level << ", companion " << c.companion;
        // Green from the bottom up.
        if (c.rows > 0) EXPECT_TRUE(picture.at(16, 95).same_color(GREEN[0], GREEN[1], GREEN[2]));
        // The other columns are empty: their companions read 0.
        EXPECT_EQ(green_rows(picture, 43), 0);
    }
}

TEST(RenderFuelStrip, KnobSitsUnderTheSelectedColumn) {
    // Selector value -> the column whose centre the knob's centre is under.
    struct Case {
        const char* selector;
        int centre_x;
    } cases[] = {{"4", 13 + 3}, {"2", 28 + 3}, {"6", 43 + 3}, {"3", 58 + 3}, {"5", 73 + 3}};
    for (const Case& c : cases) {
        Picture picture = render("fuel-strip", {"--set", std::string("307=") + c.selector, "--update", "1"});
        ASSERT_EQ(picture.width, 93);
        int count = 0, sum_x = 0;
        for (int y = 116; y < 140; ++y)
            for (int x = 0; x < 93; ++x)
                if (picture.at(x, y).same_color(89, 89, 89)) ++count, sum_x += x;
        ASSERT_GT(count, 20) << "no knob for selector " << c.selector;
        EXPECT_NEAR(static_cast<double>(sum_x) / count, c.centre_x, 1.0) << "selector " << c.selector;
    }
    // OFF and ALL put the knob at the strip's two ends.
    auto knob_columns = [](const Picture& picture) {
        int first = 1000, last = -1;
        for (int y = 116; y < 140; ++y)
            for (int x = 0; x < 93; ++x)
                if (picture.at(x, y).same_color(89, 89, 89)) first = std::min(first, x), last = std::max(last, x);
        return std::make_pair(first, last);
    };
    EXPECT_LE(knob_columns(render("fuel-strip", {"--set", "307=0", "--update", "1"})).second, 7);
    EXPECT_GE(knob_columns(render("fuel-strip", {"--set", "307=1", "--update", "1"})).first, 85);
}

// ---------------------------------------------------------- go-around lamp

TEST(RenderGoAround, LampLitAndUnlit) {
    Bitmap face = read_bmp_file(std::filesystem::path(SOURCE_DIR) / "gauges/goaround-button/bitmaps/167.bmp");
    Bitmap lamp = read_bmp_file(std::filesystem::path(SOURCE_DIR) / "gauges/goaround-button/bitmaps/168.bmp");
    Picture lit = render("goaround-button", {"--set", "124=1", "--update", "1"});
    Picture unlit = render("goaround-button", {"--set", "124=0", "--update", "1"});
    ASSERT_EQ(lit.width, 26);
    ASSERT_EQ(unlit.width, 26);
    int differing = 0;
    for (int y = 0; y < lamp.height; ++y)
        for (int x = 0; x < lamp.width; ++x) {
            PaletteColor on = lamp.color_at(x, y), off = face.color_at(x + 2, y + 9);
            // The lamp's pure black is see-through (its flags carry 0x1).
            bool lamp_shows = !(on.red == 0 && on.green == 0 && on.blue == 0);
            PaletteColor lit_expected = lamp_shows ? on : off;
            EXPECT_TRUE(lit.at(x + 2, y + 9).same_color(lit_expected.red, lit_expected.green, lit_expected.blue))
                << "lit at (" << x + 2 << ", " << y + 9 << "): " << lit.at(x + 2, y + 9);
            EXPECT_TRUE(unlit.at(x + 2, y + 9).same_color(off.red, off.green, off.blue))
                << "unlit at (" << x + 2 << ", " << y + 9 << "): " << unlit.at(x + 2, y + 9);
            if (!(lit.at(x + 2, y + 9) == unlit.at(x + 2, y + 9))) ++differing;
        }
    EXPECT_GT(differing, lamp.width * lamp.height / 2);
}

// ------------------------------------------------------------------ digits

struct InkBox {
    int count = 0;
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};

// Pixels within (x, y, width, height) brighter than `threshold` in red.
InkBox ink_in(const Picture& picture, int x0, int y0, int width, int height, int threshold = 128) {
    InkBox ink;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            if (picture.at(x, y).a == 255 && picture.at(x, y).r > threshold) {
                ++ink.count;
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

TEST(RenderDigits, ReadoutDigitsSitCentredInTheirBox) {
    // monoread: "1.50" in the 60 x 29 box at (28, 9) on a see-through face.
    Picture picture = render("monoread", {"--set", "64=30720", "--update", "1"});
    ASSERT_EQ(picture.width, 152);
    ASSERT_EQ(picture.height, 59);
    InkBox ink = ink_in(picture, 28, 9, 60, 29);
    EXPECT_GT(ink.count, 40);
    EXPECT_NEAR((ink.left - 28) - (28 + 59 - ink.right), 0, 2) << "left " << ink.left << ", right " << ink.right;
    EXPECT_GE(ink.top, 9 + 3);
    EXPECT_LE(ink.bottom, 9 + 28 - 3);
    // The box is black and opaque; everything around it is see-through.
    EXPECT_TRUE(picture.at(28, 9).same_color(0, 0, 0));
    for (int y = 0; y < 59; ++y)
        for (int x = 0; x < 152; ++x)
            if (x < 28 || x >= 88 || y < 9 || y >= 38) ASSERT_EQ(picture.at(x, y).a, 0) << x << ", " << y;
}

TEST(RenderDigits, EngineDigitsChangeOnlyInsideTheirBox) {
    // Engine 1's N1 digits: a 34 x 13 box at (30, 145), white on teal.
    Picture half = render("upper-eicas", {"--set", "341=15", "--set", "136=8192", "--update", "1"});
    Picture full = render("upper-eicas", {"--set", "341=15", "--set", "136=16384", "--update", "1"});
    InkBox ink = ink_in(half, 30, 145, 34, 13);
    EXPECT_GT(ink.count, 15);
    EXPECT_NEAR((ink.left - 30) - (30 + 33 - ink.right), 0, 2);
    EXPECT_TRUE(half.at(30, 145).same_color(TEAL[0], TEAL[1], TEAL[2]));
    // "050" against "100": the difference lies in the box and in the bar.
    int inside = 0;
    for (int y = 0; y < 370; ++y)
        for (int x = 0; x < 290; ++x) {
            if (half.at(x, y) == full.at(x, y)) continue;
            bool in_box = x >= 30 && x < 64 && y >= 145 && y < 158;
            bool in_bar = x >= 37 && x < 52 && y >= 163 && y < 227;
            EXPECT_TRUE(in_box || in_bar) << "changed at (" << x << ", " << y << ")";
            inside += in_box;
        }
    EXPECT_GT(inside, 5);
}

// ------------------------------------------------------------- see-through

TEST(RenderSeeThrough, BlackIsSeeThroughOnlyWhereTheFlagsSaySo) {
    struct Case {
        const char* deliverable;
        int x, y;
        int alpha;
    } cases[] = {
        {"egt-dial", 0, 0, 0},          {"egt-dial", 301, 0, 0},          {"egt-dial", 0, 301, 0},
        {"egt-dial", 301, 301, 0},      {"goaround-button", 0, 0, 0},     {"goaround-button", 25, 25, 0},
        {"trim-quadrant", 0, 0, 0},     {"trim-quadrant", 287, 81, 0},
        // The engine displays' bezels carry no 0x1: their black is drawn.
        {"lower-eicas", 0, 0, 255},     {"upper-eicas", 0, 0, 255},
        // The dial's face is near-black, not see-through.
        {"egt-dial", 151, 120, 255},
    };
    for (const Case& c : cases) {
        Picture picture = render(c.deliverable, {"--update", "1"});
        ASSERT_GT(picture.width, c.x) << c.deliverable;
        EXPECT_TRUE(picture.stored_as_rgba) << c.deliverable;
        EXPECT_EQ(picture.at(c.x, c.y).a, c.alpha) << c.deliverable << " at (" << c.x << ", " << c.y << ")";
    }
}

// ------------------------------------------------------------------- panel

TEST(RenderPanel, EachGaugeShowsOnThePanelAsItsOwnPicture) {
    const std::vector<std::string> steps = {"--set", "179=16192", "--set", "293=2720000", "--set", "294=1",
                                            "--set", "307=2", "--set", "329=8190", "--update", "3", "--settle"};
    Picture panel = render_panel(steps);
    ASSERT_GT(panel.width, 0);
    struct Place {
        const char* deliverable;
        int x, y;
    } places[] = {{"egt-dial", 15, 400}, {"fuel-strip", 646, 410}, {"lower-eicas", 320, 12}};
    for (const Place& place : places) {
        Picture alone = render(place.deliverable, steps);
        int compared = 0;
        for (int y = 0; y < alone.height; ++y)
            for (int x = 0; x < alone.width; ++x) {
                if (alone.at(x, y).a != 255) continue;  // the panel shows through there
                ASSERT_EQ(panel.at(place.x + x, place.y + y), alone.at(x, y))
                    << place.deliverable << " at (" << x << ", " << y << ")";
                ++compared;
            }
        EXPECT_GT(compared, alone.width * alone.height / 2) << place.deliverable;
    }
    // One variable, 179, drives both the dial and engine 2's EGT digits on
    // the upper display: the digits differ from those of a cold engine.
    Picture cold = render_panel({"--set", "329=8190", "--update", "3", "--settle"});
    bool changed = false;
    for (int y = 12 + 242; y < 12 + 255; ++y)
        for (int x = 15 + 71; x < 15 + 105; ++x) changed |= !(panel.at(x, y) == cold.at(x, y));
    EXPECT_TRUE(changed);
}

TEST(RenderPanel, AClickReachesTheGaugeUnderIt) {
    // The go-around switch sits at (336, 552) on the panel; its click fires
    // 65861, which the host's bindings turn into variable 124 = 1: the lamp
    // lights.
    Picture before = render_panel({"--update", "1"});
    Picture after = render_panel({"--update", "1", "--click", "349,565", "--update", "1"});
    int lit = 0;
    for (int y = 552 + 9; y < 552 + 24; ++y)
        for (int x = 336 + 2; x < 336 + 24; ++x) lit += !(before.at(x, y) == after.at(x, y));
    EXPECT_GT(lit, 50);
    // Nothing else on the panel changes.
    int elsewhere = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (!(x >= 336 && x < 362 && y >= 552 && y < 578)) elsewhere += !(before.at(x, y) == after.at(x, y));
    EXPECT_EQ(elsewhere, 0);
}

// ---------------------------------------------------------------- bad input

TEST(RenderBadInput, ClearErrorsExitTwoAndWriteNothing) {
    std::filesystem::path output = picture_file("never-written");
    std::string missing_bitmap_module = std::string(TEST_MODULE_DIR) + "/host-missing-bitmap.so";
    struct Case {
        std::vector<std::string> argv;  // after "gaugehost"
        std::string message;            // a part of the one stderr line
    } cases[] = {
        {{"render", module_path("monoread")}, "missing -o FILE.png"},
        {{"render", "-o", output.string()}, "missing MODULE"},
        {{"render", module_path("monoread"), "-o", "/nonexistent-directory/x.png"},
         "cannot write /nonexistent-directory/x.png: No such file or directory"},
        {{"render", module_path("monoread"), "-o", "/dev/full"}, "cannot write /dev/full"},
        {{"render", missing_bitmap_module, "-o", output.string()},
         "element 1 of host-missing-bitmap (icon), bitmap 6: not among the bitmaps of"},
        {{"render", module_path("monoread"), "--kill", "-o", output.string()}, "monoread is not installed"},
        {{"render", module_path("monoread"), "--update", "x", "-o", output.string()}, "argument '--update x'"},
        {{"render", module_path("monoread"), "-o", output.string(), "-o", output.string()}, "the output is already"},
        {{"panel", "--update", "1"}, "missing -o FILE.png"},
        {{"panel", "extra", "-o", output.string()}, "argument 'extra': not a step"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(output);
        std::vector<std::string> argv = {GAUGEHOST};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        CommandResult result = run_command(argv);
        std::string line = result.err;
        EXPECT_EQ(result.exit_code, 2) << line;
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_TRUE(result.out.empty());
        EXPECT_FALSE(std::filesystem::exists(output)) << line;
    }
}

}  // namespace
