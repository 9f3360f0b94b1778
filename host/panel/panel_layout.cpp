#include "panel/panel_layout.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/input_file.h"
#include "base/text.h"
#include "core/module.h"
#include "image/background_bitmap.h"

namespace {

constexpr Rgba PANEL_PAINT{60, 66, 72, 255};  // the flight deck's grey
constexpr Rgba RECESS{24, 26, 29, 255};       // the cut-out each instrument sits in
constexpr Rgba PEDESTAL{42, 45, 49, 255};     // behind the thrust levers
constexpr Rgba LEVER_SLOT{16, 17, 19, 255};
constexpr int RECESS_MARGIN = 3;

struct BuiltinPlace {
    const char* module;
    const char* gauge;
    int x, y;
    int width, height;  // the gauge's bitmap
};

// In drawing order: later gauges lie over earlier ones.
constexpr BuiltinPlace builtin_places[] = {
    {"upper-eicas", "upper-eicas", 15, 12, 290, 370},
    {"lower-eicas", "lower-eicas", 320, 12, 290, 370},
    {"fuel-synoptic", "fuel-synoptic", 625, 12, 290, 370},
    {"egt-dial", "VXR EGT", 15, 400, 302, 302},
    {"trim-quadrant", "400-TRIMPITCH", 321, 424, 288, 82},
    {"goaround-button", "747Toga", 336, 552, 26, 26},
    {"fuel-strip", "fuel-strip", 646, 410, 93, 140},
    {"monoread", "monoread", 758, 420, 152, 59},
};

// The background file as file= names it, beside the panel.cfg: a relative
// path that stays in that folder.
std::filesystem::path background_path(const WindowConfig& window, const std::filesystem::path& config_path,
                                      const std::string& where) {
    std::string name = *window.background_file;
    std::replace(name.begin(), name.end(), '\\', '/');  // panel.cfg files come from Windows
    std::filesystem::path relative(name);
    bool climbs = std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part == ".."; });
    if (relative.is_absolute() || relative.has_root_name() || climbs)
        throw HostError(where + ": file=" + printable(*window.background_file) +
                        " must name a bitmap in the panel.cfg's own folder");
    std::filesystem::path file = config_path.parent_path() / relative;
    // Nor may a link lead out of it: a panel.cfg from elsewhere must not
    // make the host read (and show) any file the user can read.
    std::error_code error;
    namespace fs = std::filesystem;
    fs::path folder = fs::weakly_canonical(fs::absolute(config_path.parent_path()), error);
    fs::path resolved = fs::weakly_canonical(fs::absolute(file), error);
    if (!error) {
        auto [folder_end, inside] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
        if (folder_end != folder.end())
            throw HostError(where + ": file=" + printable(*window.background_file) + " leads to " +
                            printable(resolved.string()) + ", outside the panel.cfg's own folder");
    }
    return file;
}

}  // namespace

std::filesystem::path default_gauge_directory() {
    // The folder itself, found as the host finds the files it ships with:
    // native/ beside bin/ as dist/ lays it out, or lib/gaugehost/ in an install.
    return host_file("native", ".").lexically_normal();
}

PanelLayout builtin_panel_layout() {
    PanelLayout layout;
    layout.source = "built-in layout";
    layout.title = "Engine, fuel and thrust";
    layout.gauge_directory = default_gauge_directory();
    Canvas& canvas = layout.background;
    canvas.reset(PANEL_WIDTH, PANEL_HEIGHT, PANEL_PAINT);
    for (const BuiltinPlace& place : builtin_places) {
        layout.gauges.push_back({std::string(place.module) + "!" + place.gauge, layout.source, place.module, place.gauge,
                                 place.x, place.y, std::nullopt, std::nullopt});
        if (std::string_view(place.module) == "trim-quadrant") {
            // The pedestal under the quadrant overlay, with a slot for each
            // lever; the overlay's face is see-through.
            canvas.fill({place.x, place.y - 14, 296, 186}, PEDESTAL);
            for (int lever_x : {88, 118, 155, 185})
                canvas.fill({place.x + lever_x + 9, place.y + 4, 9, 150}, LEVER_SLOT);
        }
    }
    // Each instrument sits in a dark cut-out; the overlay and the readout
    // have see-through faces and need none.
    for (const BuiltinPlace& place : builtin_places) {
        if (std::string_view(place.module) == "trim-quadrant") continue;
        canvas.fill(Rect{place.x, place.y, place.width, place.height}.grown(RECESS_MARGIN), RECESS);
    }
    return layout;
}

PanelLayout panel_layout_from_config(const PanelConfig& config, const std::filesystem::path& config_path,
                                     std::optional<int> window_number, const std::filesystem::path& gauge_directory) {
    auto chosen = window_number ? config.windows.find(*window_number) : config.windows.begin();
    if (chosen == config.windows.end())
        throw HostError(config.file + ": no [Window" + std::string(*window_number < 10 ? "0" : "") +
                        std::to_string(*window_number) + "] section");
    const WindowConfig& window = chosen->second;
    PanelLayout layout;
    layout.source = config.file;
    layout.window = window.number;
    layout.title = window.title;
    layout.gauge_directory = gauge_directory;
    if (window.background_file) {
        std::string where = config.file + ":" + std::to_string(window.background_line);
        std::filesystem::path file = background_path(window, config_path, where);
        std::string bytes;
        try {
            bytes = read_regular_file(file, BACKGROUND_MAX_BYTES, "background bitmap");
        } catch (const HostError& error) {
            throw HostError(where + ": " + error.what());
        }
        layout.background = decode_background(bytes, where + ": background bitmap " + file.string());
        layout.background_file = file;
        if (window.size_mm) layout.pixels_per_unit = static_cast<double>(layout.background.width()) / *window.size_mm;
    }
    for (const GaugeLine& line : window.gauges) {
        PanelGaugeSpec spec;
        spec.module = line.module;
        spec.gauge = line.gauge;
        spec.label = line.gauge ? line.module + "!" + *line.gauge : line.module;
        spec.where = config.file + ":" + std::to_string(line.line);
        spec.x = line.x;
        spec.y = line.y;
        spec.width = line.width;
        spec.height = line.height;
        layout.gauges.push_back(std::move(spec));
    }
    return layout;
}

std::optional<std::filesystem::path> find_module_file(const std::filesystem::path& directory, const std::string& name) {
    std::string wanted = name + ".so";
    std::error_code error;
    std::filesystem::path exact = directory / wanted;
    if (std::filesystem::is_regular_file(exact, error)) return exact;
    std::string folded = lowercase(wanted);
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        if (lowercase(entry->path().filename().string()) == folded && entry->is_regular_file(error))
            return entry->path();
    }
    return std::nullopt;
}
