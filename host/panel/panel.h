// A panel: gauges laid out on one or more windows (the built-in layout of
// all eight as they sit on the airliner's flight deck, or windows of a
// panel.cfg), each drawn over its window's background, at their own size or
// scaled to their box and clipped to the window. The gauges share one store
// of host variables, as they do in the simulator: every update pass runs
// each gauge in turn on the same values. A module placed more than once is
// one gauge shown in each place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"
#include "core/module.h"
#include "core/scenario.h"
#include "core/session.h"
#include "core/steps.h"
#include "image/canvas.h"
#include "panel/panel_layout.h"
#include "render/draw.h"
#include "render/fonts.h"
#include "render/scaled_blit.h"

// One place of a gauge on the panel; a gauge the host could not load keeps
// only its box and the reason, and is drawn as a labelled outline. The places
// of one module share its one loaded gauge: the first of them (`owner`)
// runs it and logs what it does.
struct MountedGauge {
    PanelGaugeSpec spec;
    std::size_t window = 0;  // index in Panel::panel_windows()
    Rect box;                // panel pixels of its window
    std::size_t owner = 0;   // index in Panel::gauges() of its module's first place
    std::shared_ptr<Module> module;
    std::shared_ptr<Session> session;
    std::shared_ptr<GaugeDrawing> drawing;
    // The session's panel windows as last logged, and their toggles in all.
    std::map<std::uint32_t, PanelWindow> windows_logged;
    int window_toggles_logged = 0;
    std::string failure;  // why it is an outline; empty when loaded
    Canvas picture;       // the gauge at its own size, when it is scaled
    std::unique_ptr<ScaledGauge> kept_scaled;  // the same, kept between frames

    bool loaded() const { return session != nullptr; }
    bool shown() const { return loaded() && session->installed(); }
    // Drawn at another size than its own.
    bool scaled() const { return loaded() && (box.width != native_width || box.height != native_height); }
    int native_width = 0, native_height = 0;
};

// A key event or window toggle on the panel, as its log keeps it.
struct PanelLogEntry {
    std::uint64_t number;  // counts from 1 over the panel's life
    int gauge;             // index in gauges()
    enum class Kind { event, window } kind;
    std::uint32_t id;
    std::int32_t value;   // events: the event's value
    bool by_click;        // events: fired by a mouse rectangle
    bool open;            // windows: open after the toggle
};

// Where a panel pixel lands: the gauge on top there and its own pixel.
struct GaugeHit {
    int gauge;
    int x, y;
};

// A window of the panel as it is now.
struct MountedWindow {
    int number = 0;                      // NN of [WindowNN]
    std::optional<std::uint32_t> ident;  // what panel_window_toggle names it by
    std::string title;
    int width = 0, height = 0;           // pixels
    bool open = true;
};

// What a panel has logged (key events, window toggles), to go on in a panel
// built anew in its place.
struct PanelHistory {
    std::vector<PanelLogEntry> log;  // the last LOG_LIMIT, oldest first
    std::uint64_t log_count = 0;
    std::map<std::uint32_t, PanelWindow> toggled;  // by ident
    std::map<int, bool> open;  // each window's, by its number
};

class Panel : public ScenarioTarget {
public:
    // The built-in layout of all eight gauges.
    Panel(FontLibrary& fonts, bool bindings);
    // Loads every gauge of the layout from its gauge directory and installs
    // it. The layout's warnings, and a gauge that cannot be loaded, are
    // named once each through `warn` (by default a line on stderr); such a
    // gauge is drawn as an outline. So is a gauge whose module fails later
    // (a call past its deadline, a crash, a broken calling rule), named then:
    // the rest of the panel goes on.
    Panel(PanelLayout layout, FontLibrary& fonts, bool bindings, std::function<void(const std::string&)> warn = {});
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // One step on the whole panel: variables go to the shared store, update
    // passes and install/kill to every gauge, a click at pixel (x, y) of the
    // first window to the gauge on top there, at the gauge pixel under it.
    void run(const Step& step) override;
    // A click at pixel (x, y) of window `window` (an index in
    // panel_windows()).
    void click(std::size_t window, int x, int y);
    void settle_needles();
    // The picture of window `window` (by default the first).
    void draw(Canvas& canvas, std::size_t window = 0);
    // The same picture, drawing again only what changed since the last call
    // for that window on the same canvas. Returns whether anything was drawn
    // again.
    bool draw_changes(Canvas& canvas, std::size_t window = 0);

    // The first (lowest-numbered) window's size.
    int width() const { return windows_.front().width; }
    int height() const { return windows_.front().height; }
    const PanelLayout& layout() const { return layout_; }
    const std::vector<MountedGauge>& gauges() const { return gauges_; }
    const std::vector<MountedWindow>& panel_windows() const { return windows_; }
    // Opens or closes a window, as the simulator's window menu does.
    void set_window_open(std::size_t window, bool open);
    std::optional<GaugeHit> gauge_at(int x, int y) const { return gauge_at(0, x, y); }
    std::optional<GaugeHit> gauge_at(std::size_t window, int x, int y) const;

    VariableStore& variables() { return variables_; }
    const VariableStore& variables() const { return variables_; }
    // The last LOG_LIMIT key events and window toggles, oldest first.
    std::span<const PanelLogEntry> log() const {
        std::size_t shown = std::min(log_.size(), LOG_LIMIT);
        return {log_.data() + (log_.size() - shown), shown};
    }
    std::uint64_t log_count() const { return log_count_; }
    // Every panel window toggled so far by ident: open or not, and how often.
    const std::map<std::uint32_t, PanelWindow>& windows() const { return toggled_; }

    static constexpr std::size_t LOG_LIMIT = 256;

    // The log and windows so far; and, in a panel built in this one's place,
    // the same taken up again: what this panel logged since it was built
    // follows the earlier entries, numbered on from them.
    PanelHistory history() const;
    void continue_history(const PanelHistory& earlier);

private:
    // Runs `action` on one gauge and logs the key events and window toggles
    // it made.
    template <typename Action>
    void logged(std::size_t gauge, Action action);
    // `logged`, and where the gauge's module fails, the gauge and its other
    // places become outlines, named through warn_.
    template <typename Action>
    void contained(std::size_t gauge, Action action);
    // Moves the key events and window toggles gauge `index` made into the log.
    void log_gauge(std::size_t index);
    void append_log(PanelLogEntry entry);
    void draw_outline(Canvas& canvas, const MountedGauge& gauge);
    // Loads the module of every place, one gauge per module file.
    void load_gauges(bool bindings);
    // Each place's box, and each window's size.
    void place_gauges();

    PanelLayout layout_;
    FontLibrary& fonts_;
    std::function<void(const std::string&)> warn_;
    std::vector<MountedWindow> windows_;
    // Each window without its gauges, by index: its bitmap or its paint.
    std::vector<Canvas> grounds_;
    // Declared before the gauges, whose sessions work on it: it outlives them.
    VariableStore variables_;
    std::vector<MountedGauge> gauges_;
    // Up to twice LOG_LIMIT entries in room taken once: when it is full, the
    // oldest half goes, so that logging never allocates.
    std::vector<PanelLogEntry> log_;
    std::uint64_t log_count_ = 0;
    std::map<std::uint32_t, PanelWindow> toggled_;
    ScaledBlit blit_;

    // For draw_changes, by window: its background with its outlines, where
    // each of its gauges lies on it (and which gauge that is) and what each
    // place showed last.
    struct WindowFrame {
        bool ready = false;
        Canvas background;
        std::vector<std::size_t> gauges;  // indices in gauges_
        std::vector<PlacedGauge> placed;
        std::vector<GaugeLooks> seen;  // what each place showed last
        IncrementalFrame frame;
    };
    std::vector<WindowFrame> frames_;
};
