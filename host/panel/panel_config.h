// A panel definition (panel.cfg) as the simulator reads it: an INI-style
// text of sections and key=value lines.
//
//  - [Window Titles] names the windows (WindowNN=title); [WindowNN] describes
//    window NN: file= (its background bitmap, beside the panel.cfg),
//    size_mm= (its width in panel units), window_size_ratio=, position=,
//    visible=, ident=, and its gauges, gaugeNN=... in either form:
//        gaugeNN=NAME, x, y[, w[, h]]           (the module's first gauge)
//        gaugeNN=MODULE!GAUGE, x, y[, w[, h]]
//  - Keys and section names in any case; `//` and `;` start a comment
//    anywhere on a line; blank lines are skipped. Other sections and other
//    keys of a window are the simulator's business and are passed over.
//
// Everything is checked as it is read: a fault is one HostError line naming
// the file, the line number and what is wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

struct GaugeLine {
    int number = 0;      // NN of gaugeNN
    int line = 0;        // where it stands in the file, for messages
    std::string module;  // the module's file name without .gau
    std::optional<std::string> gauge;  // after '!'; none: the module's first gauge
    int x = 0, y = 0;    // in the window's panel units
    std::optional<int> width, height;
};

struct WindowConfig {
    int number = 0;  // NN of [WindowNN]
    int line = 0;    // the section's line
    std::string title;
    std::optional<std::string> background_file;  // file=, as written
    int background_line = 0;
    std::optional<int> size_mm;
    std::optional<double> window_size_ratio;
    std::optional<int> position;
    std::optional<bool> visible;
    std::optional<std::string> ident;
    std::vector<GaugeLine> gauges;  // by gauge number
};

struct PanelConfig {
    std::string file;  // the name messages use
    std::map<int, WindowConfig> windows;  // by window number
};

// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t PANEL_CONFIG_MAX_BYTES = 1 << 20;

// Parses panel.cfg text; `file` is the name that messages carry. Throws
// HostError "FILE:LINE: what is wrong".
PanelConfig parse_panel_config(std::string_view text, const std::string& file);

// Reads and parses a panel.cfg file (a regular file of at most
// PANEL_CONFIG_MAX_BYTES). Throws HostError.
PanelConfig read_panel_config(const std::filesystem::path& path);
