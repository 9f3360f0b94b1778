// Frames drawn again only where something changed equal frames drawn from
// scratch, pixel for pixel, at every frame of each scenario the drawing
// benchmark plays: the take-off and every variable changing on the full
// panel, the take-off on a panel.cfg with scaled gauges, on one of two
// windows with gauges clipped and placed more than once, and on the
// benchmark's panels of 32 and 128 gauges; and for one gauge
// on its own (see-through background, needle edges blended over nothing).
// The damage region's rectangles cover exactly the tiles marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/module.h"
#include "core/scenario.h"
#include "core/session.h"
#include "panel/panel.h"
#include "panel/panel_config.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"
#include "support/probe.h"
#include "support/table.h"
#include "tiled_panel.h"

namespace {

const std::filesystem::path TAKE_OFF = std::filesystem::path(SOURCE_DIR) / "scenarios" / "take-off.scenario";

// The first pixel where two pictures differ, described; empty if none.
std::string first_difference(const Canvas& a, const Canvas& b) {
    if (a.width() != b.width() || a.height() != b.height()) return "the sizes differ";
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * sizeof(Rgba)) != 0)
            for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y)))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "";
}

// A scenario played on one gauge's session.
struct SessionTarget : ScenarioTarget {
    Session& session;
    explicit SessionTarget(Session& s) : session(s) {}
    void run(const Step& step) override { session.run(step); }
};

struct PanelPlay : table::NamedRow {
    const char* scenario;  // under the source tree
    const char* config;    // a panel.cfg under the source tree; null: the built-in panel
    int copies = 1;        // the built-in panel this many times, 4 to a row
};

class IncrementalPanel : public testing::TestWithParam<PanelPlay> {};

TEST_P(IncrementalPanel, EqualsFramesFromScratchAtEveryFrame) {
    const PanelPlay& play = GetParam();
    const std::filesystem::path source(SOURCE_DIR);
    Scenario scenario = read_scenario(source / play.scenario);
    PanelLayout layout = builtin_panel_layout();
    layout.gauge_directory = MODULE_DIR;
    if (play.config != nullptr)
        layout = panel_layout_from_config(read_panel_config(source / play.config), source / play.config,
                                          WindowChoice{std::nullopt, true}, MODULE_DIR);
    ModuleCopies modules;  // outlives the panel that runs them
    if (play.copies > 1) layout = tiled_panel_layout(play.copies, 4, MODULE_DIR, modules);
    FontLibrary fonts;
    Panel panel(std::move(layout), fonts, true);
    const std::size_t windows = panel.panel_windows().size();
    ScenarioPlayer player(scenario);
    std::vector<Canvas> incremental(windows);
    Canvas scratch;
    int frames = scenario_frame_count(scenario), differing = 0, drawn_again = 0;
    for (int frame = 0; frame < frames; ++frame) {
        player.play_frame(frame, panel);
        // Every window in turn, as the live panel draws them.
        for (std::size_t window = 0; window < windows; ++window) {
            drawn_again += panel.draw_changes(incremental[window], window);
            panel.draw(scratch, window);
            std::string difference = first_difference(incremental[window], scratch);
            if (!difference.empty() && ++differing <= 3)
                ADD_FAILURE() << "frame " << frame << ", window " << window << ": first at " << difference;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << frames << " frames of " << windows << " windows";
    EXPECT_GT(drawn_again, frames / 2) << "the scenario moves something in most frames";
}

INSTANTIATE_TEST_SUITE_P(
    IncrementalFrames, IncrementalPanel,
    testing::Values(PanelPlay{{"take-off on the built-in panel"}, "scenarios/take-off.scenario", nullptr},
                    PanelPlay{{"every variable changing on the built-in panel"}, "bench/every-variable.scenario", nullptr},
                    PanelPlay{{"take-off with scaled gauges"}, "scenarios/take-off.scenario", "bench/scaled-panel.cfg"},
                    PanelPlay{{"take-off on two windows sharing clipped and scaled gauges"},
                              "scenarios/take-off.scenario", "tests/render/windows-panel.cfg"},
                    PanelPlay{{"take-off on 32 gauges"}, "scenarios/take-off.scenario", nullptr, 4},
                    PanelPlay{{"take-off on 128 gauges"}, "scenarios/take-off.scenario", nullptr, 16}),
    table::RowName());

TEST(IncrementalFrames, EqualFramesFromScratchForOneGaugeOnNothing) {
    // The EGT dial's needle swings through the take-off; its edges are
    // blended over see-through pixels at the dial's corners.
    Scenario scenario = read_scenario(TAKE_OFF);
    FontLibrary fonts;
    DrawnGauge gauge(module_path("egt-dial"), fonts);
    Session& session = gauge.session;
    GaugeDrawing& drawing = gauge.drawing;
    session.install();
    SessionTarget target(session);
    ScenarioPlayer player(scenario);
    Canvas background(drawing.width(), drawing.height()), incremental, scratch;
    std::vector<PlacedGauge> placed = {{&drawing, 0, 0, background.bounds()}};
    IncrementalFrame frame_keeper;
    int frames = scenario_frame_count(scenario), differing = 0;
    for (int frame = 0; frame < frames; ++frame) {
        player.play_frame(frame, target);
        frame_keeper.draw(incremental, background, placed);
        scratch.reset(drawing.width(), drawing.height());
        drawing.draw(scratch, 0, 0);
        std::string difference = first_difference(incremental, scratch);
        if (!difference.empty() && ++differing <= 3) ADD_FAILURE() << "frame " << frame << ": first at " << difference;
    }
    EXPECT_EQ(differing, 0) << "of " << frames << " frames";
}

TEST(DamageRegion, RectanglesCoverTheMarkedTilesOnce) {
    // Areas that overlap, touch, lie apart, cross a 64-tile word and reach
    // off the picture; many more than a short list of rectangles would hold.
    DamageRegion region;
    region.reset(1000, 300);
    std::vector<Rect> added = {{3, 3, 20, 20}, {15, 10, 30, 5}, {600, 0, 10, 300}, {505, 40, 30, 8}, {990, 290, 40, 40}};
    for (int i = 0; i < 60; ++i) added.push_back({i * 16, 200 + i % 3, 3, 3});
    for (const Rect& area : added) region.add(area);
    std::vector<int> covered(static_cast<std::size_t>(1000 * 300), 0);
    region.for_each([&](const Rect& area) {
        EXPECT_TRUE((Rect{0, 0, 1000, 300}.contains(area))) << area.x << "," << area.y;
        EXPECT_EQ(area.x % DamageRegion::TILE, 0);
        EXPECT_EQ(area.y % DamageRegion::TILE, 0);
        for (int y = area.top(); y < area.bottom(); ++y)
            for (int x = area.left(); x < area.right(); ++x) ++covered[static_cast<std::size_t>(y * 1000 + x)];
    });
    int twice = 0, stray = 0, missed = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1000; ++x) {
            int count = covered[static_cast<std::size_t>(y * 1000 + x)];
            bool marked = std::any_of(added.begin(), added.end(), [&](const Rect& area) {
                constexpr int t = DamageRegion::TILE;
                Rect tiles = Rect::from_edges(area.left() / t * t, area.top() / t * t, (area.right() + t - 1) / t * t,
                                              (area.bottom() + t - 1) / t * t);
                return tiles.contains(x, y);
            });
            twice += count > 1;
            stray += count > 0 && !marked;
            missed += count == 0 && marked;
        }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(missed, 0);
    region.clear();
    EXPECT_TRUE(region.empty());
    int after_clear = 0;
    region.for_each([&](const Rect&) { ++after_clear; });
    EXPECT_EQ(after_clear, 0);
}

}  // namespace
