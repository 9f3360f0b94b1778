/*
 * Runs a fixed set of gauges over one shared variable store and draws them as a single picture.
 * Construction loads the gauges in place order and then installs them. A step goes to the store,
 * to every gauge or, for a click, to at most one. Drawing paints a background and then the gauges
 * in the same place order. The incremental path keeps its background and placement list between
 * calls and rebuilds them when a gauge's installed state changes.
 */
#include "render/panel.h"

#include <type_traits>
#include <variant>

#include "core/error.h"

namespace {

constexpr Rgba PANEL_PAINT{60, 66, 72, 255};     // the flight deck's grey
constexpr Rgba RECESS{24, 26, 29, 255};          // the cut-out each instrument sits in
constexpr Rgba PEDESTAL{42, 45, 49, 255};        // behind the thrust levers
constexpr Rgba LEVER_SLOT{16, 17, 19, 255};
constexpr int RECESS_MARGIN = 3;

}  // namespace

Panel::Panel(FontLibrary& fonts, bool bindings) {
    for (const PanelPlace& place : panel_places) {
        // This reference holds for one round only, since the next emplace_back may move the
        // elements. The module and session live on the heap, so their addresses survive such a
        // move.
        Mounted& gauge = gauges_.emplace_back();
        gauge.place = place;
        gauge.module = std::make_unique<Module>(resolve_module(std::string(place.deliverable)));
        gauge.session = std::make_unique<Session>(*gauge.module, variables_);
        if (!bindings) gauge.session->disable_bindings();
        gauge.drawing = std::make_unique<GaugeDrawing>(*gauge.session, fonts);
    }
    // Installing waits until every gauge has loaded, so a module that cannot be loaded throws
    // before any gauge is installed.
    for (Mounted& gauge : gauges_) gauge.session->install();
}

Panel::~Panel() = default;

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
                    for (Mounted& gauge : gauges_) gauge.session->update_passes(1);
            } else if constexpr (std::is_same_v<T, Click>) {
                // Reverse drawing order tries the topmost gauge first, and the break gives the
                // click to one gauge only. A click at (340, 560) is tried on the go-around button
                // as (4, 8), and if that misses its shown part, on the quadrant as (19, 136).
                for (auto gauge = gauges_.rbegin(); gauge != gauges_.rend(); ++gauge) {
                    if (!gauge->session->installed()) continue;
                    int x = s.x - gauge->place.x, y = s.y - gauge->place.y;
                    if (!shown_part(*gauge).contains(x, y)) continue;
                    gauge->session->click(x, y);
                    break;
                }
            } else {
                // The other step kinds are passed on whole, and each session handles them itself.
                for (Mounted& gauge : gauges_) gauge.session->run(step);
            }
        },
        step);
}

// Covered rows are cut off without shifting coordinates: with 70 covered, the part starts at gauge
// row 70, and place.y still means row 0.
Rect Panel::shown_part(const Mounted& gauge) {
    return Rect::from_edges(0, gauge.place.covered_rows, gauge.drawing->width(), gauge.drawing->height());
}

void Panel::settle_needles() {
    for (Mounted& gauge : gauges_) gauge.drawing->settle_needles();
}

void Panel::draw_background(Canvas& canvas) const {
    canvas.reset(PANEL_WIDTH, PANEL_HEIGHT, PANEL_PAINT);
    // The pedestal under the quadrant overlay, with a slot for each lever.
    for (const Mounted& gauge : gauges_) {
        // Installation is not checked here, so the pedestal stays when the quadrant is killed.
        if (gauge.place.deliverable != "trim-quadrant") continue;
        // For the quadrant at (321, 424) this covers columns 321 to 616 and rows 410 to 595; the
        // first slot starts at column 418.
        canvas.fill({gauge.place.x, gauge.place.y - 14, 296, 186}, PEDESTAL);
        for (int lever_x : {88, 118, 155, 185})
            canvas.fill({gauge.place.x + lever_x + 9, gauge.place.y + 4, 9, 150}, LEVER_SLOT);
    }
    // Each instrument sits in a dark cut-out; the overlay and the readout
    // have see-through faces and need none.
    for (const Mounted& gauge : gauges_) {
        if (gauge.place.deliverable == "trim-quadrant" || !gauge.session->installed()) continue;
        const PanelPlace& place = gauge.place;
        // The cut-out follows the visible part: a gauge at y = 12 with 70 covered rows starts at
        // row 82, before the margin is added.
        canvas.fill(Rect{place.x, place.y + place.covered_rows, gauge.drawing->width(),
                         gauge.drawing->height() - place.covered_rows}
                        .grown(RECESS_MARGIN),
                    RECESS);
    }
}

void Panel::draw(Canvas& canvas) {
    draw_background(canvas);
    for (Mounted& gauge : gauges_) {
        if (!gauge.session->installed()) continue;
        const PanelPlace& place = gauge.place;
        gauge.drawing->draw(canvas, place.x, place.y, shown_part(gauge));
    }
}

void Panel::draw_changes(Canvas& canvas) {
    // The background depends on which gauges are installed (a killed gauge
    // leaves no cut-out).
    bool gauges_changed = placed_.size() != gauges_.size();
    // The list is empty before the first call, so the size test alone forces a build then. Later,
    // a null drawing stands for a gauge that was not installed.
    for (std::size_t i = 0; !gauges_changed && i < gauges_.size(); ++i)
        gauges_changed = (placed_[i].drawing != nullptr) != gauges_[i].session->installed();
    if (gauges_changed) {
        placed_.clear();
        // Gauges that are not installed still get an entry, which keeps index i the same gauge in
        // both lists for the comparison above.
        for (Mounted& gauge : gauges_)
            placed_.push_back({gauge.session->installed() ? gauge.drawing.get() : nullptr, gauge.place.x,
                               gauge.place.y, gauge.session->installed() ? shown_part(gauge) : Rect{}});
        draw_background(background_);
    }
    frame_.draw(canvas, background_, placed_);
}
