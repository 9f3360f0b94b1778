// Where a panel's gauges sit and what lies behind them: the built-in layout
// of all eight gauges, or one window of a panel.cfg.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/canvas.h"
#include "panel/panel_config.h"

struct PanelGaugeSpec {
    std::string label;   // as the layout names it: MODULE!GAUGE or NAME
    std::string where;   // "FILE:LINE" or "built-in layout", for messages
    std::string module;  // the module's file name without its extension
    std::optional<std::string> gauge;  // none: the module's first gauge
    int x = 0, y = 0;    // panel units
    std::optional<int> width, height;  // panel units
};

struct PanelLayout {
    std::string source;    // "built-in layout" or the panel.cfg's name
    int window = 0;
    std::string title;
    // Panel pixels; empty when the window has no background bitmap (it is
    // then painted grey and made as large as its gauges need).
    Canvas background;
    std::filesystem::path background_file;  // where it was read from, if anywhere
    double pixels_per_unit = 1.0;  // background width / size_mm
    std::filesystem::path gauge_directory;
    std::vector<PanelGaugeSpec> gauges;  // in drawing order
};

// The folder `gaugehost` finds its own modules in: native/ beside bin/, or
// lib/gaugehost/ in an install.
std::filesystem::path default_gauge_directory();

// All eight gauges as they sit on the flight deck, over the deck's paint, on
// a panel of PANEL_WIDTH x PANEL_HEIGHT pixels.
PanelLayout builtin_panel_layout();
inline constexpr int PANEL_WIDTH = 930;
inline constexpr int PANEL_HEIGHT = 716;

// Window `window` (or the lowest-numbered) of a panel.cfg read from
// `config_path`. The background bitmap is read from beside the panel.cfg.
// Throws HostError naming the file and line.
PanelLayout panel_layout_from_config(const PanelConfig& config, const std::filesystem::path& config_path,
                                     std::optional<int> window, const std::filesystem::path& gauge_directory);

// The module file for a module name in `directory`: NAME.so, matched without
// regard to case as the simulator's file system does. Nothing when absent.
std::optional<std::filesystem::path> find_module_file(const std::filesystem::path& directory, const std::string& name);
