// The engine displays' bitmaps as the gauges rely on them: sizes and format,
// the exact colours at the stated places, the boxes under the string
// elements, and the pixels two gauges share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/module.h"
#include "support/bitmap_checks.h"
#include "support/bmp_file.h"
#include "support/element_places.h"
#include "support/probe.h"

namespace {

namespace fs = std::filesystem;

// The engine displays' own colours.
constexpr PaletteColor blue{0, 0, 255};
constexpr PaletteColor teal{0, 63, 73};
constexpr PaletteColor synoptic_teal{0, 66, 66};
constexpr PaletteColor flap_grey{231, 231, 231};
constexpr PaletteColor bezel_brown{148, 123, 82};
constexpr PaletteColor bezel_dot{132, 107, 82};

// Where a display's face (bitmap 4352) sits on its 290 x 370 background,
// as the display's records place it.
Place face_place(const std::string& deliverable) { return place_of_bitmap(deliverable, 4352); }

// The boxes the display's string elements write in, in its face's pixels.
std::vector<Rect> readouts_on_face(const std::string& deliverable) {
    // The records place strings on the display's background, while the checks look at the face
    // bitmap alone, so the face's own place is taken off. A text box at x 30 on a face placed at x
    // 24 becomes x 6.
    const Place face = face_place(deliverable);
    std::vector<Rect> boxes;
    for (const nlohmann::json& element : elements_of_kind(deliverable, "string")) {
        boxes.push_back(text_box_of(element).translated(-face.x, -face.y));
    }
    return boxes;
}

// Each white figure box of the face (face pixels) has one readout over it,
// whose text box lies on the box's white. Returns the readouts over none of
// the boxes.
std::vector<Rect> expect_one_readout_in_each_box(const Bitmap& face, const std::vector<Rect>& figure_boxes,
                                                 const std::vector<Rect>& readouts) {
    // Readouts that touch no box are gathered for the caller to judge: the lower face allows none,
    // the synoptic exactly one, and the upper face lets them pass.
    std::vector<Rect> elsewhere;
    for (const Rect& readout : readouts)
        if (std::none_of(figure_boxes.begin(), figure_boxes.end(), [&](Rect box) { return box.intersects(readout); }))
            elsewhere.push_back(readout);
    for (const Rect& box : figure_boxes) {
        // Overlap is enough to count a readout as being over a box, even if it is off-centre. A
        // readout that straddles two boxes counts for both.
        std::vector<Rect> over;
        for (const Rect& readout : readouts)
            if (box.intersects(readout)) over.push_back(readout);
        // Zero means a box with no figure, two means figures written over each other.
        EXPECT_EQ(over.size(), 1u) << "readouts over the figure box " << box;
        // Checking the whole text box for white catches a readout that overlaps its box but sticks
        // out over the coloured face.
        for (const Rect& readout : over) expect_all(face, readout, white, "under the readout");
    }
    return elsewhere;
}

// Packs a colour as 0xRRGGBB, which gives the sets below a plain ordered key. Teal {0, 63, 73}
// becomes 0x003F49.
std::uint32_t packed(PaletteColor c) { return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue; }

// Collects the colours that pixels show. A palette entry that no pixel uses does not appear, so
// palettes may hold spare colours without failing the tests.
std::set<std::uint32_t> colours_of(const Bitmap& b) {
    std::set<std::uint32_t> used;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) used.insert(packed(b.color_at(x, y)));
    return used;
}

// ---------------------------------------------------------------------------

constexpr BitmapSize engine_bitmaps[] = {
    {"gauges/monoread/bitmaps/4096.bmp", 152, 59},
    {"gauges/shared/bitmaps/engine-bezel.bmp", 290, 370},
    {"gauges/shared/bitmaps/bar-strip.bmp", 15, 126},
    {"gauges/shared/bitmaps/bar-window.bmp", 15, 64},
    {"gauges/upper-eicas/bitmaps/4096.bmp", 290, 370},
    {"gauges/upper-eicas/bitmaps/4352.bmp", 242, 229},
    {"gauges/upper-eicas/bitmaps/8448.bmp", 15, 126},
    {"gauges/upper-eicas/bitmaps/8704.bmp", 138, 6},
    {"gauges/upper-eicas/bitmaps/9984.bmp", 52, 34},
    {"gauges/upper-eicas/bitmaps/9987.bmp", 52, 34},
    {"gauges/upper-eicas/bitmaps/10240.bmp", 8, 140},
    {"gauges/upper-eicas/bitmaps/10243.bmp", 8, 70},
    {"gauges/upper-eicas/bitmaps/10496.bmp", 11, 11},
    {"gauges/lower-eicas/bitmaps/4352.bmp", 242, 229},
    {"gauges/fuel-synoptic/bitmaps/4352.bmp", 242, 229},
};

TEST(EngineArtFiles, AreEightBitPaletteBitmapsOfTheStatedSize) {
    for (const BitmapSize& expected : engine_bitmaps) expect_eight_bit_bitmap_file(expected);
}

// Pure black is see-through where an element asks for it: only the readout
// face, the reference marks and the lower bezel's black rows and corners use
// it; every other picture shows black as a near-black.
TEST(EngineArtFiles, PureBlackOnlyWhereItIsMeantToBeSeeThrough) {
    for (const BitmapSize& file : engine_bitmaps) {
        const std::string name = file.file;
        // The first suffix needs its folder name, because upper-eicas also has a 4096.bmp and that
        // one must be tested. The bare 8704.bmp is enough, as one name in the table ends that way.
        if (name.ends_with("monoread/bitmaps/4096.bmp") || name.ends_with("8704.bmp") ||
            name.ends_with("engine-bezel.bmp"))
            continue;
        // One pure black pixel anywhere in the picture is enough to fail.
        EXPECT_FALSE(colours_of(load(name)).contains(packed(black))) << name;
    }
}

TEST(Monoread, FaceIsBlackAllOver) {
    Bitmap face = load("gauges/monoread/bitmaps/4096.bmp");
    expect_all(face, bounds_of(face), black, "readout face");
}

// --- upper-eicas --------------------------------------------------------------

TEST(UpperBackground, DisplayOpeningIsNearBlackExactlyWhereStated) {
    Bitmap background = load("gauges/upper-eicas/bitmaps/4096.bmp");
    // Columns 15-272 and rows 107-353, so 258 x 247 pixels. The fill check alone would also pass
    // for a larger opening; the border check after it fixes the edges.
    const Rect opening = Rect::inclusive(15, 107, 272, 353);
    expect_all(background, opening, screen_black, "display opening");
    expect_border_not(background, opening, screen_black, "display opening");
}

TEST(UpperBackground, KnobsSitUnderTheirMouseBoxes) {
    Bitmap background = load("gauges/upper-eicas/bitmaps/4096.bmp");
    // The bezel is a texture of two browns, so a pixel of neither colour counts as part of the
    // knob. Lettering would count as well, which is why each search area has to stay clear of it.
    auto not_texture = [](PaletteColor c) { return c != bezel_brown && c != bezel_dot; };
    // The search area is deliberately wider than the knob's expected box, so that a knob drawn too
    // large or shifted shows up in the measured box.
    struct Knob {
        const char* name;
        Rect search;  // clear of the lettering around the knob
        Rect about;   // where the knob stands, give or take its shadow
    };
    for (const Knob& knob :
         {Knob{"BRT (reference mode)", Rect::inclusive(0, 31, 54, 86), Rect::inclusive(16, 35, 50, 72)},
          Knob{"FMC", Rect::inclusive(220, 29, 265, 86), Rect::inclusive(222, 37, 262, 77)}}) {
        SCOPED_TRACE(knob.name);
        std::optional<Rect> drawn = ink_box(background, knob.search, not_texture);
        // The lines below dereference the box, so the test has to end here when nothing was found.
        ASSERT_TRUE(drawn);
        // Both boxes have exclusive right and bottom edges, so the four edges compare directly,
        // each with 3 pixels of play.
        EXPECT_LE(std::abs(drawn->left() - knob.about.left()), 3) << *drawn;
        EXPECT_LE(std::abs(drawn->top() - knob.about.top()), 3) << *drawn;
        EXPECT_LE(std::abs(drawn->right() - knob.about.right()), 3) << *drawn;
        EXPECT_LE(std::abs(drawn->bottom() - knob.about.bottom()), 3) << *drawn;
        // The knob lies under the one click box that works it: the box's middle is on the knob.
        const std::vector<Rect> boxes = mouse_child_boxes("upper-eicas");
        // Exactly one: with none the knob would not answer a click at its middle, with two the
        // boxes would compete for it.
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [&](Rect box) {
                                    // The halves round down, so an even width takes the left of
                                    // its two middle pixels: a box at x 20 of width 10 has its
                                    // middle at x 24.
                                    return drawn->contains(box.x + (box.width - 1) / 2, box.y + (box.height - 1) / 2);
                                }),
                  1)
            << "click boxes with their middle on the knob " << *drawn;
    }
}

TEST(UpperBackground, ModeIconIsTheBezelTextureWhereItStands) {
    Bitmap background = load("gauges/upper-eicas/bitmaps/4096.bmp");
    Bitmap icon = load("gauges/upper-eicas/bitmaps/10496.bmp");
    // The mode icon's place is used directly as a position on the background, without taking off
    // the face's place as the readouts need.
    const auto [icon_x, icon_y] = place_of_bitmap("upper-eicas", 10496);  // the mode icon element
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            PaletteColor c = icon.color_at(x, y);
            EXPECT_TRUE(c == bezel_brown || c == bezel_dot) << "icon (" << x << ", " << y << ") is " << c;
            // Having the right two browns is not enough: the dots must fall on the same pixels as
            // in the background, or the icon would stand out as a patch.
            EXPECT_EQ(c, background.color_at(icon_x + x, icon_y + y)) << "icon (" << x << ", " << y << ")";
        }
    std::set<std::uint32_t> used = colours_of(icon);
    // A plain brown icon over a plain brown stretch of bezel would pass the loop above; this
    // demands that the texture is really there.
    EXPECT_TRUE(used.contains(packed(bezel_dot))) << "the texture has its darker dots";
}

TEST(UpperFace, TealWithWhiteDigitBoxesExactlyWhereStated) {
    Bitmap face = load("gauges/upper-eicas/bitmaps/4352.bmp");
    // The sets must be equal, so a blended edge pixel around a letter fails, and so does a face
    // that lacks one of the three colours.
    EXPECT_EQ(colours_of(face), (std::set<std::uint32_t>{packed(teal), packed(white), packed(cyan)}))
        << "teal face, white boxes, cyan lettering and nothing in between";
    std::vector<Rect> boxes;
    for (int n = 0; n < 4; ++n) {
        // The four engines stand at x 6, 47, 88 and 129. With boxes 37 wide that leaves 4 columns
        // of face between neighbours, for example 43-46.
        const int x = 6 + 41 * n;
        SCOPED_TRACE("engine " + std::to_string(n + 1));
        // These are x, y, width and height: the N1 box covers rows 24-42 and the EGT box rows
        // 123-138.
        const Rect n1_box{x, 24, 37, 19}, egt_box{x, 123, 37, 16};
        expect_all(face, n1_box, white, "N1 box");
        expect_border_not(face, n1_box, white, "N1 box");
        expect_all(face, egt_box, white, "EGT box");
        expect_border_not(face, egt_box, white, "EGT box");
        // The eight boxes are gathered so that the readouts can be matched against all of them at
        // once after the loop.
        boxes.insert(boxes.end(), {n1_box, egt_box});
    }
    // The N1 and EGT readouts land inside the boxes, so a white outline
    // shows around their digits.
    expect_one_readout_in_each_box(face, boxes, readouts_on_face("upper-eicas"));
}

TEST(UpperFace, CyanLabelsStartAtTheirStatedPlaces) {
    Bitmap face = load("gauges/upper-eicas/bitmaps/4352.bmp");
    // The search area has to hold its own label and no other cyan, because the measured box spans
    // whatever cyan lies inside it.
    struct Label {
        const char* text;
        Rect search;
        int x, y;  // top-left of the lettering
    };
    for (const Label& label : {Label{"TAT", Rect::inclusive(0, 0, 40, 20), 6, 4},
                               Label{"N1", Rect::inclusive(60, 50, 110, 80), 77, 61},
                               Label{"EGT", Rect::inclusive(60, 145, 110, 175), 76, 158},
                               Label{"TOTAL FUEL LBS", Rect::inclusive(0, 205, 170, 228), 8, 217}}) {
        SCOPED_TRACE(label.text);
        std::optional<Rect> drawn = ink_box(face, label.search, cyan);
        ASSERT_TRUE(drawn);
        // Only the start of the lettering is fixed; how far it runs to the right and down is left
        // open within the search area.
        EXPECT_EQ(drawn->left(), label.x);
        EXPECT_EQ(drawn->top(), label.y);
    }
    std::optional<Rect> flaps = ink_box(face, Rect::inclusive(170, 100, 241, 228), cyan);
    ASSERT_TRUE(flaps);
    // The search area is much larger than the label's own columns, so a letter that strays
    // sideways widens the box and fails this.
    EXPECT_TRUE(Rect::inclusive(181, 139, 186, 191).contains(*flaps)) << "FLAPS runs down x 181-186: " << *flaps;
    EXPECT_EQ(flaps->top(), 139) << *flaps;
    // bottom() is one past the last row, so 192 stands for row 191.
    EXPECT_EQ(flaps->bottom(), 192) << "to row 191: " << *flaps;
    // The full label is 53 rows tall and at most 6 columns wide, so this compares 52 with at most
    // 20. Lettering written across would fail.
    EXPECT_GT(flaps->height - 1, 4 * (flaps->width - 1)) << "written downwards, letter under letter";
}

// One layout serves both strips; the parameter brings the file and the colour expected in the
// lower part.
class UpperBarStrip : public testing::TestWithParam<ColouredBitmap> {};

TEST_P(UpperBarStrip, TealAboveTheBar) {
    const Bitmap b = load(GetParam().file);
    // Teal takes 61 rows and the bar the other 65, which together make up the strip's 126 rows.
    expect_all(b, Rect::inclusive(0, 0, 14, 60), teal, "upper part");
    expect_all(b, Rect::inclusive(0, 61, 14, 125), GetParam().colour, "bar");
}

// The row names, White and Red, become the suffixes of the test names.
INSTANTIATE_TEST_SUITE_P(UpperEicasArt, UpperBarStrip,
                         testing::Values(ColouredBitmap{{"White"}, "gauges/shared/bitmaps/bar-strip.bmp", white},
                                         ColouredBitmap{{"Red"}, "gauges/upper-eicas/bitmaps/8448.bmp", red}),
                         table::RowName());

TEST(UpperBars, WindowIsAnOpeningInAWhiteFrame) {
    Bitmap window = load("gauges/shared/bitmaps/bar-window.bmp");
    // The picture is 15 x 64 and its frame 2 wide, which leaves 11 x 60 starting at (2, 2). The
    // opening is near-black, as pure black is kept for see-through parts.
    expect_all(window, {2, 2, 11, 60}, near_black, "11 x 60 opening");
    expect_frame(window, bounds_of(window), 2, white, "frame");
}

TEST(UpperReferenceMarks, RedOverYellowOnSeeThroughBlack) {
    Bitmap marks = load("gauges/upper-eicas/bitmaps/8704.bmp");
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 138; ++x) {
            bool in_mark = false;
            // Four marks, each 6 columns wide: 14-19, 36-41, 97-102 and 119-124. Columns outside
            // them must be black in every row.
            for (int left : {14, 36, 97, 119}) in_mark = in_mark || (x >= left && x < left + 6);
            // Within a mark, rows 0-1 are red, rows 2-3 black and rows 4-5 yellow, so the two
            // colours have a see-through gap between them.
            PaletteColor expected = !in_mark ? black : y <= 1 ? red : y >= 4 ? yellow : black;
            EXPECT_EQ(marks.color_at(x, y), expected) << "(" << x << ", " << y << ")";
        }
}

// Both gear states share one layout. The parameter's colour applies to the frame and to the word
// within it, while the label below is cyan in both.
class UpperGear : public testing::TestWithParam<ColouredBitmap> {};

TEST_P(UpperGear, FramedWordOverCyanGear) {
    const ColouredBitmap& state = GetParam();
    Bitmap gear = load(state.file);
    // The frame covers columns 1-50 and rows 1-18 of the 52-pixel-wide picture, so one pixel is
    // left free to the left, to the right and above. The border check needs those pixels.
    const Rect frame{1, 1, 50, 18};
    expect_frame(gear, frame, 2, state.colour, "frame");
    expect_border_not(gear, frame, state.colour, "frame");
    // Taking off the frame's 2 pixels leaves columns 3-48 and rows 3-16. Without this step the
    // frame, having the same colour, would itself be found as the word.
    const Rect inside_frame = frame.grown(-2);
    std::optional<Rect> word = ink_box(gear, inside_frame, state.colour);
    ASSERT_TRUE(word) << "the word inside the frame";
    // An empty string from first_failing means that every pixel in the area passed; otherwise the
    // text ends up in the failure message.
    EXPECT_EQ(first_failing(gear, inside_frame, [&](PaletteColor c) { return c == teal || c == state.colour; }), "")
        << "the word is one colour on teal";
    // Starts on the row directly under the frame and runs to the picture's last row.
    const Rect below_frame = Rect::inclusive(0, 19, 51, 33);
    std::optional<Rect> label = ink_box(gear, below_frame, cyan);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->top(), 23) << "GEAR rows 23-30: " << *label;
    // The exclusive edge 31 stands for row 30, the last of the label's eight rows.
    EXPECT_EQ(label->bottom(), 31) << "GEAR rows 23-30: " << *label;
    EXPECT_EQ(first_failing(gear, below_frame, [](PaletteColor c) { return c == teal || c == cyan; }), "");
}

INSTANTIATE_TEST_SUITE_P(UpperEicasArt, UpperGear,
                         testing::Values(ColouredBitmap{{"Up"}, "gauges/upper-eicas/bitmaps/9984.bmp", red},
                                         ColouredBitmap{{"Down"}, "gauges/upper-eicas/bitmaps/9987.bmp", green}),
                         table::RowName());

TEST(UpperFlapBar, GreyOverTealAndItsWindow) {
    Bitmap bar = load("gauges/upper-eicas/bitmaps/10240.bmp");
    // The strip is 140 rows in two halves of 70, the height of the window picture checked below.
    expect_all(bar, Rect::inclusive(0, 0, 7, 69), flap_grey, "flap bar");
    expect_all(bar, Rect::inclusive(0, 70, 7, 139), teal, "below the flap bar");
    Bitmap window = load("gauges/upper-eicas/bitmaps/10243.bmp");
    // A frame of one pixel leaves 6 x 68 of the 8 x 70 picture.
    expect_all(window, {1, 1, 6, 68}, near_black, "6 x 68 opening");
    expect_frame(window, bounds_of(window), 1, white, "frame");
}

// --- lower-eicas and fuel-synoptic ---------------------------------------------

bool grey_brown(PaletteColor c) {
    // Accepts greys and mildly warm browns: the channels must not rise from red to blue, and may
    // spread by 48 at most. The floor on red keeps black out. {100, 90, 70} passes, while
    // bezel_brown fails with its spread of 66.
    return c.red >= c.green && c.green >= c.blue && c.red - c.blue <= 48 && c.red >= 32;
}

TEST(EngineBezel, BlackTopStripFrameAndScreen) {
    Bitmap bezel = load("gauges/shared/bitmaps/engine-bezel.bmp");
    expect_all(bezel, Rect::inclusive(0, 0, 289, 69), black, "rows 0-69");
    // A range of colours is accepted here, since the strip is shaded; the black rows around it
    // must match exactly.
    EXPECT_EQ(first_failing(bezel, Rect::inclusive(0, 70, 289, 88), grey_brown), "")
        << "rows 70-88: the grey-brown strip";
    expect_all(bezel, Rect::inclusive(0, 89, 289, 90), black, "rows 89-90");
    // Only the outermost pixel of each corner is tested, at the top and bottom of the part that
    // begins on row 91.
    for (auto [x, y] : {std::pair{0, 91}, std::pair{289, 91}, std::pair{0, 369}, std::pair{289, 369}})
        EXPECT_EQ(bezel.color_at(x, y), black) << "softened corner at (" << x << ", " << y << ")";
    // These are sample stretches along the four sides, kept away from the corners, where black is
    // expected.
    for (Rect side : {Rect::inclusive(0, 140, 8, 320), Rect::inclusive(280, 140, 289, 320),
                      Rect::inclusive(40, 91, 250, 100), Rect::inclusive(40, 360, 250, 369)})
        EXPECT_EQ(first_failing(bezel, side, grey_brown), "") << "frame " << side;
    // Two displays use this one bezel but place their faces by their own records, so both places
    // must fall on its screen.
    for (const char* display : {"lower-eicas", "fuel-synoptic"}) {
        const Bitmap face = load(std::string("gauges/") + display + "/bitmaps/4352.bmp");
        const auto [x, y] = face_place(display);
        // Moves the face's bounds to where the record puts it. If a record shifts the face over
        // the frame, this fails although no picture has changed.
        expect_all(bezel, bounds_of(face).translated(x, y), screen_black,
                   std::string("the screen behind the face of ") + display);
    }
}

// First and last row of each line of figure boxes, both inclusive, so each box is 16 rows tall.
constexpr int lower_box_rows[][2] = {{8, 23}, {118, 133}, {151, 166}, {181, 196}, {211, 226}};
// First and last column, inclusive. The widths differ: 38, 37, 39 and 37 pixels.
constexpr int lower_box_columns[][2] = {{18, 55}, {74, 110}, {128, 166}, {186, 222}};

TEST(LowerFace, WhiteFigureBoxesUnderEveryReadout) {
    Bitmap face = load("gauges/lower-eicas/bitmaps/4352.bmp");
    std::vector<Rect> boxes;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1));
            // The third column's boxes in the last two rows start two pixels further right, at 130
            // instead of 128, which makes them 37 wide like their neighbours.
            const int x0 = column == 2 && row >= 3 ? 130 : lower_box_columns[column][0];
            const Rect box =
                Rect::inclusive(x0, lower_box_rows[row][0], lower_box_columns[column][1], lower_box_rows[row][1]);
            expect_all(face, box, white, "figure box");
            expect_border_not(face, box, white, "figure box");
            // Twenty boxes in all, five rows of four, are then matched against the display's
            // readouts.
            boxes.push_back(box);
        }
    // Every readout stands on a box, one on each, so a white outline shows
    // around its digits.
    const std::vector<Rect> elsewhere = expect_one_readout_in_each_box(face, boxes, readouts_on_face("lower-eicas"));
    // A readout off the boxes is an error here, and each one is reported by its own rectangle.
    for (const Rect& readout : elsewhere) ADD_FAILURE() << "the readout " << readout << " stands on no figure box";
    EXPECT_EQ(face.color_at(0, 0), teal);
    // A point between the second and third columns and clear of the box rows, so it must show bare
    // face.
    EXPECT_EQ(face.color_at(120, 70), teal);
}

TEST(LowerFace, CyanLabelsCentredBetweenTheColumns) {
    Bitmap face = load("gauges/lower-eicas/bitmaps/4352.bmp");
    struct Label {
        const char* text;
        int y0, y1;
    };
    // Every letter within the label's rows, the Q's tail too (the figure
    // boxes under OIL-Q start two rows below them).
    for (const Label& label : {Label{"N2", 43, 50}, Label{"FF", 106, 113}, Label{"OIL-P", 140, 147},
                               Label{"OIL-T", 171, 178}, Label{"OIL-Q", 201, 208}}) {
        SCOPED_TRACE(label.text);
        // The search reaches two rows past the label on both sides, so a letter that runs over
        // moves the measured edge. OIL-Q is searched in rows 199-210, which ends right above the
        // boxes that start at row 211.
        std::optional<Rect> drawn = ink_box(face, Rect::inclusive(90, label.y0 - 2, 152, label.y1 + 2), cyan);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->top(), label.y0) << *drawn;
        EXPECT_EQ(drawn->bottom() - 1, label.y1) << *drawn;
        // Because right() is exclusive, half the sum is the centre in pixel edges: lettering in
        // columns 108-134 gives (108 + 135) / 2 = 121.5, exactly on target.
        EXPECT_LE(std::abs((drawn->left() + drawn->right()) / 2.0 - 121.5), 3.0) << *drawn;
    }
}

TEST(LowerFace, ScaleMarksBetweenTheColumns) {
    Bitmap face = load("gauges/lower-eicas/bitmaps/4352.bmp");
    // Two marks, 8 columns wide each: 61-68 and 172-179.
    for (int x0 : {61, 172}) {
        SCOPED_TRACE("mark at x " + std::to_string(x0));
        const Rect mark = Rect::inclusive(x0, 141, x0 + 7, 204);
        // Searching 4 pixels beyond the mark and then requiring the result to lie inside it
        // reveals green that spills over the edge.
        std::optional<Rect> stem = ink_box(face, mark.grown(4), green);
        ASSERT_TRUE(stem);
        EXPECT_EQ(stem->top(), 141) << *stem;
        EXPECT_TRUE(mark.contains(*stem)) << *stem;
        std::optional<Rect> ticks = ink_box(face, mark.grown(4), red);
        ASSERT_TRUE(ticks);
        EXPECT_EQ(ticks->top(), 178) << "rows 178 and 181: " << *ticks;
        // The exclusive edge 182 stands for the tick on row 181. A box cannot tell two ticks from
        // a filled block, so this fixes just the first and last rows.
        EXPECT_EQ(ticks->bottom(), 182) << "rows 178 and 181: " << *ticks;
        std::optional<Rect> foot = ink_box(face, mark.grown(4), blue);
        ASSERT_TRUE(foot);
        EXPECT_EQ(foot->top(), 199) << "rows 199-204: " << *foot;
        EXPECT_EQ(foot->bottom(), 205) << "rows 199-204: " << *foot;
        EXPECT_TRUE(mark.contains(*foot)) << *foot;
    }
    // Nothing else on the face is green, red or blue.
    for (PaletteColor colour : {green, red, blue}) {
        // This box spans both marks at once, so it can limit no more than the outer columns, 61 to
        // 179. The check below it clears the space between them.
        std::optional<Rect> all = ink_box(face, bounds_of(face), colour);
        ASSERT_TRUE(all);
        EXPECT_TRUE(Rect::inclusive(61, 0, 179, 228).contains(*all)) << *all;
        expect_none(face, Rect::inclusive(70, 0, 171, 228), colour, "between the marks");
    }
}

// The boxes are in the face bitmap's pixels. The label's box is the extent of its lettering, the
// figure's box the white area under the readout.
struct SynopticTank {
    const char* label;
    Rect label_box;
    Rect figure_box;
};

// Each tank has its own measurements because the pairs do not mirror exactly: the MAIN 2 label
// ends on row 136 and the MAIN 3 label on row 135.
constexpr SynopticTank synoptic_tanks[] = {
    {"CENTER", Rect::inclusive(104, 76, 147, 82), Rect::inclusive(107, 85, 143, 100)},
    {"MAIN 2", Rect::inclusive(54, 129, 91, 136), Rect::inclusive(54, 137, 90, 152)},
    {"MAIN 3", Rect::inclusive(160, 129, 197, 135), Rect::inclusive(160, 137, 196, 152)},
    {"MAIN 1", Rect::inclusive(13, 147, 49, 153), Rect::inclusive(12, 156, 48, 171)},
    {"MAIN 4", Rect::inclusive(200, 148, 238, 154), Rect::inclusive(201, 157, 237, 172)},
    {"RES 2", Rect::inclusive(58, 165, 87, 171), Rect::inclusive(59, 174, 86, 188)},
    {"RES 3", Rect::inclusive(163, 166, 192, 172), Rect::inclusive(164, 174, 191, 188)},
};

TEST(SynopticFace, TankBoxesAndLabelsWhereStated) {
    Bitmap face = load("gauges/fuel-synoptic/bitmaps/4352.bmp");
    std::vector<Rect> figure_boxes;
    for (const SynopticTank& tank : synoptic_tanks) {
        SCOPED_TRACE(tank.label);
        expect_all(face, tank.figure_box, white, "figure box");
        expect_border_not(face, tank.figure_box, white, "figure box");
        figure_boxes.push_back(tank.figure_box);
        // One pixel of margin is enough to notice lettering that is too large, and it stays out of
        // the neighbouring labels.
        std::optional<Rect> label = ink_box(face, tank.label_box.grown(1), cyan);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->left(), tank.label_box.left()) << *label;
        EXPECT_EQ(label->right(), tank.label_box.right()) << *label;
        EXPECT_EQ(label->top(), tank.label_box.top()) << *label;
        EXPECT_LE(label->bottom(), tank.label_box.bottom()) << *label;
        // The last row may be the stated one or the one above it. For MAIN 2, stated to row 136,
        // bottom() may be 137 or 136. The other three edges have no play.
        EXPECT_GE(label->bottom(), tank.label_box.bottom() - 1) << *label;
    }
    const Rect stab_label = Rect::inclusive(111, 177, 138, 183);
    std::optional<Rect> stab = ink_box(face, stab_label.grown(1), cyan);
    ASSERT_TRUE(stab);
    // This label has no figure box and no play: all four edges must match.
    EXPECT_EQ(*stab, stab_label);
    // Each tank's figure stands on its box; the one readout on none is the
    // total, over plain face with nothing printed under it.
    const std::vector<Rect> elsewhere =
        expect_one_readout_in_each_box(face, figure_boxes, readouts_on_face("fuel-synoptic"));
    // Has to hold before front() is called, and it also fails when a second readout has drifted
    // off its box.
    ASSERT_EQ(elsewhere.size(), 1u) << "the total";
    // The figure is written straight on the face here, so the area must be one plain colour.
    expect_all(face, elsewhere.front(), synoptic_teal, "under the TOTAL FUEL figure");
}

TEST(SynopticFace, TitleAndUnitsOnTheSynopticTeal) {
    Bitmap face = load("gauges/fuel-synoptic/bitmaps/4352.bmp");
    // The title and the units are searched in areas that share row 13. That does no harm, as one
    // is cyan and the other white.
    std::optional<Rect> title = ink_box(face, Rect::inclusive(0, 0, 76, 13), cyan);
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, Rect::inclusive(2, 5, 68, 11));
    std::optional<Rect> units = ink_box(face, Rect::inclusive(0, 13, 76, 22), white);
    ASSERT_TRUE(units);
    EXPECT_EQ(*units, Rect::inclusive(10, 16, 60, 21));
    // Sample points in corners, on edges and in an open part of the face; the figure boxes and
    // labels lie elsewhere.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{241, 0}, std::pair{0, 228}, std::pair{120, 228},
                        std::pair{100, 20}, std::pair{241, 100}})
        EXPECT_EQ(face.color_at(x, y), synoptic_teal) << "(" << x << ", " << y << ")";
}

// --- what the modules carry -------------------------------------------------------

std::vector<std::uint8_t> module_bitmap(const Module& module, std::uint32_t id) {
    // A missing bitmap throws. If it gave an empty result instead, two modules that both lacked a
    // picture would compare as equal.
    auto dib = module.bitmap(id);
    if (!dib) throw std::runtime_error(module.path().string() + " has no bitmap " + std::to_string(id));
    // Copies the bytes into a vector of their own, so results from different modules can be
    // compared with ==.
    return {dib->begin(), dib->end()};
}

std::vector<std::uint8_t> file_dib(const std::string& relative) {
    auto bytes = file_bytes(fs::path(SOURCE_DIR) / relative);
    // A .bmp file begins with a 14-byte file header, which a bitmap resource in a Windows module
    // does not have. Leaving it off makes the two byte for byte comparable; the file must hold at
    // least those 14 bytes.
    return {bytes.begin() + 14, bytes.end()};
}

TEST(EngineArtInModules, SharedPicturesAreTheSameBytes) {
    Module upper(module_path("upper-eicas"));
    Module lower(module_path("lower-eicas"));
    Module synoptic(module_path("fuel-synoptic"));
    // Comparing inside EXPECT_TRUE keeps the picture bytes out of the failure message, which then
    // shows just the reason given.
    EXPECT_TRUE(module_bitmap(upper, 10496) == module_bitmap(upper, 10499)) << "mode icon states look alike";
    EXPECT_TRUE(module_bitmap(upper, 8195) == module_bitmap(upper, 8451)) << "white and red bars share a window";
    EXPECT_TRUE(module_bitmap(upper, 8192) == module_bitmap(lower, 8192)) << "one bar strip";
    EXPECT_TRUE(module_bitmap(upper, 8195) == module_bitmap(lower, 8195)) << "one bar window";
    EXPECT_TRUE(module_bitmap(lower, 4096) == module_bitmap(synoptic, 4096)) << "one bezel";

    // The references point at the three modules opened above, which live until the test ends, so
    // the list must stay within this scope.
    struct Carried {
        const Module& module;
        std::uint32_t id;
        const char* file;
    };
    // One carrier per shared picture is enough, because the equalities above extend the result:
    // 8451 in upper also vouches for 8195 in upper and in lower, 10499 for 10496, and lower's 4096
    // for the synoptic's.
    for (const Carried& carried : {Carried{upper, 4096, "gauges/upper-eicas/bitmaps/4096.bmp"},
                                   Carried{upper, 8192, "gauges/shared/bitmaps/bar-strip.bmp"},
                                   Carried{upper, 8451, "gauges/shared/bitmaps/bar-window.bmp"},
                                   Carried{upper, 10499, "gauges/upper-eicas/bitmaps/10496.bmp"},
                                   Carried{lower, 4096, "gauges/shared/bitmaps/engine-bezel.bmp"},
                                   Carried{lower, 4352, "gauges/lower-eicas/bitmaps/4352.bmp"},
                                   Carried{synoptic, 4352, "gauges/fuel-synoptic/bitmaps/4352.bmp"}})
        EXPECT_TRUE(module_bitmap(carried.module, carried.id) == file_dib(carried.file))
            << carried.module.path() << " bitmap " << carried.id << " is not " << carried.file;
}

}  // namespace
