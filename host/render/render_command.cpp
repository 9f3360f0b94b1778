// gaugehost render MODULE [STEP]... -o FILE.png [--settle]
// gaugehost panel [STEP]... -o FILE.png [--settle]
//
// The same steps as probe, then the picture: one gauge at one pixel per gauge
// pixel (the size of its root bitmap), or all eight on one panel. --settle
// brings every needle to the angle its value asks for before drawing;
// without it a needle shows where its limited turn per update pass has got
// to. Nothing is written unless every step and the drawing succeed.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "commands.h"
#include "core/error.h"
#include "core/module.h"
#include "core/session.h"
#include "core/steps.h"
#include "render/canvas.h"
#include "render/draw.h"
#include "render/fonts.h"
#include "render/panel.h"
#include "render/png_file.h"

namespace {

struct PictureRequest {
    RunPlan plan;
    std::filesystem::path output;
    bool settle = false;
};

// Steps, -o FILE and --settle in any order; with `wants_module`, the one
// argument that is none of these is MODULE.
PictureRequest parse_picture_arguments(const Arguments& arguments, bool wants_module, const char* usage) {
    PictureRequest request;
    std::optional<std::string> output;
    std::optional<std::string> module;
    std::size_t index = 0;
    while (index < arguments.size()) {
        const std::string& argument = arguments[index];
        if (argument == "-o") {
            if (index + 1 >= arguments.size()) throw HostError("argument '-o': needs a file name");
            if (output) throw HostError("argument '-o " + arguments[index + 1] + "': the output is already " + *output);
            output = arguments[index + 1];
            if (output->empty()) throw HostError("argument '-o': the file name is empty");
            index += 2;
        } else if (argument == "--settle") {
            request.settle = true;
            ++index;
        } else if (parse_step(arguments, index, request.plan)) {
        } else if (wants_module && !module && !argument.starts_with("-")) {
            if (argument.empty()) throw HostError("MODULE is an empty argument");
            module = argument;
            ++index;
        } else {
            throw HostError("argument '" + argument + "': " +
                            (argument.starts_with("-") ? "unknown option" : "not a step (steps start with --)"));
        }
    }
    if (wants_module && !module) throw HostError(std::string("missing MODULE: usage: ") + usage);
    if (!output) throw HostError(std::string("missing -o FILE.png: usage: ") + usage);
    if (module) request.plan.module = *module;
    request.output = *output;
    return request;
}

int report(const char* command, const std::exception& error) {
    std::fprintf(stderr, "gaugehost %s: %s\n", command, error.what());
    return 2;
}

}  // namespace

int run_render(const Arguments& arguments) {
    try {
        PictureRequest request =
            parse_picture_arguments(arguments, true, "gaugehost render MODULE [STEP]... -o FILE.png [--settle]");
        Module module(resolve_module(request.plan.module));
        VariableStore variables;
        Session session(module, variables);
        if (!request.plan.bindings) session.disable_bindings();
        FontLibrary fonts;
        GaugeDrawing drawing(session, fonts);
        session.install();
        session.run_steps(request.plan.steps);
        if (request.settle) drawing.settle_needles();
        Canvas canvas(drawing.width(), drawing.height());
        drawing.draw(canvas, 0, 0);
        write_png(canvas, request.output);
        return 0;
    } catch (const std::exception& error) {  // HostError, or the library's own
        return report("render", error);
    }
}

int run_panel(const Arguments& arguments) {
    try {
        PictureRequest request =
            parse_picture_arguments(arguments, false, "gaugehost panel [STEP]... -o FILE.png [--settle]");
        FontLibrary fonts;
        Panel panel(fonts, request.plan.bindings);
        for (const Step& step : request.plan.steps) panel.run(step);
        if (request.settle) panel.settle_needles();
        Canvas canvas;
        panel.draw(canvas);
        write_png(canvas, request.output);
        return 0;
    } catch (const std::exception& error) {  // HostError, or the library's own
        return report("panel", error);
    }
}
