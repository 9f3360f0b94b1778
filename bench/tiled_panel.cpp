/*
 * Builds a larger panel by repeating the built-in one in a grid, copying its background and
 * shifting its gauges tile by tile. The layout holds only module names and the temporary folder's
 * path, so the ModuleCopies must outlive the loading of its modules.
 */
#include "tiled_panel.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/error.h"

ModuleCopies::ModuleCopies() {
    // mkdtemp overwrites the six X's in place, so this string then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tiled-panel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw HostError("cannot make a folder under " + pattern);
    folder_ = pattern;
}

ModuleCopies::~ModuleCopies() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string ModuleCopies::copy(const std::filesystem::path& from, const std::string& module, int number) {
    std::string name = module + "-" + std::to_string(number);
    std::filesystem::path to = folder_ / (name + ".so");
    // Later panels reuse the files: 4 tiles after 1 copy only numbers 1 to 3.
    if (!std::filesystem::exists(to)) {
        std::optional<std::filesystem::path> file = find_module_file(from, module);
        if (!file) throw HostError("no module " + module + " in " + from.string());
        std::filesystem::copy_file(*file, to);
    }
    return name;
}

PanelLayout tiled_panel_layout(int copies, int across, const std::filesystem::path& modules_from,
                               ModuleCopies& modules) {
    const PanelLayout builtin = builtin_panel_layout();
    const WindowLayout& one = builtin.windows.front();
    PanelLayout layout;
    // Rounds up: 5 copies, 2 across, take 3 rows.
    int down = (copies + across - 1) / across;
    layout.source = std::to_string(copies) + " built-in panels";
    layout.gauge_directory = modules.folder();
    WindowLayout& tiled = layout.windows.emplace_back();
    tiled.background.reset(one.background.width() * across, one.background.height() * down);
    for (int copy = 0; copy < copies; ++copy) {
        // With 4 across, copy 5 lands in column 1, row 1.
        int left = copy % across * one.background.width(), top = copy / across * one.background.height();
        for (int y = 0; y < one.background.height(); ++y)
            std::copy_n(one.background.row(y), one.background.width(), tiled.background.row(top + y) + left);
        for (PanelGaugeSpec gauge : one.gauges) {
            gauge.module = modules.copy(modules_from, gauge.module, copy);
            gauge.x += left;
            gauge.y += top;
            tiled.gauges.push_back(gauge);
        }
    }
    return layout;
}
