#include "panel/panel_layout.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/input_file.h"
#include "base/text.h"
#include "core/module.h"
#include "image/background_bitmap.h"

namespace {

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

// The parts of a relative path written with either slash; nothing when it
// is absolute or climbs out ("..").
std::optional<std::vector<std::string>> path_parts(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');  // panel.cfg files come from Windows
    if (path.empty() || path.front() == '/' || path.find(':') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, slash - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// The background file as file= names it, beside the panel.cfg: a relative
// path that stays in that folder, in any case.
std::filesystem::path background_path(const WindowConfig& window, const std::filesystem::path& config_path,
                                      const std::string& where) {
    std::optional<std::vector<std::string>> parts = path_parts(*window.background_file);
    if (!parts)
        throw HostError(where + ": file=" + printable(*window.background_file) +
                        " must name a bitmap in the panel.cfg's own folder");
    std::filesystem::path folder = config_path.parent_path();
    std::string relative;
    for (const std::string& part : *parts) relative += (relative.empty() ? "" : "/") + part;
    std::filesystem::path file = folder / relative;  // as written, when not found: reading it says what is wrong
    if (std::optional<std::filesystem::path> found = find_in_folder(folder.empty() ? "." : folder, relative))
        file = *found;
    // Nor may a link lead out of it: a panel.cfg from elsewhere must not
    // make the host read (and show) any file the user can read.
    std::error_code error;
    std::filesystem::path real_folder = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), error);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(file), error);
    if (!error) {
        auto [folder_end, inside] =
            std::mismatch(real_folder.begin(), real_folder.end(), resolved.begin(), resolved.end());
        if (folder_end != real_folder.end())
            throw HostError(where + ": file=" + printable(*window.background_file) + " leads to " +
                            printable(resolved.string()) + ", outside the panel.cfg's own folder");
    }
    return file;
}

std::string where_in(const PanelConfig& config, int line) { return config.file + ":" + std::to_string(line); }

std::string window_name(int number) { return "[Window" + std::string(number < 10 ? "0" : "") + std::to_string(number) + "]"; }

// One window of the file, its background read. Throws HostError.
WindowLayout window_layout(const PanelConfig& config, const WindowConfig& window,
                           const std::filesystem::path& config_path) {
    WindowLayout layout;
    layout.number = window.number;
    layout.title = window.title;
    layout.open = window.visible.value_or(true);
    layout.where = where_in(config, window.line);
    if (window.ident) {
        layout.ident = parse_whole<std::uint32_t>(*window.ident);
    }
    if (window.background_color) {
        const ColorRgb& color = *window.background_color;
        layout.paint = {color.r, color.g, color.b, 255};
    }
    if (window.background_file) {
        std::string where = where_in(config, window.background_line);
        std::filesystem::path file = background_path(window, config_path, where);
        std::string bytes;
        try {
            bytes = read_regular_file(file, BACKGROUND_MAX_BYTES, "background bitmap");
        } catch (const HostError& error) {
            throw HostError(where + ": " + error.what());
        }
        layout.background = decode_background(bytes, where + ": background bitmap " + file.string());
        layout.background_file = file;
        if (window.size_mm) {
            layout.pixels_per_unit_x = static_cast<double>(layout.background.width()) / *window.size_mm;
            layout.pixels_per_unit_y = window.size_mm_height
                                           ? static_cast<double>(layout.background.height()) / *window.size_mm_height
                                           : layout.pixels_per_unit_x;
        }
    } else if (window.size_mm) {
        // One unit a pixel, bounded as a background is.
        int width = *window.size_mm, height = window.size_mm_height.value_or(0);
        if (width > WINDOW_MAX_SIDE || height > WINDOW_MAX_SIDE ||
            std::int64_t{width} * height > WINDOW_MAX_PIXELS)
            throw HostError(where_in(config, window.size_line) + ": window " + std::to_string(window.number) +
                            " without a bitmap would be " + std::to_string(width) + " x " +
                            (height > 0 ? std::to_string(height) : "?") + " pixels, more than " +
                            std::to_string(WINDOW_MAX_SIDE) + " a side or " + std::to_string(WINDOW_MAX_PIXELS) +
                            " pixels in all");
        layout.width = width;
        layout.height = height;
    } else if (window.gauges.empty()) {
        throw HostError(layout.where + ": window " + std::to_string(window.number) +
                        " has no bitmap, no size_mm and no gauges: nothing to show");
    }
    for (const GaugeLine& line : window.gauges) {
        PanelGaugeSpec spec;
        spec.module = line.module;
        spec.gauge = line.gauge;
        spec.label = line.label;
        spec.where = where_in(config, line.line);
        spec.line = line.line;
        spec.x = line.x;
        spec.y = line.y;
        spec.width = line.width;
        spec.height = line.height;
        spec.parameter = line.parameter;
        layout.gauges.push_back(std::move(spec));
    }
    return layout;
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
    layout.gauge_directory = default_gauge_directory();
    WindowLayout& window = layout.windows.emplace_back();
    window.title = "Engine, fuel and thrust";
    window.where = layout.source;
    Canvas& canvas = window.background;
    canvas.reset(PANEL_WIDTH, PANEL_HEIGHT, WINDOW_PAINT);
    for (const BuiltinPlace& place : builtin_places) {
        window.gauges.push_back({std::string(place.module) + "!" + place.gauge, layout.source, place.module,
                                 place.gauge, place.x, place.y, std::nullopt, std::nullopt, std::nullopt});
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
                                     WindowChoice choice, const std::filesystem::path& gauge_directory) {
    PanelLayout layout;
    layout.source = config.file;
    layout.gauge_directory = gauge_directory;
    layout.warnings = config.warnings;
    if (choice.number) {
        auto chosen = config.windows.find(*choice.number);
        if (chosen == config.windows.end()) throw HostError(config.file + ": no " + window_name(*choice.number) + " section");
        layout.windows.push_back(window_layout(config, chosen->second, config_path));
    } else if (!choice.every) {
        layout.windows.push_back(window_layout(config, config.windows.begin()->second, config_path));
    } else {
        // Every window that can be shown; one that cannot is said once and
        // left out, so that one bad window does not cost the others.
        std::optional<HostError> first_failure;
        for (const auto& [number, window] : config.windows) {
            try {
                layout.windows.push_back(window_layout(config, window, config_path));
            } catch (const HostError& error) {
                if (!first_failure) first_failure = error;
                layout.warnings.push_back(std::string(error.what()) + "; window " + std::to_string(number) +
                                          " is left out");
            }
        }
        if (layout.windows.empty()) throw *first_failure;
    }
    return layout;
}

std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& directory, const std::string& relative) {
    std::optional<std::vector<std::string>> parts = path_parts(relative);
    if (!parts) return std::nullopt;
    std::filesystem::path at = directory;
    std::error_code error;
    for (std::size_t index = 0; index < parts->size(); ++index) {
        const std::string& part = (*parts)[index];
        bool last = index + 1 == parts->size();
        auto fits = [&](const std::filesystem::path& path) {
            return last ? std::filesystem::is_regular_file(path, error) : std::filesystem::is_directory(path, error);
        };
        if (fits(at / part)) {
            at /= part;
            continue;
        }
        std::string folded = lowercase(part);
        std::optional<std::filesystem::path> found;
        for (std::filesystem::directory_iterator entry(at, error), end; !error && entry != end; entry.increment(error)) {
            if (lowercase(entry->path().filename().string()) == folded && fits(entry->path())) {
                found = entry->path();
                break;
            }
        }
        if (!found) return std::nullopt;
        at = *found;
    }
    return at;
}

std::optional<std::filesystem::path> find_module_file(const std::filesystem::path& directory, const std::string& name) {
    // The file the simulator loads comes first; a native twin after it.
    if (auto gau = find_in_folder(directory, name + ".gau")) return gau;
    return find_in_folder(directory, name + ".so");
}
