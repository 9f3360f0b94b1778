// The bitmaps of the go-around switch, the tank column gauge, the quadrant
// and the EGT dial, as their gauges rely on them: sizes and format, the
// stated colours at the stated places, the see-through black only where it
// belongs, and pictures that line up with element positions and the
// needle's dial points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/bitmap_checks.h"
#include "support/bmp_file.h"
#include "support/element_places.h"
#include "support/probe.h"

namespace {

namespace fs = std::filesystem;

// The plain mean of the channels, rounded down, with no weighting by how bright a colour looks.
// Pure {0, 192, 0} gives 64, and lit_cream gives 664 / 3 = 221.
int brightness(PaletteColor c) { return (c.red + c.green + c.blue) / 3; }
// All three pairs are compared. {100, 110, 120} differs by just 10 between neighbours but by 20
// from end to end, and is refused. Black and white count as grey too, so callers add a brightness
// limit.
bool is_grey(PaletteColor c, int tolerance = 12) {
    return std::abs(c.red - c.green) <= tolerance && std::abs(c.green - c.blue) <= tolerance &&
           std::abs(c.red - c.blue) <= tolerance;
}
// Anything drawn on the see-through black.
bool not_black(PaletteColor c) { return c != black; }

// ---------------------------------------------------------------------------

constexpr BitmapSize small_gauge_bitmaps[] = {
    {"gauges/goaround-button/bitmaps/167.bmp", 26, 26},  {"gauges/goaround-button/bitmaps/168.bmp", 22, 15},
    {"gauges/fuel-strip/bitmaps/4096.bmp", 93, 140},     {"gauges/fuel-strip/bitmaps/8192.bmp", 7, 152},
    {"gauges/fuel-strip/bitmaps/8195.bmp", 7, 76},       {"gauges/fuel-strip/bitmaps/12288.bmp", 7, 152},
    {"gauges/fuel-strip/bitmaps/12291.bmp", 7, 76},      {"gauges/fuel-strip/bitmaps/16384.bmp", 7, 152},
    {"gauges/fuel-strip/bitmaps/16387.bmp", 7, 76},      {"gauges/fuel-strip/bitmaps/20480.bmp", 7, 152},
    {"gauges/fuel-strip/bitmaps/20483.bmp", 7, 76},      {"gauges/fuel-strip/bitmaps/24576.bmp", 7, 152},
    {"gauges/fuel-strip/bitmaps/24579.bmp", 7, 76},      {"gauges/fuel-strip/bitmaps/28672.bmp", 11, 20},
    {"gauges/trim-quadrant/bitmaps/4096.bmp", 288, 82},  {"gauges/trim-quadrant/bitmaps/4608.bmp", 169, 103},
    {"gauges/trim-quadrant/bitmaps/5632.bmp", 37, 38},   {"gauges/trim-quadrant/bitmaps/5888.bmp", 26, 42},
    {"gauges/trim-quadrant/bitmaps/6144.bmp", 29, 18},   {"gauges/trim-quadrant/bitmaps/6400.bmp", 13, 5},
    {"gauges/trim-quadrant/bitmaps/6403.bmp", 13, 5},    {"gauges/egt-dial/bitmaps/4096.bmp", 302, 302},
    {"gauges/egt-dial/bitmaps/4352.bmp", 112, 17},
};

TEST(SmallGaugeArtFiles, AreEightBitPaletteBitmapsOfTheStatedSize) {
    for (const BitmapSize& expected : small_gauge_bitmaps) expect_eight_bit_bitmap_file(expected);
}

// --- goaround-button ---------------------------------------------------------

constexpr PaletteColor lit_cream{244, 232, 188};

TEST(GoAroundArt, FaceIsRoundedWithSeeThroughCornersOnly) {
    const Bitmap face = load("gauges/goaround-button/bitmaps/167.bmp");
    // All three outermost pixels are tested at the top-left and bottom-right corners, and the tip
    // alone at the other two.
    for (auto [x, y] : {std::pair{0, 0}, {25, 0}, {0, 25}, {25, 25}, {1, 0}, {0, 1}, {24, 25}, {25, 24}})
        EXPECT_EQ(face.color_at(x, y), black) << "corner pixel (" << x << ", " << y << ")";
    // Away from the four rounded corners nothing may be see-through.
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x) {
            // Folds the picture so that one rule serves four corners: each coordinate becomes the
            // distance to the nearer edge. Pixel (24, 1) folds to 1 + 1 = 2 and is skipped, while
            // (23, 1) folds to 3 and is tested. Six pixels are left out at each corner.
            const int corner_x = std::min(x, 25 - x), corner_y = std::min(y, 25 - y);
            if (corner_x + corner_y < 3) continue;
            EXPECT_NE(face.color_at(x, y), black) << "(" << x << ", " << y << ") is see-through";
        }
}

// Where the gauge draws the lit lettering (bitmap 168) over the face.
Place lamp() {
    // The place is looked up at the first call and kept, since the tests ask for it again for
    // every pixel they compare.
    static const Place place = installed_place_of_bitmap("goaround-button", 168);
    return place;
}

// Lettering ink stands out from its ground: at most half as bright. A stroke
// mixed halfway towards the ground (to keep two letters apart, or to step a
// diagonal) reads as a gap at 1:1.
bool is_ink_on(PaletteColor c, PaletteColor ground) { return 2 * brightness(c) <= brightness(ground); }

// The columns of `area` holding ink, as runs of adjacent columns.
std::vector<Rect> ink_column_runs(const Bitmap& b, Rect area, PaletteColor ground) {
    // Here ink is whatever differs from the ground, with no brightness limit. The runs come out
    // from left to right, and each rectangle covers just the rows its ink reaches.
    std::vector<Rect> runs;
    for (int x = area.left(); x < area.right(); ++x) {
        // Looks at a strip one column wide; the result tells whether the column has ink and
        // between which rows.
        auto column = ink_box(b, {x, area.y, 1, area.height}, [&](PaletteColor c) { return c != ground; });
        if (!column) continue;
        // right() is one past a run's last column, so equality means the columns touch. A run over
        // columns 3-5 has right() 6: ink in column 6 extends it, ink in column 7 starts a new one.
        if (!runs.empty() && runs.back().right() == x)
            runs.back() = runs.back().united(*column);
        else
            runs.push_back(*column);
    }
    // Joining the column boxes makes a run's height that of the whole letter, which the caller
    // checks.
    return runs;
}

TEST(GoAroundArt, FaceIsMidGreyWithDarkerBandsAboveAndBelowTheLettering) {
    const Bitmap face = load("gauges/goaround-button/bitmaps/167.bmp");
    // The lamp's top-left pixel must be bare ground for this to work as the reference; the
    // lined-up lettering test fails if it is ink.
    const PaletteColor middle = face.color_at(lamp().x, lamp().y);  // the lettered part's ground
    EXPECT_TRUE(is_grey(middle)) << middle;
    EXPECT_GT(brightness(middle), 90);
    EXPECT_LT(brightness(middle), 170);
    // Down the middle column: a band of at least three darker, unlettered
    // rows at the top and at the bottom, inside the rim.
    auto band_rows = [&](int from, int step) {
        // Counts rows from a starting row inwards until one is as bright as the ground or dark
        // enough to be ink. With a ground of 130, rows from 66 to 129 count; 65 ends the band,
        // because twice 65 is no more than 130.
        int rows = 0;
        // The limits keep the walk inside the outermost rows 0 and 25 if the band never ends.
        for (int y = from; y >= 1 && y <= 24; y += step) {
            const PaletteColor c = face.color_at(12, y);
            if (brightness(c) >= brightness(middle)) break;
            if (is_ink_on(c, middle)) break;
            ++rows;
        }
        return rows;
    };
    EXPECT_GE(band_rows(2, 1), 3) << "upper band";
    EXPECT_GE(band_rows(24, -1), 3) << "lower band";
}

TEST(GoAroundArt, LitLetteringLinesUpWithTheUnlitFaceWhereTheLampStands) {
    const Bitmap face = load("gauges/goaround-button/bitmaps/167.bmp");
    const Bitmap lit = load("gauges/goaround-button/bitmaps/168.bmp");
    // The unlit face has its own ground colour, so its ink is judged against that, while the lit
    // side is judged against cream.
    const PaletteColor unlit_ground = face.color_at(lamp().x, lamp().y);
    int letter_pixels = 0;
    for (int y = 0; y < lit.height; ++y)
        for (int x = 0; x < lit.width; ++x) {
            const PaletteColor l = lit.color_at(x, y);
            // See-through pixels in the lit patch would let the unlit face show through the lamp.
            EXPECT_NE(l, black) << "lit (" << x << ", " << y << ") would be see-through";
            const bool lit_ink = l != lit_cream;
            // Pixel (x, y) of the patch lies over (x + lamp().x, y + lamp().y) of the face. Both
            // must be ink or both ground, or the letters would seem to move when the lamp comes
            // on.
            const bool unlit_ink = is_ink_on(face.color_at(x + lamp().x, y + lamp().y), unlit_ground);
            EXPECT_EQ(lit_ink, unlit_ink) << "lettering differs at lit (" << x << ", " << y << ")";
            // The bool adds 1 for each ink pixel.
            letter_pixels += lit_ink;
        }
    // Two pictures without any letters would agree everywhere, so a minimum of ink is required.
    EXPECT_GT(letter_pixels, 40) << "GO and AROUND are lettered";
    const PaletteColor cream = lit.color_at(0, 0);
    EXPECT_EQ(cream, lit_cream);
    // Guards the constant as well as the picture: 244 exceeds 188 by 56, and a change towards
    // white would fail.
    EXPECT_GT(cream.red, cream.blue + 30) << "cream, not white";
}

// Every letter pixel is full ink, lit and unlit: nothing between ink and
// ground where the lettering stands.
TEST(GoAroundArt, LetteringIsFullInkOnItsGround) {
    const Bitmap face = load("gauges/goaround-button/bitmaps/167.bmp");
    const Bitmap lit = load("gauges/goaround-button/bitmaps/168.bmp");
    // The box comes from the lit patch and is reused on the face, so both checks cover the same
    // letters.
    auto lettering = ink_box(lit, bounds_of(lit), [](PaletteColor c) { return c != lit_cream; });
    ASSERT_TRUE(lettering);
    // Against cream, with brightness 221, ink may have a brightness of 110 at most. A stroke mixed
    // halfway towards cream is brighter than that and fails.
    EXPECT_EQ(first_failing(lit, *lettering, [](PaletteColor c) { return c == lit_cream || is_ink_on(c, lit_cream); }),
              "")
        << "lit lettering";
    const PaletteColor unlit_ground = face.color_at(lamp().x, lamp().y);
    // Moves the box from the patch's pixels to the face's.
    const Rect on_face = lettering->translated(lamp().x, lamp().y);
    EXPECT_EQ(first_failing(face, on_face,
                            [&](PaletteColor c) { return c == unlit_ground || is_ink_on(c, unlit_ground); }),
              "")
        << "unlit lettering";
    // The lit patch keeps a row of cream above and below the lettering.
    EXPECT_GE(lettering->top(), 1) << *lettering;
    // bottom() is exclusive, so in a patch of 15 rows it may be 14 at most: the last ink is on row
    // 13 or above, and row 14 stays cream.
    EXPECT_LE(lettering->bottom(), lit.height - 1) << *lettering;
}

// GO above AROUND, each letter apart from the next by a blank column. AROUND
// in 3-column capitals needs 23 columns for that and the lamp has 22: A and
// R alone stand together.
TEST(GoAroundArt, LettersStandApartInTwoLines) {
    const Bitmap lit = load("gauges/goaround-button/bitmaps/168.bmp");
    // The numbers of the rows with ink, in rising order, so a jump of more than one marks the
    // space between the lines.
    std::vector<int> ink_rows;
    for (int y = 0; y < lit.height; ++y)
        if (ink_box(lit, {0, y, lit.width, 1}, [](PaletteColor c) { return c != lit_cream; })) ink_rows.push_back(y);
    ASSERT_FALSE(ink_rows.empty());
    // Returns the first row number of the pair with the gap. For rows 1-5 and 8-12 it points at 5,
    // so *split ends GO and split + 1 begins AROUND. A further gap would make the second line too
    // tall and fail its height check.
    auto split = std::adjacent_find(ink_rows.begin(), ink_rows.end(), [](int a, int b) { return b > a + 1; });
    // Without a gap split is the end iterator, and the next lines must not read through it.
    ASSERT_NE(split, ink_rows.end()) << "two lines of lettering";
    const Rect go_line = Rect::inclusive(0, ink_rows.front(), lit.width - 1, *split);
    const Rect around_line = Rect::inclusive(0, *(split + 1), lit.width - 1, ink_rows.back());
    EXPECT_EQ(go_line.height, 5) << "GO " << go_line;
    EXPECT_EQ(around_line.height, 5) << "AROUND " << around_line;

    const std::vector<Rect> go = ink_column_runs(lit, go_line, lit_cream);
    ASSERT_EQ(go.size(), 2u) << "G and O";
    // For a centred pair the left and the exclusive right edge add up to the width: columns 7-14
    // give 7 + 15 = 22. A difference of 1 is half a pixel off centre.
    EXPECT_LE(std::abs((go.front().left() + go.back().right()) - lit.width), 1) << "GO stands in the middle";

    const std::vector<Rect> around = ink_column_runs(lit, around_line, lit_cream);
    // Six letters give five runs, because the first two touch. The widths add up to the patch: 6 +
    // 4 x 3 for the letters and 4 blank columns make 22.
    ASSERT_EQ(around.size(), 5u) << "AR, O, U, N, D";
    EXPECT_EQ(around[0].width, 6) << "A and R " << around[0];
    for (std::size_t i = 1; i < around.size(); ++i) {
        // Run 0 holds two letters, so run 1 is the third letter, O, and the message adds 2 to the
        // index.
        EXPECT_EQ(around[i].width, 3) << "letter " << i + 2 << " " << around[i];
        // A letter with its top or bottom row missing would still have the right width.
        EXPECT_EQ(around[i].height, 5) << "letter " << i + 2 << " is whole " << around[i];
    }
}

// --- fuel-strip ----------------------------------------------------------------

constexpr PaletteColor column_green{0, 192, 0};
constexpr PaletteColor level_yellow{196, 196, 0};
constexpr PaletteColor selector_grey{40, 40, 40};
constexpr PaletteColor knob_grey{89, 89, 89};
constexpr PaletteColor knob_frame{24, 24, 24};

// The five column openings of the face: where the gauge's moving strips
// stand, each as wide and as tall as its strip's window.
std::vector<Rect> column_openings() {
    // The position comes from the gauge's records and the size from the window picture, so the
    // face checks below follow a change to either.
    std::vector<Rect> openings;
    for (const nlohmann::json& strip : elements_of_kind("fuel-strip", "moving")) {
        // A strip's window has the strip's bitmap number plus 3, as 8195 goes with 8192.
        const Bitmap window = load("gauges/fuel-strip/bitmaps/" + std::to_string(strip.at("bitmap").get<int>() + 3) + ".bmp");
        const Place place = place_of(strip);
        openings.push_back({place.x, place.y, window.width, window.height});
    }
    // Callers loop over the result, and an empty list would let them pass without testing a thing.
    // The check is not fatal, so the list is still returned.
    EXPECT_EQ(openings.size(), 5u) << "five tank columns";
    return openings;
}
constexpr int half_line_rows[] = {57, 58};

TEST(FuelStripArt, ColumnStripsAreDarkAboveAndGreenBelowTheirWindowsAllNearBlack) {
    for (int id : {8192, 12288, 16384, 20480, 24576}) {
        SCOPED_TRACE(id);
        const Bitmap strip = load("gauges/fuel-strip/bitmaps/" + std::to_string(id) + ".bmp");
        // The strip's 152 rows are two halves of 76, and the window picture is 76 rows tall, the
        // same as one half.
        expect_all(strip, Rect::inclusive(0, 0, 6, 75), screen_black, "empty half");
        expect_all(strip, Rect::inclusive(0, 76, 6, 151), column_green, "full half");
        const Bitmap window = load("gauges/fuel-strip/bitmaps/" + std::to_string(id + 3) + ".bmp");
        expect_all(window, Rect::inclusive(0, 0, 6, 75), near_black, "window");
    }
}

TEST(FuelStripArt, KnobIsGreyWithADarkFrameOnePixelInsideAndSeeThroughCorners) {
    const Bitmap knob = load("gauges/fuel-strip/bitmaps/28672.bmp");
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 11; ++x) {
            // One pixel is see-through at each corner; the rest of the outer edge is knob grey.
            const bool corner = (x == 0 || x == 10) && (y == 0 || y == 19);
            // The frame is the outline of columns 1-9 and rows 1-18. Without the range limits the
            // lines would run on to the picture's edge, and (1, 0) would count as frame.
            const bool on_frame = (x == 1 || x == 9 || y == 1 || y == 18) && x >= 1 && x <= 9 && y >= 1 && y <= 18;
            const PaletteColor expected = corner ? black : on_frame ? knob_frame : knob_grey;
            EXPECT_EQ(knob.color_at(x, y), expected) << "(" << x << ", " << y << ")";
        }
}

TEST(FuelStripArt, FaceCarriesTheHalfLineAcrossAllColumns) {
    const Bitmap face = load("gauges/fuel-strip/bitmaps/4096.bmp");
    expect_all(face, Rect::inclusive(8, 57, 84, 58), level_yellow, "half line");
    // The four checks from here on pin the line's edges: two rows tall, from column 8 to column
    // 84.
    expect_none(face, Rect::inclusive(8, 56, 84, 56), level_yellow, "row above the half line");
    expect_none(face, Rect::inclusive(8, 59, 84, 59), level_yellow, "row below the half line");
    expect_none(face, Rect::inclusive(0, 57, 7, 58), level_yellow, "left of the half line");
    expect_none(face, Rect::inclusive(85, 57, 92, 58), level_yellow, "right of the half line");
}

TEST(FuelStripArt, FaceIsNearBlackInsideADarkGreyBezel) {
    const Bitmap face = load("gauges/fuel-strip/bitmaps/4096.bmp");
    for (auto [x, y] : {std::pair{6, 7}, {86, 7}, {6, 108}, {86, 108}, {46, 18}})
        EXPECT_EQ(face.color_at(x, y), screen_black) << "face at (" << x << ", " << y << ")";
    for (auto [x, y] : {std::pair{46, 3}, {2, 60}, {90, 60}, {46, 112}}) {
        const PaletteColor c = face.color_at(x, y);
        // Black passes is_grey, so the lower limit is what tells the bezel from the face, and the
        // upper limit keeps light marks out.
        EXPECT_TRUE(is_grey(c) && brightness(c) > 30 && brightness(c) < 130)
            << "bezel at (" << x << ", " << y << ") is " << c;
    }
    // Inside each opening, above and below the half line, only the face's near-black.
    for (const Rect& opening : column_openings()) {
        // The bottom edge is exclusive, so this stops at row 56; the check below it resumes at row
        // 59. The two yellow rows between them are covered by the half line's own test.
        expect_all(face, Rect::from_edges(opening.left(), opening.top(), opening.right(), half_line_rows[0]),
                   screen_black, "upper opening");
        expect_all(face, Rect::from_edges(opening.left(), half_line_rows[1] + 1, opening.right(), opening.bottom()),
                   screen_black, "lower opening");
    }
}

TEST(FuelStripArt, ScaleMarksStandBesideEveryOpening) {
    const Bitmap face = load("gauges/fuel-strip/bitmaps/4096.bmp");
    // Grey and bright together, so the yellow half line, {196, 196, 0}, is not taken for a mark.
    auto light = [](PaletteColor c) { return is_grey(c) && brightness(c) > 120; };
    for (const Rect& opening : column_openings()) {
        const int x = opening.left();
        SCOPED_TRACE("opening at x " + std::to_string(x));
        // Marks every 3 rows from the opening's top to its bottom, the long
        // ones at every fifth, reaching further out.
        for (int y = opening.top(); y < opening.bottom(); ++y) {
            // The half line crosses these rows, so they are not judged as scale rows.
            if (y == half_line_rows[0] || y == half_line_rows[1]) continue;
            // With an opening of 76 rows there are marks at offsets 0, 3 and so on to 75, which is
            // 26 marks. Offsets 0, 15, 30, 45, 60 and 75 are the long ones.
            const bool mark = (y - opening.top()) % 3 == 0, long_mark = (y - opening.top()) % 15 == 0;
            // The search begins two columns further out than a long mark does, so one drawn too
            // long is noticed.
            auto row = ink_box(face, Rect::inclusive(x - 7, y, x - 1, y), light);
            // Works both ways: a missing mark fails, and so does light in a row that should have
            // none.
            EXPECT_EQ(row.has_value(), mark) << "row " << y;
            if (mark && row) {
                // A long mark must start exactly 5 columns from the opening, and a short one must
                // not.
                EXPECT_EQ(row->left() == x - 5, long_mark) << "row " << y << " mark " << *row;
                // right() is exclusive, so a value below x leaves at least one dark column between
                // mark and opening.
                EXPECT_LT(row->right(), x) << "mark runs into the opening at row " << y;
            }
        }
    }
}

TEST(FuelStripArt, LetteringStaysInItsStatedRows) {
    const Bitmap face = load("gauges/fuel-strip/bitmaps/4096.bmp");
    auto is_white = [](PaletteColor c) { return c == white; };
    auto fuel = ink_box(face, Rect::inclusive(5, 7, 87, 19), is_white);
    ASSERT_TRUE(fuel);
    EXPECT_EQ(fuel->top(), 9) << "FUEL in rows 9-17: " << *fuel;
    EXPECT_EQ(fuel->bottom(), 18) << "FUEL in rows 9-17: " << *fuel;
    for (const Rect& opening : column_openings()) {
        // The search is two columns wider than the opening on both sides, and one row taller than
        // the stated rows at the top and two at the bottom, so lettering that strays is measured
        // too.
        auto letter = ink_box(face, Rect::from_edges(opening.left() - 2, 97, opening.right() + 2, 109), is_white);
        ASSERT_TRUE(letter) << "no letter under the opening " << opening;
        EXPECT_TRUE(Rect::inclusive(0, 98, 92, 106).contains(*letter)) << "within rows 98-106: " << *letter;
        EXPECT_GE(letter->top(), opening.bottom()) << "under the opening " << opening << ": " << *letter;
        // Compares twice the centres, so a difference of 2 allows one pixel off centre.
        EXPECT_LE(std::abs((letter->left() + letter->right()) - (opening.left() + opening.right())), 2)
            << "letter centred under " << opening << ": " << *letter;
    }
}

TEST(FuelStripArt, SelectorStripIsDarkGreyWithItsMarksAndEndLabels) {
    const Bitmap face = load("gauges/fuel-strip/bitmaps/4096.bmp");
    // One mark every 15 columns, from 1 to 91.
    const int marks[] = {1, 16, 31, 46, 61, 76, 91};
    for (int y = 116; y <= 139; ++y)
        for (int x = 0; x < 93; ++x) {
            const bool at_mark = (y == 117 || y == 118) && std::find(std::begin(marks), std::end(marks), x) != std::end(marks);
            // The pixels of the two end labels are left out here, as the loop below looks at them.
            const bool in_label = y >= 121 && y <= 137 && ((x >= 1 && x <= 5) || (x >= 87 && x <= 91));
            const PaletteColor c = face.color_at(x, y);
            if (at_mark)
                EXPECT_GT(brightness(c), 120) << "mark at (" << x << ", " << y << ")";
            else if (!in_label)
                EXPECT_EQ(c, selector_grey) << "(" << x << ", " << y << ")";
        }
    // OFF and ALL: three letters each, one above the other, filling rows 121-137.
    for (int x0 : {1, 87}) {
        SCOPED_TRACE("label at x " + std::to_string(x0));
        auto bright = [](PaletteColor c) { return brightness(c) > 120; };
        auto label = ink_box(face, Rect::inclusive(x0, 121, x0 + 4, 137), bright);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->top(), 121) << "rows 121-137: " << *label;
        EXPECT_EQ(label->bottom(), 138) << "rows 121-137: " << *label;
        // A letter starts where a row with ink follows one without, so a blank row must part the
        // letters. Letters of 5 rows with single blank rows between them would fill the 17 rows
        // exactly: 3 x 5 + 2.
        int letters = 0;
        bool in_letter = false;
        for (int y = 121; y <= 137; ++y) {
            const bool ink = ink_box(face, Rect::inclusive(x0, y, x0 + 4, y), bright).has_value();
            if (ink && !in_letter) ++letters;
            // Remembers this row for the next one, so a letter several rows tall is counted once.
            in_letter = ink;
        }
        EXPECT_EQ(letters, 3);
    }
    // Each of the selector's click boxes holds one mark: the marks show
    // where a click picks a tank.
    const std::vector<Rect> boxes = mouse_child_boxes("fuel-strip");
    // As many boxes as marks, and then one mark in each. The rows are not compared, just the
    // columns a box spans.
    EXPECT_EQ(boxes.size(), std::size(marks));
    for (const Rect& box : boxes)
        EXPECT_EQ(std::count_if(std::begin(marks), std::end(marks),
                                [&](int x) { return x >= box.left() && x < box.right(); }),
                  1)
            << "click box " << box;
}

// --- trim-quadrant -----------------------------------------------------------

TEST(QuadrantArt, BackdropsAreSeeThroughAllOver) {
    // Pure black over the full 288 x 82 leaves nothing of the backdrop to see.
    expect_all(load("gauges/trim-quadrant/bitmaps/4096.bmp"), Rect{0, 0, 288, 82}, black, "backdrop");
    expect_all(load("gauges/trim-quadrant/bitmaps/5632.bmp"), Rect{0, 0, 37, 38}, black, "second slider image");
}

// The two indicators look the same as pictures, both blank, and differ in a palette entry.
class QuadrantIndicator : public testing::TestWithParam<ColouredBitmap> {};

TEST_P(QuadrantIndicator, IsBlankWithAThreeEntryPaletteCarryingItsLampColour) {
    const Bitmap b = load(GetParam().file);
    // Fatal because the lines below index into the palette.
    ASSERT_EQ(b.palette.size(), 3u);
    EXPECT_EQ(b.palette[0], black);
    EXPECT_EQ(b.palette[1], GetParam().colour);
    // Index 0 is the black entry checked above, so the picture is see-through and the lamp colour
    // is present in the palette without being drawn.
    for (std::uint8_t index : b.pixels) EXPECT_EQ(index, 0);
}

INSTANTIATE_TEST_SUITE_P(QuadrantArt, QuadrantIndicator,
                         testing::Values(ColouredBitmap{{"Red"}, "gauges/trim-quadrant/bitmaps/6400.bmp", red},
                                         ColouredBitmap{{"Green"}, "gauges/trim-quadrant/bitmaps/6403.bmp", green}),
                         table::RowName());

TEST(QuadrantArt, FourLeverHandlesStandInTheirColumnsWithPinkishGrips) {
    const Bitmap levers = load("gauges/trim-quadrant/bitmaps/4608.bmp");
    expect_all(levers, Rect::inclusive(0, 0, 168, 34), black, "rows above the handles");
    // The columns are alternately 27 and 28 pixels wide: 16-42, 46-73, 83-109 and 113-140.
    const Rect columns[] = {Rect::inclusive(16, 35, 42, 102), Rect::inclusive(46, 35, 73, 102),
                            Rect::inclusive(83, 35, 109, 102), Rect::inclusive(113, 35, 140, 102)};
    // Outside the four columns, see-through.
    const Rect gaps[] = {Rect::inclusive(0, 35, 15, 102), Rect::inclusive(43, 35, 45, 102),
                         Rect::inclusive(74, 35, 82, 102), Rect::inclusive(110, 35, 112, 102),
                         Rect::inclusive(141, 35, 168, 102)};
    for (const Rect& gap : gaps) expect_all(levers, gap, black, "between the handles");
    for (const Rect& column : columns) {
        SCOPED_TRACE(::testing::Message() << "handle " << column);
        auto drawn = ink_box(levers, column, not_black);
        ASSERT_TRUE(drawn);
        // Equality means that ink touches all four sides of the column: a handle that is narrower
        // or shorter than stated fails.
        EXPECT_EQ(*drawn, column) << "the whole column, stems reaching the top";
        // Rounds down for the even widths: columns 16-42 have their middle at 29, and columns
        // 46-73 at 59.
        const int middle = column.x + (column.width - 1) / 2;
        // Grip, rows 73-101: light and pinkish.
        for (int y = 74; y <= 100; ++y) {
            const PaletteColor c = levers.color_at(middle, y);
            EXPECT_GT(brightness(c), 140) << "grip at row " << y << " is " << c;
            // Red above green is what makes the light grip pinkish; a neutral grey fails here.
            EXPECT_GT(c.red, c.green) << "grip at row " << y << " is " << c;
        }
        // Above it a dark grey block, and above that only thin stems.
        const PaletteColor block = levers.color_at(middle, 65);
        // Black is grey and dark, so it has to be ruled out by name, or a hole in the handle would
        // pass as the block.
        EXPECT_TRUE(is_grey(block) && brightness(block) < 110 && block != black) << block;
        auto stem = ink_box(levers, {column.x, 40, column.width, 1}, not_black);
        ASSERT_TRUE(stem);
        // The width runs from the first to the last drawn pixel on row 40, so two stems side by
        // side would count with the space between them.
        EXPECT_LE(stem->width, 5) << "stem " << *stem;
        EXPECT_LT(brightness(levers.color_at(stem->left(), 40)), 110);
    }
}

TEST(QuadrantArt, LeftHandleTapersDownwardsAndCarriesDarkLettering) {
    const Bitmap handle = load("gauges/trim-quadrant/bitmaps/5888.bmp");
    // The distance from the first to the last drawn pixel, with holes between them included, or 0
    // for an empty row.
    auto width_of_row = [&](int y) {
        auto row = ink_box(handle, {0, y, handle.width, 1}, not_black);
        return row ? row->width : 0;
    };
    EXPECT_EQ(width_of_row(0), 26);
    // A row may keep the width of the row above but must not exceed it, so straight stretches are
    // allowed.
    for (int y = 1; y < 42; ++y) EXPECT_LE(width_of_row(y), width_of_row(y - 1)) << "row " << y;
    EXPECT_LT(width_of_row(41), 16);
    // An empty last row would have width 0 and satisfy the limit above, so the handle has to reach
    // the bottom edge.
    EXPECT_GT(width_of_row(41), 0);
    const PaletteColor body = handle.color_at(13, 30);
    EXPECT_TRUE(is_grey(body) && brightness(body) > 150) << "light grey: " << body;
    // Two short lines of dark lettering in the wide part.
    auto dark = [](PaletteColor c) { return c != black && brightness(c) < 80; };
    std::vector<int> rows;
    // Columns 3-22 stay clear of the handle's outer edges, where a dark outline is not lettering.
    for (int y = 0; y < 42; ++y)
        if (ink_box(handle, Rect::inclusive(3, y, 22, y), dark)) rows.push_back(y);
    ASSERT_FALSE(rows.empty());
    int lines = 1;
    // Adds 1 wherever the row numbers jump: rows 8, 9, 10, 14, 15 give 1 + 1 = 2 lines.
    for (std::size_t i = 1; i < rows.size(); ++i) lines += rows[i] > rows[i - 1] + 1;
    EXPECT_EQ(lines, 2);
}

TEST(QuadrantArt, RightHandleIsABarOverAShortStem) {
    const Bitmap handle = load("gauges/trim-quadrant/bitmaps/6144.bmp");
    // The last two of the 18 rows hold the stem, which is 4 columns wide, and nothing else.
    for (int y : {16, 17}) {
        auto stem = ink_box(handle, {0, y, handle.width, 1}, not_black);
        ASSERT_TRUE(stem) << "row " << y;
        EXPECT_EQ(*stem, Rect::inclusive(13, y, 16, y)) << "row " << y;
    }
    const Rect bar_rows = Rect::inclusive(0, 0, 28, 15);
    auto bar = ink_box(handle, bar_rows, not_black);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->left(), 0) << *bar;
    // The exclusive right edge equals the width, so with left() at 0 the bar spans the whole
    // picture.
    EXPECT_EQ(bar->right(), handle.width) << *bar;
    const PaletteColor body = handle.color_at(14, 9);
    EXPECT_TRUE(is_grey(body) && brightness(body) > 100 && brightness(body) < 200) << body;
    // The highlight is judged against the bar's own grey: with a body of 150 a pixel brighter than
    // 200 must exist.
    auto highlight = ink_box(handle, bar_rows, [&](PaletteColor c) { return brightness(c) > brightness(body) + 50; });
    EXPECT_TRUE(highlight) << "a bright highlight on the bar";
}

// --- egt-dial ------------------------------------------------------------------

struct DialPoint {
    // Whole pixels of the dial picture, counted from its top-left corner.
    int x, y;
};
// The needle's pivot and its table's dial points, from the gauge's needle
// record: the needle turns about the middle of the pivot pixel and points at
// each table point as its value passes the point's value. The points are the
// hundreds of degrees the scale marks, every 200 from 0 to 1000 with their
// numerals, and last 1100 without one.
struct DialGeometry {
    // Kept as fractions, because the middle of pixel n lies at n + 0.5.
    double centre_x = 0, centre_y = 0;
    std::vector<DialPoint> points;
};

// The dial's one needle record; throws unless there is exactly one.
const nlohmann::json& egt_needle() {
    // Read once and kept until the program ends, so the reference handed out stays valid. If the
    // lambda throws, the static is not initialised and the next call tries again.
    static const nlohmann::json needle = [] {
        const std::vector<nlohmann::json> needles = elements_of_kind("egt-dial", "needle");
        if (needles.size() != 1)
            throw std::runtime_error("egt-dial has " + std::to_string(needles.size()) + " needles, not one");
        // Returned by value, as the list it comes from is gone once the lambda ends.
        return needles.front();
    }();
    return needle;
}

const DialGeometry& dial_geometry() {
    static const DialGeometry geometry = [] {
        DialGeometry read;
        const Place pivot = place_of(egt_needle());
        read.centre_x = pivot.x + 0.5;
        read.centre_y = pivot.y + 0.5;
        // The points keep the record's order. The tests depend on it: they pair neighbours and
        // treat the last point as 1100.
        for (const nlohmann::json& row : egt_needle().at("nonlinearity"))
            read.points.push_back({row.at("point").at(0).get<int>(), row.at("point").at(1).get<int>()});
        return read;
    }();
    return geometry;
}

std::string describe(const DialPoint& p) {
    return "dial point (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// The angle of `p` seen from the centre, clockwise from the top.
double dial_angle(const DialPoint& p) {
    const DialGeometry& g = dial_geometry();
    // The arguments are swapped against the usual y, x and y is turned round, so 0 is straight up,
    // a quarter turn to the right is pi/2 and to the left -pi/2. The value jumps from pi to -pi
    // straight down, so angles can be compared in scale order only while the scale does not cross
    // that direction.
    return std::atan2(p.x + 0.5 - g.centre_x, g.centre_y - (p.y + 0.5));
}

// The pixel at `radius` from the centre at `angle` clockwise from the top.
std::pair<int, int> at_angle(double angle, double radius) {
    // The inverse of dial_angle: the sine goes to x, and the cosine is subtracted because y grows
    // downwards. With a centre of (151.5, 151.5), a quarter turn to the right and a radius of 120
    // give (271.5, 151.5), which is pixel (271, 151).
    const DialGeometry& g = dial_geometry();
    return {static_cast<int>(std::floor(g.centre_x + radius * std::sin(angle))),
            static_cast<int>(std::floor(g.centre_y - radius * std::cos(angle)))};
}

// The pixel at `radius` from the centre, `turn` radians clockwise of the ray through `p`.
std::pair<int, int> along_ray(const DialPoint& p, double radius, double turn = 0) {
    // A positive turn moves the pixel clockwise, since it adds to an angle measured that way.
    return at_angle(dial_angle(p) + turn, radius);
}

TEST(EgtDialArt, LongMarksRunThroughTheNeedleTablePoints) {
    const Bitmap dial = load("gauges/egt-dial/bitmaps/4096.bmp");
    const double degree = std::numbers::pi / 180;
    const DialGeometry& g = dial_geometry();
    // The other dial tests count on this layout, with the numbered points first and the one
    // without a numeral last.
    ASSERT_EQ(g.points.size(), 7u) << "0 to 1000 every 200 degrees, then 1100";
    for (const DialPoint& p : g.points) {
        SCOPED_TRACE(describe(p));
        EXPECT_EQ(dial.color_at(p.x, p.y), white) << "the point lies on its mark";
        // Each point's own distance is used, so the points need not lie on one exact circle.
        const double r = std::hypot(p.x + 0.5 - g.centre_x, p.y + 0.5 - g.centre_y);
        // The mark is radial and long: white along the ray on both sides of the point ...
        for (double along : {-8.0, -4.0, 4.0, 8.0}) {
            auto [x, y] = along_ray(p, r + along);
            EXPECT_GT(brightness(dial.color_at(x, y)), 200) << along << " px along the ray at (" << x << ", " << y << ")";
        }
        // ... and not a few degrees either side of it (where 1000's red neighbour may stand).
        for (double turn : {-3.0, 3.0}) {
            // At a radius of 120 three degrees are about 6 pixels. The limit of 150 lets a red
            // mark pass: with red at 255 and the others below 80 the mean stays under 138.
            auto [x, y] = along_ray(p, r, turn * degree);
            EXPECT_LT(brightness(dial.color_at(x, y)), 150) << turn << " degrees aside at (" << x << ", " << y << ")";
        }
    }
}

TEST(EgtDialArt, ScaleHasShortMarksBetweenLongOnesAndARedMarkPastTen) {
    const Bitmap dial = load("gauges/egt-dial/bitmaps/4096.bmp");
    const double degree = std::numbers::pi / 180;
    // Between every two successive hundreds-of-degrees points, some white on
    // the scale circle away from the long marks: the short marks.
    const std::vector<DialPoint>& points = dial_geometry().points;
    // Stops one pair early: with seven points the stretches from 0 to 1000 are tested, and the one
    // from 1000 to 1100 is not.
    for (std::size_t i = 0; i + 2 < points.size(); ++i) {
        // The loop needs a1 to be greater than a0, so the points must follow each other clockwise.
        const double a0 = dial_angle(points[i]), a1 = dial_angle(points[i + 1]);
        int white_runs = 0;
        bool in_white = false;
        // Four degrees are left out at both ends to stay off the long marks. A step of a quarter
        // degree at radius 120 moves about half a pixel, so no mark can slip between two samples.
        for (double a = a0 + 4 * degree; a < a1 - 4 * degree; a += 0.25 * degree) {
            auto [x, y] = at_angle(a, 120);
            const bool w = brightness(dial.color_at(x, y)) > 200;
            // Counts where white begins, so a mark several samples wide counts once.
            if (w && !in_white) ++white_runs;
            in_white = w;
        }
        EXPECT_GE(white_runs, 1) << "short marks between " << describe(points[i]) << " and " << describe(points[i + 1]);
    }
    // The red mark, about 113 degrees clockwise from the top.
    auto [red_x, red_y] = at_angle(113 * degree, 118);
    const PaletteColor mark = dial.color_at(red_x, red_y);
    EXPECT_GT(mark.red, 180) << mark;
    EXPECT_LT(mark.green, 80) << mark;
    EXPECT_LT(mark.blue, 80) << mark;
}

TEST(EgtDialArt, NumeralsStandInsideTheirLongMarks) {
    const Bitmap dial = load("gauges/egt-dial/bitmaps/4096.bmp");
    auto bright = [](PaletteColor c) { return brightness(c) > 200; };
    const std::vector<DialPoint>& points = dial_geometry().points;
    ASSERT_FALSE(points.empty());
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {  // the last point, 1100, has none
        SCOPED_TRACE(describe(points[i]));
        // Radius 85 lies well inside the scale circle, which the marks' test samples at 120.
        auto [x, y] = along_ray(points[i], 85);
        // One pixel grown by 12 on each side is a square of 25 x 25, wide enough to find a numeral
        // that is not exactly centred on the ray.
        auto numeral = ink_box(dial, Rect{x, y, 1, 1}.grown(12), bright);
        ASSERT_TRUE(numeral) << "no numeral near (" << x << ", " << y << ")";
        // A stray bright pixel would also give a box, so a minimum height is asked for.
        EXPECT_GE(numeral->height, 10) << *numeral;
    }
    // Nothing white between the last long mark and the readout window: the
    // scale stops at 1100.
    auto past_end = ink_box(dial, Rect::inclusive(212, 232, 232, 248), bright);
    // The message is built only when the check fails, and then there is a box to dereference.
    EXPECT_FALSE(past_end) << *past_end;
}

TEST(EgtDialArt, LegendSitsAboveTheReadoutWindow) {
    const Bitmap dial = load("gauges/egt-dial/bitmaps/4096.bmp");
    auto is_white = [](PaletteColor c) { return c == white; };
    auto egt = ink_box(dial, Rect::inclusive(110, 80, 192, 140), is_white);
    ASSERT_TRUE(egt);
    // The height sets this lettering apart from smaller white text, and it is the measure for the
    // units below.
    EXPECT_GE(egt->height, 20) << "EGT in large letters: " << *egt;
    const DialGeometry& g = dial_geometry();
    EXPECT_LT(egt->bottom() - 1, g.centre_y) << "above the centre: " << *egt;
    EXPECT_LE(std::abs((egt->left() + egt->right()) / 2.0 - g.centre_x), 3) << *egt;
    // The search starts below the letters just found and ends on row 183, above the window's frame
    // at row 185, so neither can be measured as part of the units.
    auto units = ink_box(dial, Rect::from_edges(110, egt->bottom() + 1, 193, 184), is_white);
    ASSERT_TRUE(units) << "X100 °C";
    EXPECT_LT(units->height, egt->height) << "smaller letters: " << *units;
    EXPECT_LE(std::abs((units->left() + units->right()) / 2.0 - g.centre_x), 3) << *units;
}

TEST(EgtDialArt, ReadoutWindowIsAGreyFrameTwoPixelsWide) {
    const Bitmap dial = load("gauges/egt-dial/bitmaps/4096.bmp");
    const Rect window = Rect::inclusive(82, 185, 212, 253);
    // The frame's grey is taken from its corner pixel. That one pixel must be a middling grey, and
    // the rest of the frame must then match it exactly.
    const PaletteColor frame = dial.color_at(window.x, window.y);
    EXPECT_TRUE(is_grey(frame) && brightness(frame) > 100 && brightness(frame) < 220) << frame;
    // The window is 131 x 69 pixels with its frame, so the near-black inside it measures 127 x 65.
    expect_frame(dial, window, 2, frame, "readout window's frame");
    expect_all(dial, window.grown(-2), near_black, "inside the window");
    expect_border_not(dial, window, frame, "readout window's frame");
    // The readout writes its figure inside the window.
    const std::vector<nlohmann::json> readouts = elements_of_kind("egt-dial", "string");
    ASSERT_EQ(readouts.size(), 1u);
    // The text box is used as it comes from the record, without moving it: its position and the
    // dial picture's pixels are taken as the same.
    expect_all(dial, text_box_of(readouts.front()), near_black, "under the readout");
}

TEST(EgtDialArt, OnlyTheBezelCornersAreSeeThrough) {
    const Bitmap dial = load("gauges/egt-dial/bitmaps/4096.bmp");
    for (auto [x, y] : {std::pair{0, 0}, {301, 0}, {0, 301}, {301, 301}})
        EXPECT_EQ(dial.color_at(x, y), black) << "corner (" << x << ", " << y << ")";
    // Anywhere more than two pixels inside the corners' 24-pixel rounding.
    for (int y = 0; y < 302; ++y)
        for (int x = 0; x < 302; ++x) {
            // Folds the four corners into one, measuring from the picture's edge to the middle of
            // the pixel.
            const double from_edge_x = std::min(x, 301 - x) + 0.5, from_edge_y = std::min(y, 301 - y) + 0.5;
            // Inside a corner's 24-pixel square the rounding is a circle about (24, 24), and
            // pixels more than 22 from that point are skipped. (0, 0) is about 33.2 away and
            // skipped; (10, 10) is about 19.1 away and tested.
            if (from_edge_x < 24 && from_edge_y < 24 && std::hypot(24 - from_edge_x, 24 - from_edge_y) > 22) continue;
            if (dial.color_at(x, y) == black) {
                ADD_FAILURE() << "(" << x << ", " << y << ") is see-through";
                // One report is enough: a wrong fill could otherwise give up to 91204 of them.
                // Leaving here also skips the colour checks below.
                return;
            }
        }
    // Light grey metal at the edges, a black face in the middle, the emblem's
    // red dot near the top-left corner.
    for (auto [x, y] : {std::pair{151, 3}, {3, 151}, {298, 151}, {151, 298}, {40, 270}, {270, 40}}) {
        const PaletteColor c = dial.color_at(x, y);
        EXPECT_TRUE(is_grey(c) && brightness(c) > 150) << "bezel at (" << x << ", " << y << ") is " << c;
    }
    EXPECT_EQ(dial.color_at(151, 180), near_black);
    const Rect emblem_corner = Rect::inclusive(8, 8, 60, 60);
    auto red_dot =
        ink_box(dial, emblem_corner, [](PaletteColor c) { return c.red > 180 && c.green < 80 && c.blue < 80; });
    EXPECT_TRUE(red_dot) << "emblem's red dot";
    // Each channel must be clearly below the one before it and the whole fairly dark: {120, 80,
    // 50} passes, with a mean of 83, while a grey or a bright red does not.
    auto brown = ink_box(dial, emblem_corner, [](PaletteColor c) {
        return c.red > c.green + 20 && c.green > c.blue + 10 && brightness(c) < 130;
    });
    EXPECT_TRUE(brown) << "brown emblem";
}

// From the outside inwards the hub is an edge ring, a body and a dot in the middle, with these
// three exact colours.
constexpr PaletteColor hub_colour{74, 90, 98};
constexpr PaletteColor hub_edge{106, 115, 123};
constexpr PaletteColor hub_dot{65, 65, 82};

// The needle record's two points in the needle's own image: the hub's
// centre, which the host puts on the dial's centre, and the tip.
struct NeedlePoints {
    Place hub, tip;
};

NeedlePoints needle_points() {
    // at() throws when a key or an index is missing, so an incomplete record stops the test
    // instead of giving a place of zero.
    const nlohmann::json& origin = egt_needle().at("image_origin");
    const nlohmann::json& tip = egt_needle().at("needle_tip");
    return {{origin.at(0).get<int>(), origin.at(1).get<int>()}, {tip.at(0).get<int>(), tip.at(1).get<int>()}};
}

TEST(EgtNeedleArt, RoundHubWithItsDarkDotOnTheHubCentre) {
    const Bitmap needle = load("gauges/egt-dial/bitmaps/4352.bmp");
    const auto [cx, cy] = needle_points().hub;
    // One pixel grown by one: the dot is a square of 3 x 3 on the hub's centre.
    expect_all(needle, Rect{cx, cy, 1, 1}.grown(1), hub_dot, "pivot dot");
    // Two pixels out in each direction the dot must have ended, which fixes its size.
    for (auto [x, y] : {std::pair{cx - 2, cy}, {cx + 2, cy}, {cx, cy - 2}, {cx, cy + 2}})
        EXPECT_NE(needle.color_at(x, y), hub_dot);
    EXPECT_EQ(needle.color_at(cx - 3, cy), hub_colour);
    EXPECT_EQ(needle.color_at(cx, cy - 4), hub_colour);
    // The ring is tested to the left and above, where no blade covers it.
    EXPECT_EQ(needle.color_at(cx - 5, cy), hub_edge);
    EXPECT_EQ(needle.color_at(cx, cy - 5), hub_edge);
    // The hub reaches five pixels round its centre (the blade runs on from its right).
    auto hub = ink_box(needle, Rect::from_edges(0, 0, cx + 7, needle.height), not_black);
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->left(), cx - 5) << *hub;
    EXPECT_EQ(hub->top(), cy - 5) << *hub;
    // From cy - 5 to cy + 5 the hub is 11 rows tall, as is the blade at its root.
    EXPECT_EQ(hub->bottom() - 1, cy + 5) << *hub;
}

TEST(EgtNeedleArt, WhiteTaperedBladePointsFromTheHubToTheTip) {
    const Bitmap needle = load("gauges/egt-dial/bitmaps/4352.bmp");
    const NeedlePoints points = needle_points();
    const int row = points.hub.y;
    ASSERT_LT(points.tip.x, needle.width);
    // The record's tip may be one row off the hub's row, but the blade's last column is tested on
    // the hub's row itself.
    EXPECT_LE(std::abs(points.tip.y - row), 1) << "the tip lies on the blade's row";
    // The extent of whatever is drawn in one column, edge colours included, as only black counts
    // as empty.
    auto column = [&](int x) {
        return ink_box(needle, {x, 0, 1, needle.height}, not_black);
    };
    // The first column beyond the part that the hub test measures.
    const int root_x = points.hub.x + 7;
    auto root = column(root_x);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->top(), row - 5) << *root;
    EXPECT_EQ(root->bottom() - 1, row + 5) << *root;
    auto tip = column(points.tip.x);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->top(), row) << *tip;
    EXPECT_EQ(tip->height, 1) << *tip;
    // The root's height, from row - 5 to row + 5, is the starting limit for the column after it.
    int previous = 11;
    for (int x = root_x + 1; x <= points.tip.x; ++x) {
        auto c = column(x);
        // An empty column would leave no box to measure, and it means a gap in the blade.
        ASSERT_TRUE(c) << "blade broken at x " << x;
        const int height = c->height;
        EXPECT_LE(height, previous) << "blade widens at x " << x;
        // The first and last rows add up to twice the middle row when the column is centred. An
        // even height cannot be: rows row - 1 and row add up to 2 * row - 1, so a difference of 1
        // is allowed.
        EXPECT_LE(std::abs((c->top() + c->bottom() - 1) - 2 * row), 1) << "blade leaves row " << row << " at x " << x;
        // Each column is held to the one before it, so the blade may keep its height for a while
        // but cannot grow again towards the tip.
        previous = height;
    }
    // Halfway along the blade the middle row must be pure white, not just light.
    EXPECT_EQ(needle.color_at((root_x + points.tip.x) / 2, row), white);
    // Edged in light grey above and below near the hub.
    for (int y : {row - 5, row + 5}) {
        const PaletteColor edge = needle.color_at(root_x + 1, y);
        // White would pass as a bright grey, so it is excluded by name. The tolerance is 16 here
        // instead of the usual 12, which allows a slight tint.
        EXPECT_TRUE(edge != white && is_grey(edge, 16) && brightness(edge) > 150) << "row " << y << ": " << edge;
    }
    // Everything else is see-through.
    expect_all(needle, Rect::from_edges(0, 0, needle.width, row - 6), black, "above the needle");
    expect_all(needle, Rect::from_edges(0, row + 7, needle.width, needle.height), black, "below the needle");
    // The hub begins at column hub.x - 5, so the cleared area ends on the column before it.
    expect_all(needle, Rect::from_edges(0, 0, points.hub.x - 5, needle.height), black, "left of the hub");
}

}  // namespace
