#include "panel/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <type_traits>
#include <variant>

#include "base/error.h"
#include "base/text.h"

namespace {

constexpr Rgba PANEL_PAINT{60, 66, 72, 255};  // a window without a background bitmap
constexpr Rgba OUTLINE{255, 196, 0, 255};     // a gauge the host could not load
constexpr int OUTLINE_SIZE = 64;              // its box when the layout gives no size

int to_pixels(int units, double pixels_per_unit) { return static_cast<int>(std::lround(units * pixels_per_unit)); }

std::string box_text(const Rect& box) {
    return "x " + std::to_string(box.x) + " to " + std::to_string(box.x + box.width) + ", y " + std::to_string(box.y) +
           " to " + std::to_string(box.y + box.height);
}

// Leaves only the gauge's box and why: it is drawn as an outline.
void unload(MountedGauge& gauge, std::string failure) {
    gauge.drawing.reset();
    gauge.session.reset();
    gauge.module.reset();
    gauge.failure = std::move(failure);
}

}  // namespace

Panel::Panel(FontLibrary& fonts, bool bindings) : Panel(builtin_panel_layout(), fonts, bindings) {}

Panel::Panel(PanelLayout layout, FontLibrary& fonts, bool bindings, std::function<void(const std::string&)> warn)
    : layout_(std::move(layout)), fonts_(fonts) {
    log_.reserve(2 * LOG_LIMIT);
    if (!warn) warn = [](const std::string& line) { std::fprintf(stderr, "gaugehost: %s\n", line.c_str()); };
    std::map<std::filesystem::path, std::string> placed;  // module file -> where it is placed first
    for (const PanelGaugeSpec& spec : layout_.gauges) {
        MountedGauge& gauge = gauges_.emplace_back();
        gauge.spec = spec;
        try {
            std::optional<std::filesystem::path> file = find_module_file(layout_.gauge_directory, spec.module);
            if (!file)
                throw HostError("no module " + spec.module + ".so in " + layout_.gauge_directory.string());
            std::error_code error;
            std::filesystem::path identity = std::filesystem::weakly_canonical(*file, error);
            if (auto [first, fresh] = placed.try_emplace(error ? *file : identity, spec.where); !fresh)
                throw HostError("its module is placed already at " + first->second + ", and a module runs once");
            gauge.module = std::make_unique<Module>(*file);
            if (spec.gauge) {
                const char* name = gauge.module->gauge().name;
                std::string found = name != nullptr ? name : "";
                if (lowercase(found) != lowercase(*spec.gauge))
                    throw HostError("module " + spec.module + " has no gauge '" + printable(*spec.gauge) +
                                    "' (its gauge is '" + printable(found) + "')");
            }
            gauge.session = std::make_unique<Session>(*gauge.module, variables_);
            if (!bindings) gauge.session->disable_bindings();
            gauge.drawing = std::make_unique<GaugeDrawing>(*gauge.session, fonts_);
        } catch (const std::exception& error) {
            unload(gauge, error.what());
        }
    }
    for (std::size_t index = 0; index < gauges_.size(); ++index) {
        MountedGauge& gauge = gauges_[index];
        if (!gauge.loaded()) continue;
        try {
            logged(index, [&] { gauge.session->install(); });
            gauge.native_width = gauge.drawing->width();
            gauge.native_height = gauge.drawing->height();
        } catch (const std::exception& error) {
            unload(gauge, error.what());
        }
    }

    // Boxes in panel pixels: the layout's units scaled onto the background.
    double scale = layout_.pixels_per_unit;
    int right = 0, bottom = 0;
    for (MountedGauge& gauge : gauges_) {
        const PanelGaugeSpec& spec = gauge.spec;
        gauge.box.x = to_pixels(spec.x, scale);
        gauge.box.y = to_pixels(spec.y, scale);
        int own_width = gauge.loaded() ? gauge.native_width : OUTLINE_SIZE;
        int own_height = gauge.loaded() ? gauge.native_height : OUTLINE_SIZE;
        if (spec.width && spec.height) {
            gauge.box.width = to_pixels(*spec.width, scale);
            gauge.box.height = to_pixels(*spec.height, scale);
        } else if (spec.width) {
            gauge.box.width = to_pixels(*spec.width, scale);
            gauge.box.height = static_cast<int>(std::lround(static_cast<double>(gauge.box.width) * own_height / own_width));
        } else {
            gauge.box.width = to_pixels(own_width, scale);
            gauge.box.height = to_pixels(own_height, scale);
        }
        gauge.box.width = std::max(gauge.box.width, 1);
        gauge.box.height = std::max(gauge.box.height, 1);
        right = std::max(right, gauge.box.x + gauge.box.width);
        bottom = std::max(bottom, gauge.box.y + gauge.box.height);
    }
    if (layout_.background.width() > 0) {
        width_ = layout_.background.width();
        height_ = layout_.background.height();
    } else {
        width_ = right;
        height_ = bottom;
    }
    for (const MountedGauge& gauge : gauges_) {
        const Rect& box = gauge.box;
        if (box.x < 0 || box.y < 0 || box.x + box.width > width_ || box.y + box.height > height_)
            throw HostError(gauge.spec.where + ": gauge " + printable(gauge.spec.label) + " (" + box_text(box) +
                            ") lies outside the window of " + std::to_string(width_) + " x " +
                            std::to_string(height_) + " pixels");
    }
    for (const MountedGauge& gauge : gauges_)
        if (!gauge.loaded())
            warn(gauge.spec.where + ": gauge " + printable(gauge.spec.label) + " is drawn as an outline: " +
                 gauge.failure);
}

Panel::~Panel() = default;

template <typename Action>
void Panel::logged(std::size_t index, Action action) {
    // Whatever the action throws, the events it made so far are logged.
    struct Keep {
        Panel& panel;
        std::size_t index;
        ~Keep() { panel.log_gauge(index); }
    } keep{*this, index};
    action();
}

void Panel::log_gauge(std::size_t index) {
    MountedGauge& gauge = gauges_[index];
    Session& session = *gauge.session;
    for (const KeyEvent& event : session.events())
        append_log({0, static_cast<int>(index), PanelLogEntry::Kind::event, event.id, event.value,
                    event.by == KeyEvent::Source::click, false});
    session.clear_events();
    int toggles_now = 0;
    for (const auto& [id, window] : session.windows()) toggles_now += window.toggles;
    if (toggles_now == gauge.window_toggles_logged) return;  // the usual pass: nothing to compare
    for (const auto& [id, window] : session.windows()) {
        auto logged_before = gauge.windows_logged.find(id);
        int toggles = window.toggles - (logged_before != gauge.windows_logged.end() ? logged_before->second.toggles : 0);
        for (int toggle = 0; toggle < toggles; ++toggle) {
            PanelWindow& state = windows_[id];
            state.open = !state.open;
            ++state.toggles;
            append_log({0, static_cast<int>(index), PanelLogEntry::Kind::window, id, 0, false, state.open});
        }
    }
    gauge.windows_logged = session.windows();
    gauge.window_toggles_logged = toggles_now;
}

void Panel::append_log(PanelLogEntry entry) {
    entry.number = ++log_count_;
    if (log_.size() == 2 * LOG_LIMIT) log_.erase(log_.begin(), log_.begin() + LOG_LIMIT);
    log_.push_back(entry);
}

std::optional<GaugeHit> Panel::gauge_at(int x, int y) const {
    for (std::size_t index = gauges_.size(); index-- > 0;) {
        const MountedGauge& gauge = gauges_[index];
        if (gauge.loaded() && !gauge.shown()) continue;  // a killed gauge is off the panel
        const Rect& box = gauge.box;
        if (!box.contains(x, y)) continue;
        if (!gauge.loaded()) return GaugeHit{static_cast<int>(index), x - box.x, y - box.y};
        return GaugeHit{static_cast<int>(index), source_pixel_under(x - box.x, box.width, gauge.native_width),
                        source_pixel_under(y - box.y, box.height, gauge.native_height)};
    }
    return std::nullopt;
}

void Panel::run(const Step& step) {
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, SetVariable>) {
                variables_.write_slot(s.id, s.slot);
            } else if constexpr (std::is_same_v<T, UpdatePasses>) {
                // Pass by pass, every gauge in turn, as the simulator refreshes
                // a panel.
                for (std::uint32_t pass = 0; pass < s.count; ++pass)
                    for (std::size_t index = 0; index < gauges_.size(); ++index)
                        if (gauges_[index].loaded())
                            logged(index, [&] { gauges_[index].session->update_passes(1); });
            } else if constexpr (std::is_same_v<T, Click>) {
                std::optional<GaugeHit> hit = gauge_at(s.x, s.y);
                if (!hit || !gauges_[hit->gauge].loaded()) return;  // an outline takes no clicks
                logged(hit->gauge, [&] { gauges_[hit->gauge].session->click(hit->x, hit->y); });
            } else {
                for (std::size_t index = 0; index < gauges_.size(); ++index)
                    if (gauges_[index].loaded()) logged(index, [&] { gauges_[index].session->run(step); });
            }
        },
        step);
}

void Panel::settle_needles() {
    for (MountedGauge& gauge : gauges_)
        if (gauge.loaded()) gauge.drawing->settle_needles();
}

void Panel::draw_background(Canvas& canvas) const {
    if (layout_.background.width() > 0) {
        canvas.reset(width_, height_);
        for (int y = 0; y < height_; ++y) std::copy_n(layout_.background.row(y), width_, canvas.row(y));
    } else {
        canvas.reset(width_, height_, PANEL_PAINT);
    }
}

bool Panel::draw_changes(Canvas& canvas) {
    bool gauges_changed = placed_.size() != gauges_.size() || background_.width() != width_ ||
                          background_.height() != height_;
    for (std::size_t i = 0; !gauges_changed && i < gauges_.size(); ++i)
        gauges_changed = (placed_[i].drawing != nullptr) != gauges_[i].shown();
    if (gauges_changed) {
        placed_.clear();
        draw_background(background_);
        for (MountedGauge& gauge : gauges_) {
            const Rect& box = gauge.box;
            if (!gauge.loaded()) draw_outline(background_, gauge);
            if (!gauge.shown()) {
                placed_.push_back({nullptr, box.x, box.y, Rect{}});
            } else if (gauge.scaled()) {
                if (!gauge.kept_scaled) gauge.kept_scaled = std::make_unique<ScaledGauge>();
                placed_.push_back({gauge.drawing.get(), box.x, box.y, Rect{0, 0, box.width, box.height},
                                   gauge.kept_scaled.get()});
            } else {
                placed_.push_back({gauge.drawing.get(), box.x, box.y, Rect{0, 0, gauge.native_width, gauge.native_height}});
            }
        }
    }
    frame_.draw(canvas, background_, placed_);
    return !frame_.damage().empty();
}

void Panel::draw(Canvas& canvas) {
    draw_background(canvas);
    for (MountedGauge& gauge : gauges_) {
        if (!gauge.loaded()) {
            draw_outline(canvas, gauge);
        } else if (!gauge.shown()) {
            continue;  // the simulator leaves a killed gauge off its panel
        } else if (!gauge.scaled()) {
            gauge.drawing->draw(canvas, gauge.box.x, gauge.box.y);
        } else {
            gauge.picture.reset(gauge.native_width, gauge.native_height);
            gauge.drawing->draw(gauge.picture, 0, 0);
            blit_.draw(gauge.picture, canvas, gauge.box.x, gauge.box.y, gauge.box.width, gauge.box.height);
        }
    }
}

void Panel::draw_outline(Canvas& canvas, const MountedGauge& gauge) {
    const Rect& box = gauge.box;
    canvas.fill({box.x, box.y, box.width, 1}, OUTLINE);
    canvas.fill({box.x, box.bottom() - 1, box.width, 1}, OUTLINE);
    canvas.fill({box.x, box.y, 1, box.height}, OUTLINE);
    canvas.fill({box.right() - 1, box.y, 1, box.height}, OUTLINE);
    // The label, as large as fits the box (within reason), top left.
    const std::string& label = gauge.spec.label;
    int text_width = box.width - 6, text_height = std::min(box.height - 6, 18);
    if (label.empty() || text_width < 4 || text_height < 4) return;
    SizedFont& font = fonts_.fitted("Arial", 400, text_width, text_height,
                                    static_cast<std::uint32_t>(std::min<std::size_t>(label.size(), 64)));
    Painter painter(canvas);
    painter.clip_to(box.grown(-1));  // inside the outline
    painter.draw_text(font, label, box.x + 3, box.y + 3 + font.ascent(), OUTLINE);
}
