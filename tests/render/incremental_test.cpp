// Frames drawn again only where something changed equal frames drawn from
// scratch, pixel for pixel, at every frame of the take-off scenario: on the
// full panel, and for one gauge on its own (see-through background, needle
// edges blended over nothing).
#include <gtest/gtest.h>

#include <filesystem>

#include "core/module.h"
#include "core/scenario.h"
#include "core/session.h"
#include "panel/panel.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"
#include "support/probe.h"

namespace {

const std::filesystem::path TAKE_OFF = std::filesystem::path(SOURCE_DIR) / "scenarios" / "take-off.scenario";

// The first pixel where two pictures differ, described; empty if none.
std::string first_difference(const Canvas& a, const Canvas& b) {
    if (a.width() != b.width() || a.height() != b.height()) return "the sizes differ";
    for (int y = 0; y < a.height(); ++y)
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

TEST(IncrementalFrames, EqualFramesFromScratchOnThePanelAcrossTheTakeOff) {
    Scenario scenario = read_scenario(TAKE_OFF);
    FontLibrary fonts;
    Panel panel(fonts, true);
    ScenarioPlayer player(scenario);
    Canvas incremental, scratch;
    int frames = scenario_frame_count(scenario), differing = 0;
    for (int frame = 0; frame < frames; ++frame) {
        player.play_frame(frame, panel);
        panel.draw_changes(incremental);
        panel.draw(scratch);
        std::string difference = first_difference(incremental, scratch);
        if (!difference.empty() && ++differing <= 3) ADD_FAILURE() << "frame " << frame << ": first at " << difference;
    }
    EXPECT_EQ(differing, 0) << "of " << frames << " frames";
}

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

}  // namespace
