// Drawing a frame allocates nothing once the first frame has filled the
// caches (glyphs, fonts, needle state), and neither do the scenario's steps
// and update passes of a frame: key events, window toggles and the panel's
// log all have their room from the start. Every operator new in this program
// is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "allocation_count.h"
#include "core/module.h"
#include "core/scenario.h"
#include "core/session.h"
#include "image/canvas.h"
#include "panel/panel.h"
#include "panel/panel_config.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"
#include "support/probe.h"

namespace {

TEST(RenderAllocation, FramesAfterTheFirstAllocateNothing) {
    for (const char* deliverable : {"upper-eicas", "lower-eicas", "fuel-synoptic", "egt-dial", "monoread"}) {
        FontLibrary fonts;
        DrawnGauge gauge(module_path(deliverable), fonts);
        Session& session = gauge.session;
        GaugeDrawing& drawing = gauge.drawing;
        session.install();
        for (std::uint32_t id : {136u, 144u, 179u, 135u, 64u, 289u, 291u, 293u, 297u, 299u})
            session.variables().write_number(id, 9000);
        session.update_passes(2);
        Canvas canvas(drawing.width(), drawing.height());
        long before_first = allocations_so_far();
        drawing.draw(canvas, 0, 0);
        EXPECT_GT(allocations_so_far(), before_first) << deliverable << ": the first frame fills the caches";

        long during_draws = 0;
        for (int frame = 0; frame < 5; ++frame) {
            session.update_passes(1);  // new text and needle angles between frames
            long before = allocations_so_far();
            drawing.draw(canvas, 0, 0);
            during_draws += allocations_so_far() - before;
        }
        EXPECT_EQ(during_draws, 0) << deliverable;
    }
}

TEST(RenderAllocation, PanelFramesAfterTheFirstAllocateNothing) {
    FontLibrary fonts;
    Panel panel(fonts, true);
    panel.run(UpdatePasses{2});
    Canvas canvas;
    panel.draw(canvas);
    long before = allocations_so_far();
    for (int frame = 0; frame < 3; ++frame) panel.draw(canvas);
    EXPECT_EQ(allocations_so_far() - before, 0);
}

// Allocations while `scenario` plays on `panel` as animate plays it (the
// steps due, an update pass, the changes drawn), after its first frame.
long allocations_after_the_first_frame(const Scenario& scenario, Panel& panel) {
    ScenarioPlayer player(scenario);
    Canvas canvas;
    long before = 0;
    for (int frame = 0; frame < scenario_frame_count(scenario); ++frame) {
        player.play_frame(frame, panel);
        panel.draw_changes(canvas);
        if (frame == 0) before = allocations_so_far();
    }
    return allocations_so_far() - before;
}

TEST(RenderAllocation, TakeOffFramesAfterTheFirstAllocateNothing) {
    // The thrust limiter fires four events a pass from about 7.5 seconds
    // on, and the go-around switch is clicked at 17.
    Scenario scenario = read_scenario(std::filesystem::path(SOURCE_DIR) / "scenarios" / "take-off.scenario");
    FontLibrary fonts;
    Panel panel(fonts, true);
    EXPECT_EQ(allocations_after_the_first_frame(scenario, panel), 0);
    ASSERT_FALSE(panel.log().empty());
    EXPECT_EQ(panel.log().back().id, 65861u) << "the go-around switch's event is the last";
}

TEST(RenderAllocation, BusyAndScaledFramesAfterTheFirstAllocateNothing) {
    // Every variable the gauges read changes at every frame, and the levers'
    // limiter writes engines 2 to 4's levers, which no gauge reads, from
    // about 7.5 seconds on: every variable has its room from install.
    const std::filesystem::path source(SOURCE_DIR);
    FontLibrary fonts;
    {
        Panel panel(fonts, true);
        EXPECT_EQ(allocations_after_the_first_frame(read_scenario(source / "bench/every-variable.scenario"), panel), 0);
        EXPECT_NE(panel.variables().number(131), 0) << "the limiter wrote engine 4's lever";
    }
    // Scaled gauges keep their pictures, own size and scaled, between frames.
    PanelLayout layout = panel_layout_from_config(read_panel_config(source / "bench/scaled-panel.cfg"),
                                                  source / "bench/scaled-panel.cfg", WindowChoice{}, MODULE_DIR);
    Panel panel(std::move(layout), fonts, true);
    ASSERT_TRUE(std::any_of(panel.gauges().begin(), panel.gauges().end(),
                            [](const MountedGauge& gauge) { return gauge.scaled(); }));
    EXPECT_EQ(allocations_after_the_first_frame(read_scenario(source / "scenarios/take-off.scenario"), panel), 0);
}

TEST(RenderAllocation, ALogThatComesRoundAllocatesNothing) {
    // N1 above the reference with the levers forward: the limiter fires four
    // events on each of 400 passes, more than the panel's log keeps.
    Scenario scenario = parse_scenario("0 set 341 15\n0 set 136 19000\n0 set 128 16383\n"
                                       "1 update 200\n2 update 200\n3 end\n",
                                       "limiter");
    FontLibrary fonts;
    Panel panel(fonts, true);
    EXPECT_EQ(allocations_after_the_first_frame(scenario, panel), 0);
    EXPECT_GT(panel.log_count(), 4 * Panel::LOG_LIMIT);
    ASSERT_EQ(panel.log().size(), Panel::LOG_LIMIT);
    EXPECT_EQ(panel.log().back().number, panel.log_count()) << "the newest entry is the last";
    EXPECT_EQ(panel.log().front().number, panel.log_count() - Panel::LOG_LIMIT + 1);
}

TEST(RenderAllocation, AWindowToggledAgainAllocatesNothing) {
    // The upper display's FMC key (panel pixels 241 to 295, 31 to 85) toggles
    // panel window 300: its first toggle, in the first frame, makes the
    // window's record; toggling it again and the passes after reuse it.
    Scenario scenario = parse_scenario("0 click 260,50\n0.5 click 260,50\n1 click 260,50\n2 end\n", "fmc");
    FontLibrary fonts;
    Panel panel(fonts, true);
    EXPECT_EQ(allocations_after_the_first_frame(scenario, panel), 0);
    ASSERT_EQ(panel.windows().count(300), 1u);
    EXPECT_EQ(panel.windows().at(300).toggles, 3);
    EXPECT_TRUE(panel.windows().at(300).open);
}

}  // namespace
