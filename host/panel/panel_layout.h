// Where a panel's gauges sit and what lies behind them: the built-in layout
// of all eight gauges on one window, or windows of a panel.cfg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/canvas.h"
#include "panel/panel_config.h"

struct PanelGaugeSpec {
    std::string label;   // as the layout names it: MODULE!GAUGE or NAME
    std::string where;   // "FILE:LINE" or "built-in layout", for messages
    std::string module;  // the module's path under the gauges folder, without its extension
    std::optional<std::string> gauge;  // none: the module's first gauge
    int x = 0, y = 0;    // panel units
    std::optional<int> width, height;  // panel units
    std::optional<std::string> parameter;  // the gauge line's parameter string
    int line = 0;  // its line in the panel.cfg; 0 in the built-in layout
};

// The paint of a window without a background bitmap, unless its
// background_color says otherwise.
inline constexpr Rgba WINDOW_PAINT{60, 66, 72, 255};

// A window without a bitmap is bounded as the largest background is: at
// most this many pixels a side, and at most WINDOW_MAX_PIXELS in all.
inline constexpr int WINDOW_MAX_SIDE = 16384;
inline constexpr std::int64_t WINDOW_MAX_PIXELS = std::int64_t{64} << 20;

struct WindowLayout {
    int number = 0;                      // NN of [WindowNN]
    std::optional<std::uint32_t> ident;  // ident=, when it is a number
    std::string title;
    bool open = true;  // visible=0 starts it closed
    std::string where;  // "FILE:LINE" of its section, for messages
    // Panel pixels; empty when the window has no background bitmap.
    Canvas background;
    std::filesystem::path background_file;  // where it was read from, if anywhere
    // A window without a bitmap: its size in pixels (size_mm), 0 where not
    // given (then as large as its gauges need), and its paint.
    int width = 0, height = 0;
    Rgba paint = WINDOW_PAINT;
    // Panel units onto the background's pixels: its width / size_mm width,
    // its height / size_mm height (or the same as across).
    double pixels_per_unit_x = 1.0, pixels_per_unit_y = 1.0;
    std::vector<PanelGaugeSpec> gauges;  // in drawing order
};

struct PanelLayout {
    std::string source;  // "built-in layout" or the panel.cfg's name
    std::filesystem::path gauge_directory;
    std::vector<WindowLayout> windows;  // by window number, at least one
    // What was passed over reading it, one line each, said when the panel
    // is first loaded.
    std::vector<std::string> warnings;
};

// The folder `gaugehost` finds its own modules in: native/ beside bin/, or
// lib/gaugehost/ in an install.
std::filesystem::path default_gauge_directory();

// All eight gauges as they sit on the flight deck, over the deck's paint, on
// one window of PANEL_WIDTH x PANEL_HEIGHT pixels.
PanelLayout builtin_panel_layout();
inline constexpr int PANEL_WIDTH = 930;
inline constexpr int PANEL_HEIGHT = 716;

// Which windows of a panel.cfg to lay out.
struct WindowChoice {
    std::optional<int> number;  // this one; else the lowest-numbered
    bool every = false;         // without a number: all of them
};

// Windows of a panel.cfg read from `config_path`, their backgrounds read
// from beside it. A window asked for that cannot be shown (no such window, a
// background that cannot be read, a size beyond the bounds) throws
// HostError naming the file and line; with `every`, such a window is left
// out with a warning, and only when none is left is that an error.
PanelLayout panel_layout_from_config(const PanelConfig& config, const std::filesystem::path& config_path,
                                     WindowChoice choice, const std::filesystem::path& gauge_directory);

// The file `relative` ('/' between its parts) names under `directory`, each
// part matched without regard to case as the simulator's file system does.
// Nothing when absent, or when `relative` would leave `directory`.
std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& directory, const std::string& relative);

// The module file for a module path in `directory`: PATH.gau (the file the
// simulator loads, run by the 32-bit runner) or else PATH.so, each found by
// find_in_folder. Nothing when absent.
std::optional<std::filesystem::path> find_module_file(const std::filesystem::path& directory, const std::string& name);
