// One gauge set up for drawing: its module, the variables its session works
// on, the session and the drawing, built in the order each needs the last.
// Not yet installed, so that bindings can still be turned off first.
#pragma once

#include <filesystem>

#include "core/module.h"
#include "core/session.h"
#include "render/draw.h"
#include "render/fonts.h"

struct DrawnGauge {
    DrawnGauge(const std::filesystem::path& module_file, FontLibrary& fonts)
        : module(module_file), session(module, variables), drawing(session, fonts) {}

    Module module;
    VariableStore variables;
    Session session;
    GaugeDrawing drawing;
};
