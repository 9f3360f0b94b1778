// Rectangles, and the painter's clip and offset: what a blit may change.
#include <gtest/gtest.h>

#include "base/rect.h"
#include "image/canvas.h"
#include "render/painter.h"

namespace {

struct RectCase {
    const char* name;
    Rect a, b;
    Rect intersection, union_;
};

class RectPairs : public testing::TestWithParam<RectCase> {};

TEST_P(RectPairs, IntersectAndUnite) {
    const RectCase& c = GetParam();
    EXPECT_EQ(c.a.intersected(c.b), c.intersection);
    EXPECT_EQ(c.b.intersected(c.a), c.intersection);
    EXPECT_EQ(c.a.united(c.b), c.union_);
    EXPECT_EQ(c.a.intersects(c.b), !c.intersection.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rect, RectPairs,
    testing::Values(RectCase{"Overlapping", {0, 0, 10, 10}, {5, 6, 10, 10}, {5, 6, 5, 4}, {0, 0, 15, 16}},
                    RectCase{"Nested", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}},
                    // Right and bottom edges are excluded: touching is not overlapping.
                    RectCase{"TouchingEdges", {0, 0, 10, 10}, {10, 0, 5, 10}, {}, {0, 0, 15, 10}},
                    RectCase{"Apart", {0, 0, 2, 2}, {-8, 20, 3, 3}, {}, {-8, 0, 10, 23}},
                    // An empty rectangle adds nothing to a union, wherever it lies.
                    RectCase{"EmptyOne", {4, 4, 2, 2}, {100, 100, 0, 7}, {}, {4, 4, 2, 2}}),
    [](const testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST(Rect, EdgesContainmentAndTranslation) {
    constexpr Rect box = Rect::inclusive(15, 107, 272, 353);  // "x 15 to 272, y 107 to 353"
    static_assert(box == Rect{15, 107, 258, 247} && box.right() == 273 && box.bottom() == 354);
    EXPECT_TRUE(box.contains(15, 107));
    EXPECT_TRUE(box.contains(272, 353));
    EXPECT_FALSE(box.contains(273, 200));
    EXPECT_FALSE(box.contains(14, 200));
    EXPECT_EQ(box.translated(-15, 3), (Rect{0, 110, 258, 247}));
    EXPECT_TRUE(box.contains(Rect{20, 200, 5, 5}));
    EXPECT_FALSE(box.contains(Rect{270, 200, 5, 5}));
}

// A 3 x 2 bitmap: black, grey, white / white, black, grey.
Bitmap small_bitmap() {
    Bitmap bitmap;
    bitmap.width = 3;
    bitmap.height = 2;
    bitmap.palette = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    bitmap.pixels = {0, 1, 2, 2, 0, 1};
    return bitmap;
}

constexpr Rgba BLACK{0, 0, 0, 255}, GREY{128, 128, 128, 255}, WHITE{255, 255, 255, 255}, PAINT{9, 9, 9, 255};

TEST(Painter, BlitKeepsToClipAndCanvasAndLeavesSeeThroughBlackOut) {
    Canvas canvas(4, 4, PAINT);
    Painter painter(canvas);
    painter.translate(1, 1);
    painter.clip_to({0, 0, 10, 1});  // the first row below the offset only
    painter.blit(small_bitmap(), {true, std::nullopt}, 0, 0);
    EXPECT_EQ(canvas.at(1, 1), PAINT);  // see-through black
    EXPECT_EQ(canvas.at(2, 1), GREY);
    EXPECT_EQ(canvas.at(3, 1), WHITE);
    EXPECT_EQ(canvas.at(1, 2), PAINT);  // outside the clip
    // Partly off the canvas on the left and top; black drawn without the flag.
    Painter other(canvas);
    other.blit(small_bitmap(), {}, -1, -1);
    EXPECT_EQ(canvas.at(0, 0), BLACK);
    EXPECT_EQ(canvas.at(1, 0), GREY);
    EXPECT_EQ(canvas.at(2, 0), PAINT);
}

TEST(Painter, StateSaverBringsBackClipAndOffset) {
    Canvas canvas(8, 8, PAINT);
    Painter painter(canvas);
    const Painter::State before = painter.state();
    {
        PainterStateSaver saver(painter);
        painter.translate(3, 2);
        painter.clip_to({0, 0, 1, 1});
        EXPECT_EQ(painter.state().clip, (Rect{3, 2, 1, 1}));
        painter.fill({-5, -5, 20, 20}, WHITE);
    }
    EXPECT_EQ(painter.state().clip, before.clip);
    EXPECT_EQ(painter.state().offset_x, 0);
    EXPECT_EQ(canvas.at(3, 2), WHITE);
    EXPECT_EQ(canvas.at(4, 2), PAINT);
    EXPECT_EQ(canvas.at(3, 3), PAINT);
}

TEST(Painter, StencilLimitsTheBlitToTheOpening) {
    Bitmap window;
    window.width = 3;
    window.height = 1;
    window.palette = {{1, 1, 1}, {200, 0, 0}};
    window.pixels = {1, 0, 0};
    Canvas canvas(3, 2, PAINT);
    Painter painter(canvas);
    painter.blit(small_bitmap(), {}, 0, -1, Stencil{window, {1, 1, 1}, 0, 0});
    EXPECT_EQ(canvas.at(0, 0), PAINT);  // the window's own colour: not drawn through
    EXPECT_EQ(canvas.at(1, 0), BLACK);
    EXPECT_EQ(canvas.at(2, 0), GREY);
    EXPECT_EQ(canvas.at(1, 1), PAINT);  // below the stencil
}

#ifndef NDEBUG
TEST(PainterDeathTest, PixelAccessOffTheBitmapOrCanvasIsCaught) {
    Bitmap bitmap = small_bitmap();
    EXPECT_DEATH((void)bitmap.index_at(3, 0), "off the bitmap");
    Canvas canvas(2, 2);
    EXPECT_DEATH((void)canvas.at(0, 2), "off the canvas");
}
#endif

}  // namespace
