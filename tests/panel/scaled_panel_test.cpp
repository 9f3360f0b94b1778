// Gauges drawn at another size than their own: filtered (no blocks when
// shrinking, smooth edges when enlarging, flat areas keep their colour),
// see-through pixels still show the panel, and a click lands on the gauge
// pixel under the pointer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <set>

#include "panel/panel.h"
#include "render/scaled_blit.h"

namespace {

constexpr Rgba BACKGROUND{50, 60, 70, 255};

PanelLayout layout_with(const std::string& module, int x, int y, std::optional<int> width, std::optional<int> height,
                        int panel_width = 900, int panel_height = 700) {
    PanelLayout layout;
    layout.source = "test layout";
    layout.gauge_directory = MODULE_DIR;
    WindowLayout& window = layout.windows.emplace_back();
    window.background.reset(panel_width, panel_height, BACKGROUND);
    window.gauges.push_back({module, "test layout", module, std::nullopt, x, y, width, height, std::nullopt});
    return layout;
}

// The gauge as the panel holds it, at its own size and 1:1.
Canvas own_picture(Panel& panel) {
    const MountedGauge& gauge = panel.gauges().at(0);
    Canvas picture(gauge.native_width, gauge.native_height);
    gauge.drawing->draw(picture, 0, 0);
    return picture;
}

int difference(Rgba a, Rgba b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// True when every source pixel within `radius` of (x, y) has `color`.
bool flat_around(const Canvas& source, int x, int y, int radius, Rgba color) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            if (!source.contains(x + dx, y + dy) || !(source.at(x + dx, y + dy) == color)) return false;
        }
    return true;
}

struct Drawn {
    Canvas own, panel;
    Rect box;
};

Drawn draw_scaled(const std::string& module, int width, int height) {
    FontLibrary fonts;
    Panel panel(layout_with(module, 20, 30, width, height), fonts, true);
    panel.run(SetVariable{179, std::bit_cast<std::uint64_t>(16192.0)});  // EGT 16192: the needle off its rest
    panel.run(UpdatePasses{2});
    panel.settle_needles();
    Drawn drawn;
    drawn.own = own_picture(panel);
    panel.draw(drawn.panel);
    drawn.box = panel.gauges()[0].box;
    return drawn;
}

TEST(ScaledGauge, DoubleSizeKeepsFlatColoursAndSmoothsEdges) {
    Drawn drawn = draw_scaled("egt-dial", 604, 604);
    ASSERT_EQ(drawn.box.width, 604);
    int flat_checked = 0, blended_blocks = 0;
    for (int y = 0; y < drawn.own.height(); ++y)
        for (int x = 0; x < drawn.own.width(); ++x) {
            Rgba source = drawn.own.at(x, y);
            int tx = 20 + 2 * x, ty = 30 + 2 * y;
            if (source.a == 255 && flat_around(drawn.own, x, y, 1, source)) {
                for (int d = 0; d < 4; ++d)
                    ASSERT_LE(difference(drawn.panel.at(tx + d % 2, ty + d / 2), source), 1)
                        << "flat source pixel " << x << "," << y;
                ++flat_checked;
            }
            // Nearest-neighbour would copy each source pixel into a uniform
            // 2 x 2 block; filtering blends across the edges.
            Rgba first = drawn.panel.at(tx, ty);
            if (!(drawn.panel.at(tx + 1, ty) == first) || !(drawn.panel.at(tx, ty + 1) == first) ||
                !(drawn.panel.at(tx + 1, ty + 1) == first))
                ++blended_blocks;
        }
    EXPECT_GT(flat_checked, 30000);
    EXPECT_GT(blended_blocks, 2000);
    // Outside the gauge's box the panel is untouched.
    EXPECT_EQ(drawn.panel.at(19, 100), BACKGROUND);
    EXPECT_EQ(drawn.panel.at(20 + 604, 100), BACKGROUND);
}

TEST(ScaledGauge, HalfSizeAveragesInsteadOfPickingPixels) {
    Drawn drawn = draw_scaled("egt-dial", 151, 151);
    ASSERT_EQ(drawn.box.width, 151);
    long total_difference = 0;
    int pixels = 0, between = 0;
    for (int y = 0; y < 151; ++y)
        for (int x = 0; x < 151; ++x) {
            Rgba target = drawn.panel.at(20 + x, 30 + y);
            Rgba block[4] = {drawn.own.at(2 * x, 2 * y), drawn.own.at(2 * x + 1, 2 * y), drawn.own.at(2 * x, 2 * y + 1),
                             drawn.own.at(2 * x + 1, 2 * y + 1)};
            if (flat_around(drawn.own, 2 * x, 2 * y, 2, block[0]) && block[0].a == 255)
                ASSERT_LE(difference(target, block[0]), 1) << x << "," << y;
            Rgba mean{static_cast<std::uint8_t>((block[0].r + block[1].r + block[2].r + block[3].r + 2) / 4),
                      static_cast<std::uint8_t>((block[0].g + block[1].g + block[2].g + block[3].g + 2) / 4),
                      static_cast<std::uint8_t>((block[0].b + block[1].b + block[2].b + block[3].b + 2) / 4), 255};
            total_difference += difference(target, mean);
            ++pixels;
            bool picked = false;
            for (Rgba each : block) picked |= difference(target, each) <= 1;
            between += !picked;
        }
    // Close to the mean of each 2 x 2 block, and often none of its pixels.
    EXPECT_LT(static_cast<double>(total_difference) / pixels, 8.0);
    EXPECT_GT(between, 1000);
}

TEST(ScaledGauge, SeeThroughPixelsShowThePanelAtEitherSize) {
    for (auto [width, height] : {std::pair{576, 164}, std::pair{144, 41}}) {
        Drawn drawn = draw_scaled("trim-quadrant", width, height);
        int seen = 0;
        double step_x = 288.0 / width, step_y = 82.0 / height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Every source pixel the filter may reach is see-through.
                int sx0 = static_cast<int>((x - 1) * step_x), sx1 = static_cast<int>((x + 2) * step_x);
                int sy0 = static_cast<int>((y - 1) * step_y), sy1 = static_cast<int>((y + 2) * step_y);
                bool clear = true;
                for (int sy = std::max(sy0, 0); clear && sy <= std::min(sy1, 81); ++sy)
                    for (int sx = std::max(sx0, 0); clear && sx <= std::min(sx1, 287); ++sx)
                        clear = drawn.own.at(sx, sy).a == 0;
                if (!clear) continue;
                ASSERT_EQ(drawn.panel.at(20 + x, 30 + y), BACKGROUND) << width << ": " << x << "," << y;
                ++seen;
            }
        EXPECT_GT(seen, width * height / 4) << width;
    }
}

TEST(ScaledGauge, OwnSizeIsTheGaugesOwnDrawing) {
    Drawn drawn = draw_scaled("egt-dial", 302, 302);
    for (int y = 0; y < 302; ++y)
        for (int x = 0; x < 302; ++x) {
            Rgba expected = drawn.own.at(x, y).a == 255 ? drawn.own.at(x, y) : drawn.panel.at(20 + x, 30 + y);
            ASSERT_EQ(drawn.panel.at(20 + x, 30 + y), expected) << x << "," << y;
        }
}

struct ScaledClick {
    const char* name;
    int width, height;
    int gauge_x, gauge_y;  // the gauge pixel meant
    std::optional<std::uint32_t> event;
};

class ScaledGaugeClick : public testing::TestWithParam<ScaledClick> {};

// The quadrant's areas: (85..208, 0..51) raises the levers (65598), (85..208,
// 53..104) lowers them (65602); gauge pixel (84, 20) lies in none.
TEST_P(ScaledGaugeClick, ReachesTheMouseAreaUnderThePointer) {
    const ScaledClick& click = GetParam();
    FontLibrary fonts;
    Panel panel(layout_with("trim-quadrant", 20, 30, click.width, click.height), fonts, true);
    panel.run(SetVariable{128, std::bit_cast<std::uint64_t>(8192.0)});  // levers at 8192, free to move both ways
    const Rect& box = panel.gauges()[0].box;
    // The panel pixel whose centre lies over the centre of the gauge pixel,
    // or the first panel pixel inside it when shrinking.
    double step_x = static_cast<double>(box.width) / 288, step_y = static_cast<double>(box.height) / 82;
    int x = box.x + static_cast<int>(std::ceil(click.gauge_x * step_x - 0.5));
    int y = box.y + static_cast<int>(std::ceil(click.gauge_y * step_y - 0.5));
    std::optional<GaugeHit> hit = panel.gauge_at(x, y);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->x, click.gauge_x);
    EXPECT_EQ(hit->y, click.gauge_y);
    panel.run(Click{x, y});
    if (click.event) {
        ASSERT_EQ(panel.log().size(), 1u);
        EXPECT_EQ(panel.log()[0].id, *click.event);
    } else {
        EXPECT_TRUE(panel.log().empty());
    }
}

const ScaledClick scaled_clicks[] = {
    {"DoubleRaise", 576, 164, 100, 20, 65598},    {"DoubleLower", 576, 164, 100, 70, 65602},
    {"DoubleFirstPixelOfArea", 576, 164, 85, 20, 65598},
    {"DoubleJustLeftOfArea", 576, 164, 84, 20, std::nullopt},
    // At half size only every other gauge pixel lies under a panel pixel's centre.
    {"HalfRaise", 144, 41, 101, 21, 65598},       {"HalfLower", 144, 41, 101, 71, 65602},
    {"StretchedWide", 864, 82, 150, 60, 65602},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ScaledGaugeClick, testing::ValuesIn(scaled_clicks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaledGauge, SourcePixelUnderThePointer) {
    EXPECT_EQ(source_pixel_under(0, 576, 288), 0);
    EXPECT_EQ(source_pixel_under(1, 576, 288), 0);
    EXPECT_EQ(source_pixel_under(2, 576, 288), 1);
    EXPECT_EQ(source_pixel_under(575, 576, 288), 287);
    EXPECT_EQ(source_pixel_under(0, 144, 288), 1);  // the centre of the first half-size pixel
    EXPECT_EQ(source_pixel_under(143, 144, 288), 287);
    EXPECT_EQ(source_pixel_under(10, 288, 288), 10);
}

}  // namespace
