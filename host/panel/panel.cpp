/*
 * Hosts the gauge modules of a panel layout, sends steps and clicks to them and draws each window.
 * The constructor fills windows_ and gauges_ from the layout, then loads, then places, because
 * placing needs the sizes read after installing. Places that name the same module file share one
 * module, session and drawing, and `owner` is the index of the place that runs them. Steps and
 * clicks reach a session through contained(), which logs what the gauge did and turns a HostError
 * into outlines. draw() paints a window in full, while draw_changes() keeps a frame per window
 * between calls.
 */
#include "panel/panel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <type_traits>
#include <variant>

#include "base/error.h"
#include "base/text.h"
#include "core/runner_module.h"

namespace {

constexpr Rgba OUTLINE{255, 196, 0, 255};  // a gauge the host could not load
constexpr int OUTLINE_SIZE = 64;           // its box when the layout gives no size
// An outline's label: never smaller than this (cut at the box instead), at
// most the larger size.
constexpr int LABEL_MIN_HEIGHT = 11;
constexpr int LABEL_MAX_HEIGHT = 18;
// Boxes are kept within this many pixels of a window, so that no sum over
// them overflows; a window is at most 16384 pixels a side.
constexpr double BOX_LIMIT = 1 << 20;

int to_pixels(double units, double pixels_per_unit) {
    return static_cast<int>(std::lround(std::clamp(units * pixels_per_unit, -BOX_LIMIT, BOX_LIMIT)));
}

// Leaves only the gauge's box and why: it is drawn as an outline.
void unload(MountedGauge& gauge, std::string failure) {
    // The drawing was built from the session and the session from the module, so they are released
    // in the reverse order. These are shared pointers: another place of the same gauge keeps the
    // objects alive until it is unloaded too.
    gauge.drawing.reset();
    gauge.session.reset();
    gauge.module.reset();
    gauge.failure = std::move(failure);
}

}  // namespace

Panel::Panel(FontLibrary& fonts, bool bindings) : Panel(builtin_panel_layout(), fonts, bindings) {}

// Throws HostError only for a layout without windows. A gauge that cannot be loaded costs just its
// own picture.
Panel::Panel(PanelLayout layout, FontLibrary& fonts, bool bindings, std::function<void(const std::string&)> warn)
    : layout_(std::move(layout)), fonts_(fonts), warn_(std::move(warn)) {
    if (layout_.windows.empty()) throw HostError(layout_.source + ": no window to show");
    // append_log() trims at this size before it adds, so its push_back stays within the reserved
    // room.
    log_.reserve(2 * LOG_LIMIT);
    if (!warn_) warn_ = print_warning;
    for (const std::string& line : layout_.warnings) warn_(line);
    for (std::size_t window = 0; window < layout_.windows.size(); ++window) {
        const WindowLayout& each = layout_.windows[window];
        // The size stays 0 by 0 until place_gauges() works it out.
        windows_.push_back({each.number, each.ident, each.title, 0, 0, each.open});
        for (const PanelGaugeSpec& spec : each.gauges) {
            MountedGauge& gauge = gauges_.emplace_back();
            gauge.spec = spec;
            gauge.window = window;
            // A gauge starts as its own owner; load_gauges() redirects the later places of a
            // shared module file.
            gauge.owner = gauges_.size() - 1;
        }
    }
    // Loading must come first: placing reads the native sizes and whether each gauge loaded. The
    // log and the warning function are already in place, as installing a gauge can log events.
    load_gauges(bindings);
    place_gauges();
    frames_.resize(windows_.size());
    // Failures during loading are reported here, once their outcome is final. Those that come
    // later, while running, are reported by contained().
    for (const MountedGauge& gauge : gauges_)
        if (!gauge.loaded())
            warn_(gauge.spec.where + ": gauge " + printable(gauge.spec.label) + " is drawn as an outline: " +
                  gauge.failure);
}

// Works in three passes: build modules, sessions and drawings, then install the gauges that own a
// session, then copy sizes or failures to the shared places. An exception is held to the gauge it
// came from, so the others still load.
void Panel::load_gauges(bool bindings) {
    // A module file is loaded once; its later places share the gauge.
    std::map<std::filesystem::path, std::size_t> first_place;
    std::vector<std::filesystem::path> files;
    // A module that is not found is skipped here and raises its error in the loop below, where it
    // can be tied to its gauge.
    for (const MountedGauge& gauge : gauges_)
        if (auto file = find_module_file(layout_.gauge_directory, gauge.spec.module)) files.push_back(*file);
    start_runners_early(files);  // the .gau files' runners start side by side
    for (std::size_t index = 0; index < gauges_.size(); ++index) {
        MountedGauge& gauge = gauges_[index];
        const PanelGaugeSpec& spec = gauge.spec;
        try {
            std::optional<std::filesystem::path> file = find_module_file(layout_.gauge_directory, spec.module);
            if (!file)
                throw HostError("no module " + spec.module + ".gau or " + spec.module + ".so in " +
                                layout_.gauge_directory.string());
            // Resolving the path lets two spellings or links to one file count as the same module.
            // If resolving fails, the path as found is the key.
            std::error_code error;
            std::filesystem::path identity = std::filesystem::weakly_canonical(*file, error);
            // try_emplace keeps the first index. If places 0 and 3 name one file, place 3 gets
            // `first->second` 0 and `fresh` false, and so shares what place 0 loaded. The entry
            // remains after a failed load, so the file is not tried again.
            auto [first, fresh] = first_place.try_emplace(error ? *file : identity, index);
            if (!fresh) {
                const MountedGauge& owner = gauges_[first->second];
                if (!owner.loaded()) throw HostError(owner.failure);
                gauge.module = owner.module;
                gauge.session = owner.session;
                gauge.drawing = owner.drawing;
                gauge.owner = first->second;
            } else {
                gauge.module = std::make_shared<Module>(*file);
            }
            // Checked for shared places as well, since each may ask for a gauge name of its own.
            // Case is ignored, and a null name counts as an empty one.
            if (spec.gauge) {
                const char* name = gauge.module->gauge().name;
                std::string found = name != nullptr ? name : "";
                if (lowercase(found) != lowercase(*spec.gauge))
                    throw HostError("module " + spec.module + " has no gauge '" + printable(*spec.gauge) +
                                    "' (its gauge is '" + printable(found) + "')");
            }
            // A shared place already has the session and drawing of its owner; building more would
            // run the gauge twice.
            if (gauge.owner != index) continue;
            gauge.session = std::make_shared<Session>(*gauge.module, variables_);
            // Has to happen before the install pass below, which is the first to run the session.
            if (!bindings) gauge.session->disable_bindings();
            gauge.drawing = std::make_shared<GaugeDrawing>(*gauge.session, fonts_);
        } catch (const std::exception& error) {
            unload(gauge, error.what());
            // Makes a failed shared place its own owner again, so that the last loop leaves its
            // own failure message alone instead of treating it as a copy of the owner.
            gauge.owner = index;
        }
    }
    for (std::size_t index = 0; index < gauges_.size(); ++index) {
        MountedGauge& gauge = gauges_[index];
        if (!gauge.loaded() || gauge.owner != index) continue;
        try {
            // If install() throws, the log is written while the stack unwinds, before the handler
            // below releases the session that logging reads.
            logged(index, [&] { gauge.session->install(); });
            // The size is read only once installing has succeeded; an unloaded gauge is measured
            // as an outline instead.
            gauge.native_width = gauge.drawing->width();
            gauge.native_height = gauge.drawing->height();
        } catch (const std::exception& error) {
            unload(gauge, error.what());
        }
    }
    // The other places of a gauge that failed to install fail with it.
    for (MountedGauge& gauge : gauges_) {
        const MountedGauge& owner = gauges_[gauge.owner];
        // An owner has nothing to copy from itself.
        if (&owner == &gauge) continue;
        if (!owner.loaded()) unload(gauge, owner.failure);
        gauge.native_width = owner.native_width;
        gauge.native_height = owner.native_height;
    }
}

// First gives each gauge its box and notes how far the boxes reach in each window, then sizes the
// windows and makes their grounds. grounds_ gains one canvas per window in the order of windows_,
// so one index serves both.
void Panel::place_gauges() {
    // Boxes in panel pixels: the layout's units scaled onto the background.
    std::vector<int> right(windows_.size(), 0), bottom(windows_.size(), 0);
    for (MountedGauge& gauge : gauges_) {
        const PanelGaugeSpec& spec = gauge.spec;
        const WindowLayout& window = layout_.windows[gauge.window];
        double across = window.pixels_per_unit_x, down = window.pixels_per_unit_y;
        gauge.box.x = to_pixels(spec.x, across);
        gauge.box.y = to_pixels(spec.y, down);
        int own_width = gauge.loaded() ? gauge.native_width : OUTLINE_SIZE;
        int own_height = gauge.loaded() ? gauge.native_height : OUTLINE_SIZE;
        if (spec.width && spec.height) {
            gauge.box.width = to_pixels(*spec.width, across);
            gauge.box.height = to_pixels(*spec.height, down);
        } else if (spec.width) {
            // With only a width given, the height follows the gauge's own proportions. A 200 by
            // 100 gauge given 150 units at 2 pixels per unit becomes 300 wide and 150 high. The
            // width is already in pixels, hence the factor 1.0, and the product is taken in double
            // so that it cannot overflow an int.
            gauge.box.width = to_pixels(*spec.width, across);
            gauge.box.height = to_pixels(static_cast<double>(gauge.box.width) * own_height / own_width, 1.0);
        } else {
            gauge.box.width = to_pixels(own_width, across);
            gauge.box.height = to_pixels(own_height, down);
        }
        // A tiny size can round to 0, as 0.2 does. One pixel at least keeps the outline's edges
        // and the scaling of clicks meaningful.
        gauge.box.width = std::max(gauge.box.width, 1);
        gauge.box.height = std::max(gauge.box.height, 1);
        right[gauge.window] = std::max(right[gauge.window], gauge.box.right());
        bottom[gauge.window] = std::max(bottom[gauge.window], gauge.box.bottom());
    }
    for (std::size_t index = 0; index < windows_.size(); ++index) {
        const WindowLayout& layout = layout_.windows[index];
        MountedWindow& window = windows_[index];
        Canvas& ground = grounds_.emplace_back();
        // A background bitmap fixes the window's size, whatever the layout or the gauges would
        // need.
        if (layout.background.width() > 0) {
            window.width = layout.background.width();
            window.height = layout.background.height();
            ground = layout.background;
            continue;
        }
        // Without a bitmap: size_mm's size, else as large as the gauges
        // need, bounded as a background is; gauges beyond it are clipped.
        window.width = layout.width > 0 ? layout.width : std::clamp(right[index], 1, WINDOW_MAX_SIDE);
        // The width is at least 1 by now, so the division holds. A wide window gets a lower limit
        // on its height, which keeps the whole area within WINDOW_MAX_PIXELS. Gauges reaching 300
        // across and 200 down give a 300 by 200 window if the limits allow it.
        int most_height = static_cast<int>(std::min<std::int64_t>(WINDOW_MAX_SIDE, WINDOW_MAX_PIXELS / window.width));
        window.height = layout.height > 0 ? layout.height : std::clamp(bottom[index], 1, most_height);
        ground.reset(window.width, window.height, layout.paint);
    }
}

Panel::~Panel() = default;

template <typename Action>
void Panel::logged(std::size_t index, Action action) {
    // Whatever the action throws, the events it made so far are logged.
    struct Keep {
        Panel& panel;
        std::size_t index;
        // Runs on a normal return and during unwinding alike, always before a handler in the
        // caller. The session must therefore still exist when the action ends, and unloading
        // belongs in that handler.
        ~Keep() { panel.log_gauge(index); }
    } keep{*this, index};
    action();
}

// Runs an action on the session of the gauge at `index`, which must be an owner. Only HostError is
// handled here; other exceptions pass on to the caller after the log is written.
template <typename Action>
void Panel::contained(std::size_t index, Action action) {
    try {
        logged(index, action);
    } catch (const HostError& error) {
        // The module was stopped (its runner too); its pictures go with it.
        std::string failure = error.what();
        for (MountedGauge& gauge : gauges_) {
            // The owner matches too, as its `owner` is its own index, so this unloads it together
            // with its other places.
            if (gauge.owner != index || !gauge.loaded()) continue;
            unload(gauge, failure);
            warn_(gauge.spec.where + ": gauge " + printable(gauge.spec.label) + " is drawn as an outline: " + failure);
        }
    }
}

// Moves what the session did since the last call into the panel's log, key events first and window
// toggles after them. Needs a loaded gauge, as it reads the session without a check.
void Panel::log_gauge(std::size_t index) {
    MountedGauge& gauge = gauges_[index];
    Session& session = *gauge.session;
    // The 0 is a placeholder: append_log() assigns the number.
    for (const KeyEvent& event : session.events())
        append_log({0, static_cast<int>(index), PanelLogEntry::Kind::event, event.id, event.value,
                    event.by == KeyEvent::Source::click, false});
    // Without this the next call would log the same events again.
    session.clear_events();
    int toggles_now = 0;
    for (const auto& [id, window] : session.windows()) toggles_now += window.toggles;
    if (toggles_now == gauge.window_toggles_logged) return;  // the usual pass: nothing to compare
    for (const auto& [id, window] : session.windows()) {
        auto logged_before = gauge.windows_logged.find(id);
        // Sessions count toggles in total, so only the difference is new: 5 now against 3 logged
        // gives 2 entries. An ident not seen before starts from 0.
        int toggles = window.toggles - (logged_before != gauge.windows_logged.end() ? logged_before->second.toggles : 0);
        for (int toggle = 0; toggle < toggles; ++toggle) {
            PanelWindow& state = toggled_[id];
            // A window of this panel with that ident opens or closes; the
            // state follows it.
            auto shown = std::find_if(windows_.begin(), windows_.end(),
                                      [ident = id](const MountedWindow& shown) { return shown.ident == ident; });
            if (shown != windows_.end()) {
                // Flipping once per toggle, rather than setting a final state, gives each log
                // entry the state right after its own toggle.
                shown->open = !shown->open;
                state.open = shown->open;
            } else {
                state.open = !state.open;
            }
            ++state.toggles;
            append_log({0, static_cast<int>(index), PanelLogEntry::Kind::window, id, 0, false, state.open});
        }
    }
    // Both are stored together: the total decides whether to compare at all, the map which windows
    // changed.
    gauge.windows_logged = session.windows();
    gauge.window_toggles_logged = toggles_now;
}

// Numbers entries from 1 upward and goes on counting when old ones are dropped. Trimming waits for
// twice the limit and then removes the older half at once, so most calls move nothing. With a
// limit of 3, the seventh entry first drops numbers 1 to 3 and leaves 4 to 7.
void Panel::append_log(PanelLogEntry entry) {
    entry.number = ++log_count_;
    if (log_.size() == 2 * LOG_LIMIT) log_.erase(log_.begin(), log_.begin() + LOG_LIMIT);
    log_.push_back(entry);
}

// Copies the entries, so the result outlives later changes to log_. Open states are keyed by
// window number rather than index, which lets continue_history() match them in a panel whose
// windows are ordered differently.
PanelHistory Panel::history() const {
    std::span<const PanelLogEntry> kept = log();
    PanelHistory history{{kept.begin(), kept.end()}, log_count_, toggled_, {}};
    for (const MountedWindow& window : windows_) history.open[window.number] = window.open;
    return history;
}

// Puts an earlier panel's history before what this one has logged so far. Its own entries are set
// aside and appended again to get new numbers: after an earlier count of 40, two of them become 41
// and 42.
void Panel::continue_history(const PanelHistory& earlier) {
    std::vector<PanelLogEntry> since(log_.begin(), log_.end());
    log_.clear();
    log_.insert(log_.end(), earlier.log.begin(), earlier.log.end());
    log_count_ = earlier.log_count;
    for (const PanelLogEntry& entry : since) append_log(entry);
    // try_emplace keeps this panel's state for an ident it has already toggled. Window open states
    // go the other way: the earlier one wins, and a window it did not have stays as it is.
    for (const auto& [id, window] : earlier.toggled) toggled_.try_emplace(id, window);
    for (MountedWindow& window : windows_)
        if (auto open = earlier.open.find(window.number); open != earlier.open.end()) window.open = open->second;
}

// Returns the place that was hit, not its owner. The position is in the gauge's native pixels, or
// in box pixels for an outline.
std::optional<GaugeHit> Panel::gauge_at(std::size_t window, int x, int y) const {
    if (window >= windows_.size() || x < 0 || y < 0 || x >= windows_[window].width || y >= windows_[window].height)
        return std::nullopt;  // beyond the window: its gauges are clipped there
    // Goes backwards because later gauges are drawn over earlier ones, so the topmost is found
    // first. The test precedes the decrement, so the unsigned index ends the loop at 0 without
    // being used wrapped around.
    for (std::size_t index = gauges_.size(); index-- > 0;) {
        const MountedGauge& gauge = gauges_[index];
        if (gauge.window != window) continue;
        if (gauge.loaded() && !gauge.shown()) continue;  // a killed gauge is off the panel
        const Rect& box = gauge.box;
        if (!box.contains(x, y)) continue;
        // An outline counts as a hit and so covers the gauges beneath it.
        if (!gauge.loaded()) return GaugeHit{static_cast<int>(index), x - box.x, y - box.y};
        return GaugeHit{static_cast<int>(index), source_pixel_under(x - box.x, box.width, gauge.native_width),
                        source_pixel_under(y - box.y, box.height, gauge.native_height)};
    }
    return std::nullopt;
}

void Panel::click(std::size_t window, int x, int y) {
    std::optional<GaugeHit> hit = gauge_at(window, x, y);
    if (!hit || !gauges_[hit->gauge].loaded()) return;  // an outline takes no clicks
    // Any place of a shared gauge clicks the same session, and contained() needs the owner's index
    // to log and unload properly.
    std::size_t owner = gauges_[hit->gauge].owner;
    contained(owner, [&] { gauges_[owner].session->click(hit->x, hit->y); });
}

// Adds no log entry and counts no toggle. An already toggled ident has its state updated as well,
// to agree with the window. Throws std::out_of_range for an unknown index.
void Panel::set_window_open(std::size_t window, bool open) {
    MountedWindow& shown = windows_.at(window);
    shown.open = open;
    if (shown.ident)
        if (auto toggled = toggled_.find(*shown.ident); toggled != toggled_.end()) toggled->second.open = open;
}

// `loaded()` is asked again for each gauge and pass, since contained() may have unloaded it in an
// earlier one. Two passes over gauges A and B run A, B, A, B, so B's first pass comes before A's
// second.
void Panel::run(const Step& step) {
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, SetVariable>) {
                variables_.write_slot(s.id, s.slot);
            } else if constexpr (std::is_same_v<T, UpdatePasses>) {
                // Pass by pass, every gauge in turn, as the simulator refreshes
                // a panel; a gauge placed twice runs once.
                for (std::uint32_t pass = 0; pass < s.count; ++pass)
                    for (std::size_t index = 0; index < gauges_.size(); ++index)
                        if (gauges_[index].loaded() && gauges_[index].owner == index)
                            contained(index, [&] { gauges_[index].session->update_passes(1); });
            } else if constexpr (std::is_same_v<T, Click>) {
                // A click step names no window: its position is in pixels of the first one.
                click(0, s.x, s.y);
            } else {
                for (std::size_t index = 0; index < gauges_.size(); ++index)
                    if (gauges_[index].loaded() && gauges_[index].owner == index)
                        contained(index, [&] { gauges_[index].session->run(step); });
            }
        },
        step);
}

// Goes by owner, so a drawing shared by several places is settled once.
void Panel::settle_needles() {
    for (std::size_t index = 0; index < gauges_.size(); ++index)
        if (gauges_[index].loaded() && gauges_[index].owner == index) gauges_[index].drawing->settle_needles();
}

// Returns whether this call changed any part of the window. The list of places is rebuilt on the
// first call and whenever a gauge appears or disappears; otherwise the kept one is used again.
bool Panel::draw_changes(Canvas& canvas, std::size_t window) {
    WindowFrame& kept = frames_.at(window);
    bool gauges_changed = !kept.ready;
    // `placed` runs parallel to `gauges`, with a null drawing for a gauge that was not shown. The
    // comparison must come before the frame is drawn, because `placed` holds plain pointers that
    // do not keep a drawing alive.
    for (std::size_t i = 0; !gauges_changed && i < kept.gauges.size(); ++i)
        gauges_changed = (kept.placed[i].drawing != nullptr) != gauges_[kept.gauges[i]].shown();
    if (gauges_changed) {
        kept.gauges.clear();
        for (std::size_t index = 0; index < gauges_.size(); ++index)
            if (gauges_[index].window == window) kept.gauges.push_back(index);
        kept.placed.clear();
        // Room taken once, so that the places' pointers into it hold.
        kept.seen.assign(kept.gauges.size(), GaugeLooks{});
        // A fresh copy of the ground, so outlines are painted into the copy and grounds_ stays as
        // it was for draw().
        kept.background = grounds_.at(window);
        for (std::size_t i = 0; i < kept.gauges.size(); ++i) {
            MountedGauge& gauge = gauges_[kept.gauges[i]];
            // Boxes may reach past the window: the frame clips them. A gauge
            // placed more than once takes its changes at each place.
            const Rect& box = gauge.box;
            if (!gauge.loaded()) draw_outline(kept.background, gauge);
            if (!gauge.shown()) {
                // The empty entry keeps the indices of `placed` and `gauges` in step.
                kept.placed.push_back({nullptr, box.x, box.y, Rect{}});
            } else if (gauge.scaled()) {
                // Belongs to the place rather than the drawing, as places sharing one drawing can
                // have boxes of different sizes. It survives rebuilds of the list.
                if (!gauge.kept_scaled) gauge.kept_scaled = std::make_unique<ScaledGauge>();
                kept.placed.push_back(
                    {gauge.drawing.get(), box.x, box.y, Rect{0, 0, box.width, box.height}, gauge.kept_scaled.get()});
            } else {
                kept.placed.push_back({gauge.drawing.get(), box.x, box.y,
                                       Rect{0, 0, gauge.native_width, gauge.native_height}, nullptr, &kept.seen[i]});
            }
        }
        kept.ready = true;
    }
    kept.frame.draw(canvas, kept.background, kept.placed);
    return !kept.frame.damage().empty();
}

// Paints everything anew and leaves the kept frames alone. Gauges follow in layout order, so a
// later one covers an earlier one.
void Panel::draw(Canvas& canvas, std::size_t window) {
    const Canvas& ground = grounds_.at(window);
    canvas.reset(ground.width(), ground.height());
    for (int y = 0; y < ground.height(); ++y) std::copy_n(ground.row(y), ground.width(), canvas.row(y));
    for (MountedGauge& gauge : gauges_) {
        if (gauge.window != window) continue;
        if (!gauge.loaded()) {
            draw_outline(canvas, gauge);
        } else if (!gauge.shown()) {
            continue;  // the simulator leaves a killed gauge off its panel
        } else if (!gauge.scaled()) {
            gauge.drawing->draw(canvas, gauge.box.x, gauge.box.y);
        } else {
            // A scaled gauge is drawn at its native size first, then stretched into its box as a
            // finished picture.
            gauge.picture.reset(gauge.native_width, gauge.native_height);
            gauge.drawing->draw(gauge.picture, 0, 0);
            blit_.draw(gauge.picture, canvas, gauge.box.x, gauge.box.y, gauge.box.width, gauge.box.height);
        }
    }
}

void Panel::draw_outline(Canvas& canvas, const MountedGauge& gauge) {
    const Rect& box = gauge.box;
    canvas.fill({box.x, box.y, box.width, 1}, OUTLINE);
    // bottom() and right() lie one past the last pixel, hence the 1 taken off for these two edges.
    canvas.fill({box.x, box.bottom() - 1, box.width, 1}, OUTLINE);
    canvas.fill({box.x, box.y, 1, box.height}, OUTLINE);
    canvas.fill({box.right() - 1, box.y, 1, box.height}, OUTLINE);
    // The label, top left, at a size that stays readable however small
    // the box: cut after the last whole character that fits rather than
    // shrunk.
    const std::string& label = gauge.spec.label;
    // The text keeps 3 pixels free on each side, so a box under 8 wide would leave less than 2 for
    // it.
    if (label.empty() || box.width < 8) return;
    // A box 20 high gives 14, one 30 high is held to 18, and one 10 high is raised to 11.
    int text_height = std::clamp(box.height - 6, LABEL_MIN_HEIGHT, LABEL_MAX_HEIGHT);
    SizedFont& font = fonts_.fitted("Arial", 400, 1 << 16, text_height, 1);
    std::size_t shown = 0;
    for (int pen = 0; shown < label.size(); ++shown) {
        // The cast keeps bytes above 127 from turning into negative glyph numbers. In a box 64
        // wide there are 58 pixels for text: at 10 per character the sixth reaches 60, so the loop
        // stops with `shown` at 5.
        pen += font.glyph(static_cast<unsigned char>(label[shown])).advance;
        if (pen > box.width - 6) break;
    }
    // Inside the outline; a box lower than the label lets it run on below
    // rather than cut it in half.
    Rect inside = box.grown(-1);
    inside.height = std::max(inside.height, font.line_height() + 4);
    Painter painter(canvas);
    painter.clip_to(inside);
    // draw_text() is given the baseline, so the ascent is added to put the top of the letters 3
    // pixels below the box's top.
    painter.draw_text(font, std::string_view(label).substr(0, shown), box.x + 3, box.y + 3 + font.ascent(), OUTLINE);
}
