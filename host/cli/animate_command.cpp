// gaugehost animate --scenario FILE [MODULE | --cfg FILE [--window N]] -o FILE.webp
//
// Plays a scenario on one gauge, on the full panel or on a panel.cfg's
// window, and writes it as an animated WebP at 18 frames per second: each
// frame runs the steps due by its time and one update pass (the host's
// rate), so needles travel at their limited rate. Nothing is written unless
// the scenario reads and plays through.
#include <cstdio>
#include <string>

#include "base/files.h"
#include "cli/commands.h"
#include "cli/panel_options.h"
#include "core/module.h"
#include "core/scenario.h"
#include "image/webp_animation.h"
#include "panel/panel.h"
#include "panel/stage.h"
#include "render/fonts.h"

int run_animate(const CommandLine& line) {
    std::optional<std::string> scenario_file = line.value("--scenario");
    if (!scenario_file) throw UsageError("missing --scenario FILE");
    OutputFile output(*line.output);
    output.refuse_input(*scenario_file);
    // One gauge, or a panel: the built-in one or the panel.cfg's window, as
    // `panel` draws it (the parser has refused MODULE with --cfg).
    std::optional<PanelLayout> layout;
    if (line.operand) {
        output.refuse_input(resolve_module(*line.operand));
    } else {
        layout = load_panel_layout(line);
        for (const std::filesystem::path& input : panel_input_files(line, *layout)) output.refuse_input(input);
    }
    Scenario scenario = read_scenario(*scenario_file);
    FontLibrary fonts;
    std::unique_ptr<Stage> stage = layout ? panel_stage(std::move(*layout), fonts) : gauge_stage(*line.operand, fonts);
    check_clicks(scenario, stage->bounds(), stage->click_space());
    WebpAnimation animation(stage->bounds().width, stage->bounds().height);
    int frames = 0;
    play_frames(scenario, *stage, [&](int frame, const Canvas& picture) {
        animation.add(picture, frame_timestamp_ms(frame));
        frames = frame + 1;
    });
    std::vector<std::uint8_t> bytes = animation.finish(frame_timestamp_ms(frames));
    output.write([&](std::FILE* out) { std::fwrite(bytes.data(), 1, bytes.size(), out); });
    return 0;
}
