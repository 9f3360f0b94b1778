// gaugehost render MODULE [STEP]... -o FILE.png [--settle]
// gaugehost panel [STEP]... -o FILE.png [--cfg FILE [--window N]] [--gauges DIR] [--settle]
//
// The same steps as probe, then the picture: one gauge at one pixel per gauge
// pixel (the size of its root bitmap), or a panel: all eight gauges in the
// built-in layout, or one window of a panel.cfg. --settle
// brings every needle to the angle its value asks for before drawing;
// without it a needle shows where its limited turn per update pass has got
// to. Nothing is written unless every step and the drawing succeed.
#include <filesystem>
#include <string>

#include "base/files.h"
#include "cli/commands.h"
#include "cli/panel_options.h"
#include "core/module.h"
#include "core/steps.h"
#include "image/canvas.h"
#include "image/png_file.h"
#include "panel/panel.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"

int run_render(const CommandLine& line) {
    OutputFile output(*line.output);
    const RunPlan& plan = line.plan;
    std::filesystem::path module_path = resolve_module(plan.module);
    output.refuse_input(module_path);
    FontLibrary fonts;
    DrawnGauge gauge(module_path, fonts);
    if (!plan.bindings) gauge.session.disable_bindings();
    gauge.session.install();
    gauge.session.run_steps(plan.steps);
    if (line.has("--settle")) gauge.drawing.settle_needles();
    Canvas canvas(gauge.drawing.width(), gauge.drawing.height());
    gauge.drawing.draw(canvas, 0, 0);
    write_png(canvas, output);
    return 0;
}

int run_panel(const CommandLine& line) {
    OutputFile output(*line.output);
    PanelLayout layout = load_panel_layout(line);
    for (const std::filesystem::path& input : panel_input_files(line, layout)) output.refuse_input(input);
    FontLibrary fonts;
    Panel panel(std::move(layout), fonts, line.plan.bindings);
    for (const Step& step : line.plan.steps) panel.run(step);
    if (line.has("--settle")) panel.settle_needles();
    Canvas canvas;
    panel.draw(canvas);
    write_png(canvas, output);
    return 0;
}
