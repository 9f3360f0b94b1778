// All eight gauges on one panel, as they sit on the airliner's flight deck:
// the upper and lower engine displays and the fuel synoptic side by side,
// below them the EGT dial, the thrust-lever quadrant over its pedestal with
// the go-around switch, the tank column gauge and the single-value readout.
// The gauges share one store of host variables, as they do in the
// simulator: every update pass runs each gauge in turn on the same values.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/module.h"
#include "core/session.h"
#include "core/steps.h"
#include "render/canvas.h"
#include "render/draw.h"
#include "render/fonts.h"

struct PanelPlace {
    std::string_view deliverable;
    int x, y;          // the gauge's top-left corner on the panel
    int covered_rows;  // rows at the gauge's top that lie behind the panel
};

inline constexpr int PANEL_WIDTH = 930;
inline constexpr int PANEL_HEIGHT = 716;

// In drawing order: later gauges lie over earlier ones. The lower display
// and the synoptic share a bezel whose top 70 rows are plain black: the
// panel covers them, so that only their display frames show beside the
// upper display, whose selector strip stands above its frame.
inline constexpr PanelPlace panel_places[] = {
    {"upper-eicas", 15, 12, 0},    {"lower-eicas", 320, 12, 70},   {"fuel-synoptic", 625, 12, 70},
    {"egt-dial", 15, 400, 0},      {"trim-quadrant", 321, 424, 0}, {"goaround-button", 336, 552, 0},
    {"fuel-strip", 646, 410, 0},   {"monoread", 758, 420, 0},
};

class Panel {
public:
    // Loads every gauge (each deliverable as `gaugehost probe` finds it) and
    // installs it. Throws HostError naming the gauge that fails.
    Panel(FontLibrary& fonts, bool bindings);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // One step on the whole panel: variables go to the shared store, update
    // passes and install/kill to every gauge, a click at panel pixel (x, y)
    // to the gauge on top there.
    void run(const Step& step);
    void settle_needles();
    void draw(Canvas& canvas);
    // The same picture, drawing again only what changed since the last call
    // on the same canvas.
    void draw_changes(Canvas& canvas);

    VariableStore& variables() { return variables_; }

private:
    struct Mounted {
        PanelPlace place;
        std::unique_ptr<Module> module;
        std::unique_ptr<Session> session;
        std::unique_ptr<GaugeDrawing> drawing;
    };
    // The part of a gauge that the panel shows, in gauge pixels.
    static Rect shown_part(const Mounted& gauge);
    // The panel without its gauges.
    void draw_background(Canvas& canvas) const;

    // Declared before the gauges, whose sessions work on it: it outlives them.
    VariableStore variables_;
    std::vector<Mounted> gauges_;

    // For draw_changes.
    Canvas background_;
    std::vector<PlacedGauge> placed_;
    IncrementalFrame frame_;
};
