/*
 * Puts a single gauge or a whole panel behind one Stage interface, so a caller can run steps, ask
 * for the bounds and draw without knowing which it holds. Steps go to the gauge's session or to
 * the panel, and draw returns a reference to a canvas the stage owns.
 */
#include "panel/stage.h"

#include "base/error.h"
#include "core/module.h"
#include "core/session.h"
#include "panel/panel.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"

namespace {

class GaugeStage : public Stage {
public:
    GaugeStage(const std::string& module, FontLibrary& fonts)
        : gauge_(resolve_module(module), fonts) {
        // Sizing the canvas here, once the session is installed, lets bounds answer before the
        // first draw.
        session_.install();
        canvas_.reset(drawing_.width(), drawing_.height());
    }
    void run(const Step& step) override { session_.run(step); }
    Rect bounds() const override { return canvas_.bounds(); }
    std::string_view click_space() const override { return "gauge"; }
    const Canvas& draw() override {
        if (!session_.installed()) throw HostError("the gauge is not installed, so there is nothing to draw");
        // A draw at an unchanged size reuses the clear background.
        if (background_.width() != drawing_.width() || background_.height() != drawing_.height())
            background_.reset(drawing_.width(), drawing_.height(), TRANSPARENT);
        placed_.assign(1, PlacedGauge{&drawing_, 0, 0, background_.bounds()});
        frame_.draw(canvas_, background_, placed_);
        return canvas_;
    }

private:
    Canvas background_;  // nothing: what no element covers stays see-through
    std::vector<PlacedGauge> placed_;
    IncrementalFrame frame_;
    DrawnGauge gauge_;
    // Both references point into gauge_, and members are initialised in declaration order, so
    // gauge_ must stay declared above them.
    Session& session_ = gauge_.session;
    GaugeDrawing& drawing_ = gauge_.drawing;
    Canvas canvas_;
};

class PanelStage : public Stage {
public:
    PanelStage(PanelLayout layout, FontLibrary& fonts) : panel_(std::move(layout), fonts, true) {}
    void run(const Step& step) override { panel_.run(step); }
    // Asked of the panel, since canvas_ is not handed to it until the first draw.
    Rect bounds() const override { return {0, 0, panel_.width(), panel_.height()}; }
    std::string_view click_space() const override { return "panel"; }
    const Canvas& draw() override {
        panel_.draw_changes(canvas_);
        return canvas_;
    }

private:
    Panel panel_;
    Canvas canvas_;
};

}  // namespace

std::unique_ptr<Stage> gauge_stage(const std::string& module, FontLibrary& fonts) {
    return std::make_unique<GaugeStage>(module, fonts);
}

std::unique_ptr<Stage> panel_stage(FontLibrary& fonts) { return panel_stage(builtin_panel_layout(), fonts); }

std::unique_ptr<Stage> panel_stage(PanelLayout layout, FontLibrary& fonts) {
    return std::make_unique<PanelStage>(std::move(layout), fonts);
}
