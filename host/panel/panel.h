// A panel: gauges laid out on a window (the built-in layout of all eight as
// they sit on the airliner's flight deck, or a window of a panel.cfg), drawn
// over the window's background, at their own size or scaled to their box.
// The gauges share one store of host variables, as they do in the
// simulator: every update pass runs each gauge in turn on the same values.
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

// One gauge on the panel; a gauge the host could not load keeps only its
// box and the reason, and is drawn as a labelled outline.
struct MountedGauge {
    PanelGaugeSpec spec;
    Rect box;  // panel pixels
    std::unique_ptr<Module> module;
    std::unique_ptr<Session> session;
    std::unique_ptr<GaugeDrawing> drawing;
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

class Panel : public ScenarioTarget {
public:
    // The built-in layout of all eight gauges.
    Panel(FontLibrary& fonts, bool bindings);
    // Loads every gauge of the layout from its gauge directory and installs
    // it. A gauge that cannot be loaded is named once through `warn` (by
    // default a line on stderr) and drawn as an outline. Throws HostError
    // naming the layout's file and line for a gauge outside the window.
    Panel(PanelLayout layout, FontLibrary& fonts, bool bindings, std::function<void(const std::string&)> warn = {});
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // One step on the whole panel: variables go to the shared store, update
    // passes and install/kill to every gauge, a click at panel pixel (x, y)
    // to the gauge on top there, at the gauge pixel under it.
    void run(const Step& step) override;
    void settle_needles();
    void draw(Canvas& canvas);
    // The same picture, drawing again only what changed since the last call
    // on the same canvas. Returns whether anything was drawn again.
    bool draw_changes(Canvas& canvas);

    int width() const { return width_; }
    int height() const { return height_; }
    const PanelLayout& layout() const { return layout_; }
    const std::vector<MountedGauge>& gauges() const { return gauges_; }
    std::optional<GaugeHit> gauge_at(int x, int y) const;

    VariableStore& variables() { return variables_; }
    const VariableStore& variables() const { return variables_; }
    // The last LOG_LIMIT key events and window toggles, oldest first.
    std::span<const PanelLogEntry> log() const {
        std::size_t shown = std::min(log_.size(), LOG_LIMIT);
        return {log_.data() + (log_.size() - shown), shown};
    }
    std::uint64_t log_count() const { return log_count_; }
    // Every panel window toggled so far: open or not, and how often.
    const std::map<std::uint32_t, PanelWindow>& windows() const { return windows_; }

    static constexpr std::size_t LOG_LIMIT = 256;

private:
    // Runs `action` on one gauge and logs the key events and window toggles
    // it made.
    template <typename Action>
    void logged(std::size_t gauge, Action action);
    // Moves the key events and window toggles gauge `index` made into the log.
    void log_gauge(std::size_t index);
    void append_log(PanelLogEntry entry);
    void draw_outline(Canvas& canvas, const MountedGauge& gauge);
    // The window without its gauges.
    void draw_background(Canvas& canvas) const;

    PanelLayout layout_;
    FontLibrary& fonts_;
    int width_ = 0, height_ = 0;
    // Declared before the gauges, whose sessions work on it: it outlives them.
    VariableStore variables_;
    std::vector<MountedGauge> gauges_;
    // Up to twice LOG_LIMIT entries in room taken once: when it is full, the
    // oldest half goes, so that logging never allocates.
    std::vector<PanelLogEntry> log_;
    std::uint64_t log_count_ = 0;
    std::map<std::uint32_t, PanelWindow> windows_;
    ScaledBlit blit_;

    // For draw_changes: the window with its outlines, and where each gauge
    // lies on it.
    Canvas background_;
    std::vector<PlacedGauge> placed_;
    IncrementalFrame frame_;
};
