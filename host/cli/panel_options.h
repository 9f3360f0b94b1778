// Which panel a command shows, from its options: --cfg FILE (a panel.cfg;
// without it, the built-in layout), --window N (that window of the file;
// without it, the lowest-numbered) and --gauges DIR (where the modules are;
// without it, the host's own native modules).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <vector>

#include "cli/command_line.h"
#include "panel/panel_layout.h"

// The three options, for the command table, followed by the command's own
// `more`.
std::vector<OptionSpec> panel_layout_options(std::initializer_list<OptionSpec> more);

// The layout the command line's options name: the window --window names,
// else every window when `every_window` (the live panel), else the
// lowest-numbered. Throws UsageError for a bad option value and HostError
// for what makes the window impossible (naming the file and line).
PanelLayout load_panel_layout(const CommandLine& line, bool every_window = false);

// The files that showing `layout` reads: the panel.cfg the command line
// names, the background bitmap and every gauge's module (so that an output
// can refuse to be one of them).
std::vector<std::filesystem::path> panel_input_files(const CommandLine& line, const PanelLayout& layout);
