// What a scenario plays on and a picture shows: one gauge, or the full
// panel. Each update pass is one tick of the host's clock; the picture is
// drawn anew from the state after it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/rect.h"
#include "core/scenario.h"
#include "image/canvas.h"
#include "panel/panel_layout.h"
#include "render/fonts.h"

class Stage : public ScenarioTarget {
public:
    // The picture's size; clicks are pixels of it.
    virtual Rect bounds() const = 0;
    // "gauge" or "panel", as messages name the picture's pixels.
    virtual std::string_view click_space() const = 0;
    // The picture of the state now. The canvas is the stage's own and stays
    // valid until the next call.
    virtual const Canvas& draw() = 0;
};

// One gauge (a module file or a deliverable name), loaded and installed.
std::unique_ptr<Stage> gauge_stage(const std::string& module, FontLibrary& fonts);
// All eight gauges on the built-in panel.
std::unique_ptr<Stage> panel_stage(FontLibrary& fonts);
// The gauges of a layout (a panel.cfg's window), loaded and installed; one
// that cannot load is an outline, named once on stderr.
std::unique_ptr<Stage> panel_stage(PanelLayout layout, FontLibrary& fonts);

// Plays `scenario` on `stage` frame by frame at 18 frames per second (each
// as ScenarioPlayer::play_frame plays it), handing each picture to `show`
// with its frame number.
template <typename Show>
void play_frames(const Scenario& scenario, Stage& stage, Show show) {
    ScenarioPlayer player(scenario);
    int frames = scenario_frame_count(scenario);
    for (int frame = 0; frame < frames; ++frame) {
        player.play_frame(frame, stage);
        show(frame, stage.draw());
    }
}

// When frame n starts showing, in whole milliseconds.
inline int frame_timestamp_ms(int frame) { return (frame * 1000 + FRAMES_PER_SECOND / 2) / FRAMES_PER_SECOND; }
