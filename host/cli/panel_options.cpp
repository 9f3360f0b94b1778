/*
 * Turns the shared panel options into a layout and lists the files that layout draws on. Option
 * values are checked before the panel.cfg is read, so a bad value is reported first. The file list
 * needs the layout already loaded from the same command line.
 */
#include "cli/panel_options.h"

#include <system_error>

#include "base/error.h"

std::vector<OptionSpec> panel_layout_options(std::initializer_list<OptionSpec> more) {
    std::vector<OptionSpec> options = {
        {"--cfg", "FILE", "lay the panel out by this panel.cfg (else the built-in layout)"},
        {"--window", "N", "the panel.cfg's window N (else its lowest-numbered)", false, false, "--cfg"},
        {"--gauges", "DIR", "find the modules in DIR (else the host's own)"},
    };
    options.insert(options.end(), more);
    return options;
}

PanelLayout load_panel_layout(const CommandLine& line, bool every_window) {
    std::optional<std::string> config = line.value("--cfg");
    std::optional<std::string> gauges = line.value("--gauges");
    std::optional<int> window;
    if (std::optional<std::string> text = line.value("--window")) {
        // Text that does not parse leaves `window` empty and is refused like a number out of
        // range; 0 and 999 are both accepted.
        window = parse_whole<int>(*text);
        if (!window || *window < 0 || *window > 999)
            throw UsageError("argument '--window " + printable(*text) + "': a window number 0 to 999 is needed");
    }
    if (config && config->empty()) throw UsageError("argument '--cfg': the file name is empty");
    std::filesystem::path directory = default_gauge_directory();
    if (gauges) {
        // With an error_code, is_directory returns false on failure instead of throwing, so a path
        // that cannot be examined also ends as this UsageError.
        std::error_code error;
        if (gauges->empty() || !std::filesystem::is_directory(*gauges, error))
            throw UsageError("argument '--gauges " + printable(*gauges) + "': not a folder");
        directory = *gauges;
    }
    if (!config) {
        PanelLayout layout = builtin_panel_layout();
        layout.gauge_directory = directory;
        return layout;
    }
    std::filesystem::path file(*config);
    // Read outside the try: if reading itself throws, there are no collected warnings to print.
    PanelConfig read = read_panel_config(file);
    try {
        return panel_layout_from_config(read, file, WindowChoice{window, every_window}, directory);
    } catch (const HostError&) {
        // What was passed over may be why the window cannot be shown: said
        // before the error itself.
        for (const std::string& warning : read.warnings) print_warning(warning);
        throw;
    }
}

std::vector<std::filesystem::path> panel_input_files(const CommandLine& line, const PanelLayout& layout) {
    std::vector<std::filesystem::path> files;
    if (std::optional<std::string> config = line.value("--cfg")) files.emplace_back(*config);
    for (const WindowLayout& window : layout.windows) {
        if (!window.background_file.empty()) files.push_back(window.background_file);
        // A gauge whose module is not found adds nothing, and a module used by several gauges is
        // listed once for each.
        for (const PanelGaugeSpec& gauge : window.gauges)
            if (auto module = find_module_file(layout.gauge_directory, gauge.module)) files.push_back(*module);
    }
    return files;
}
