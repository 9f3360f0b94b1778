// A panel definition (panel.cfg) read as the simulator reads it: an
// INI-style text of sections and key=value lines.
//
//  - [Window Titles] names the windows (WindowNN=title); [WindowNN]
//    describes window NN: file= (its background bitmap, beside the
//    panel.cfg; file_1024= when file= is not given), size_mm=W[,H] (its size
//    in panel units), background_color=R,G,B (a window without a bitmap),
//    window_size_ratio=, position=, visible=, ident=, and its gauges:
//        gaugeNN=MODULE[!GAUGE], x, y[, w[, h[, PARAMETER]]]
//    MODULE may name folders with either slash; an empty field is "not
//    given"; the parameter is the rest of the line after the fifth comma.
//  - Keys, section names and file names in any case; `//` and `;` start a
//    comment anywhere on a line; blank lines are skipped; a UTF-8 byte-order
//    mark before the first line is skipped.
//
// What the simulator passes over (a malformed line, an unknown key, a gauge
// line it cannot use, a key given again) is passed over here too, with one
// warning naming the file and line. Only a file that cannot be read or holds
// no window at all is an error.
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
    std::string label;   // MODULE[!GAUGE] as written
    std::string module;  // the module's path under the gauges folder, '/' between folders, without .gau
    std::optional<std::string> gauge;  // after '!'; none: the module's first gauge
    int x = 0, y = 0;    // in the window's panel units
    std::optional<int> width, height;
    std::optional<std::string> parameter;  // handed to the gauge as written
};

struct ColorRgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct WindowConfig {
    int number = 0;  // NN of [WindowNN]
    int line = 0;    // the section's line
    std::string title;
    std::optional<std::string> background_file;  // file= (or file_1024=), as written
    int background_line = 0;
    std::optional<int> size_mm;         // width in panel units
    std::optional<int> size_mm_height;  // height in panel units, when given
    int size_line = 0;
    std::optional<ColorRgb> background_color;
    std::optional<double> window_size_ratio;
    std::optional<int> position;
    std::optional<bool> visible;
    std::optional<std::string> ident;
    std::vector<GaugeLine> gauges;  // by gauge number
};

struct PanelConfig {
    std::string file;  // the name messages use
    std::map<int, WindowConfig> windows;  // by window number
    // "FILE:LINE: what was passed over", one per line passed over, in file
    // order (at most MAX_WARNINGS, then one line saying how many more).
    std::vector<std::string> warnings;
};

// A gauge line's numbers lie within this many panel units (far beyond any
// window).
inline constexpr int PANEL_MAX_COORDINATE = 100000;
// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t PANEL_CONFIG_MAX_BYTES = 1 << 20;
// A file of nothing but bad lines says so this often, then counts the rest.
inline constexpr std::size_t PANEL_CONFIG_MAX_WARNINGS = 100;

// Parses panel.cfg text; `file` is the name that messages carry. Throws
// HostError "FILE: no [WindowNN] section" when there is no window at all.
PanelConfig parse_panel_config(std::string_view text, const std::string& file);

// Reads and parses a panel.cfg file (a regular file of at most
// PANEL_CONFIG_MAX_BYTES). Throws HostError.
PanelConfig read_panel_config(const std::filesystem::path& path);

// Gauges placed anew, written back: only the numbers of the gauge lines that
// changed are written, everything else stays byte for byte as it was (other
// lines, names, parameter strings, comments, spacing, line ends).

// A gauge line's numbers: x and y, and width and height where the line
// gives them (panel units).
struct GaugePlace {
    int x = 0, y = 0;
    std::optional<int> width, height;
    bool operator==(const GaugePlace&) const = default;
};

// `line` (a gaugeNN= line without its line end) with `place`'s numbers. A
// field that already holds its number stays as written; a changed one takes
// the new number where the old stood, its spaces before it widened or
// narrowed (to at least one) so that right-aligned columns stay aligned. A
// width or height the line lacks is added after its last field, ", " or ","
// as its y is written; one it has and `place` has not is emptied. Throws
// HostError when the line is not a gauge line with x and y.
std::string place_gauge_line(std::string_view line, const GaugePlace& place);

// The whole text with the lines numbered (from 1) in `places` rewritten by
// place_gauge_line. Throws HostError "line N: ..." for a line beyond the
// text or one that is not a gauge line.
std::string place_gauges(std::string_view text, const std::map<int, GaugePlace>& places);
