// Large panels for the drawing benchmark and the incremental-frame tests:
// the built-in panel repeated side by side, each gauge a module of its own.
#pragma once

#include <filesystem>
#include <string>

#include "panel/panel_layout.h"

// A folder of module copies, one per gauge, so that one panel can hold a
// gauge many times (a module runs once per panel). Removed at the end.
class ModuleCopies {
public:
    ModuleCopies();
    ~ModuleCopies();
    ModuleCopies(const ModuleCopies&) = delete;
    ModuleCopies& operator=(const ModuleCopies&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The name of a copy of `module` (from `from`), made on first use.
    std::string copy(const std::filesystem::path& from, const std::string& module, int number);

private:
    std::filesystem::path folder_;
};

// `copies` built-in panels (their modules in `modules_from`) side by side,
// `across` to a row, each gauge a copy of its module in `modules`.
PanelLayout tiled_panel_layout(int copies, int across, const std::filesystem::path& modules_from,
                               ModuleCopies& modules);
