// How long drawing takes, and what it allocates once the first frame has
// filled the caches; not a test (times depend on the machine).
//
//   render_benchmark [FRAMES] [--scenario FILE] [--cfg FILE [--window N]]
//   render_benchmark --gauges-per-panel
//   render_benchmark --animate-growth
//
// Without options: one line per gauge for FRAMES full draws of it, then the
// take-off scenario on the full panel, then the animation encoder. With
// --scenario or --cfg: that scenario (else the take-off) on that panel.cfg's
// window (else the built-in panel). A panel run plays the scenario at 18
// frames per second three times over and prints, per frame after the first,
// the time of a frame (the scenario's steps, one update pass of every gauge
// and the drawing of what changed), the time of a memcpy of as many RGBA
// bytes as the frame has, their ratio and the allocations, then the median
// of the three ratios. --gauges-per-panel plays the take-off on panels of 8,
// 32 and 128 gauges (the built-in panel side by side, each gauge a module of
// its own) and prints what a frame costs per gauge. --animate-growth runs
// animate's loop on those panels for N and 2N frames and prints its time per
// gauge and frame, which stays flat when the time grows linearly in both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "base/error.h"
#include "base/text.h"
#include "core/module.h"
#include "core/scenario.h"
#include "core/session.h"
#include "deliverable_names.h"
#include "image/canvas.h"
#include "image/webp_animation.h"
#include "panel/panel.h"
#include "panel/panel_config.h"
#include "panel/panel_layout.h"
#include "panel/stage.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"
#include "tiled_panel.h"

namespace {

const std::string TAKE_OFF = SOURCE_DIR "/scenarios/take-off.scenario";

// A take-off state that lights every part of the gauges measured.
const std::vector<std::pair<std::uint32_t, double>> take_off = {
    {136, 17039}, {171, 17000}, {206, 17060}, {241, 17020}, {144, 16000}, {179, 16192}, {214, 15900},
    {249, 16100}, {341, 15},    {329, 8190},  {333, 1},     {135, 16300}, {170, 16250}, {205, 16320},
    {240, 16280}, {138, 11800}, {173, 11750}, {208, 11820}, {243, 11790}, {289, 6800000}, {291, 4080000},
    {293, 2720000}, {297, 4080000}, {299, 2720000},
};

using Clock = std::chrono::steady_clock;
double micros(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }
double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void measure(const std::string& deliverable, int frames) {
    FontLibrary fonts;
    DrawnGauge gauge(resolve_module(deliverable), fonts);
    Session& session = gauge.session;
    GaugeDrawing& drawing = gauge.drawing;
    session.install();
    for (auto [id, value] : take_off) session.variables().write_number(id, value);
    session.update_passes(3);
    drawing.settle_needles();
    Canvas canvas(drawing.width(), drawing.height());
    auto first_start = Clock::now();
    drawing.draw(canvas, 0, 0);
    auto first_end = Clock::now();

    long before = allocations_so_far();
    auto start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) drawing.draw(canvas, 0, 0);
    auto end = Clock::now();
    long allocated = allocations_so_far() - before;

    std::printf("%-16s %3d x %3d  first frame %8.1f us  then %7.1f us per frame over %d frames, %ld allocations\n",
                deliverable.c_str(), drawing.width(), drawing.height(), micros(first_end - first_start),
                micros(end - start) / frames, frames, allocated);
}

struct PanelRound {
    double frame_us;
    double update_us;  // of which the scenario's steps and the update pass
    double draw_us;    // and the drawing
    double memcpy_us;
    long allocations;
};

// One play of the scenario on a new panel, timed frame by frame after the
// first, then as many memcpys of the frame's bytes.
PanelRound panel_round(const Scenario& scenario, const PanelLayout& layout, FontLibrary& fonts) {
    std::unique_ptr<Stage> stage = panel_stage(layout, fonts);
    check_clicks(scenario, stage->bounds(), stage->click_space());
    ScenarioPlayer player(scenario);
    const int frames = scenario_frame_count(scenario);
    // The first frame fills the caches (fonts, glyphs, composed layers).
    player.play_frame(0, *stage);
    stage->draw();
    long allocations_before = allocations_so_far();
    Clock::duration updating{}, drawing{};
    for (int frame = 1; frame < frames; ++frame) {
        auto start = Clock::now();
        player.play_frame(frame, *stage);
        auto updated = Clock::now();
        stage->draw();
        updating += updated - start;
        drawing += Clock::now() - updated;
    }
    long allocations = allocations_so_far() - allocations_before;

    const std::size_t bytes = static_cast<std::size_t>(stage->bounds().width) * stage->bounds().height * sizeof(Rgba);
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    auto copy_start = Clock::now();
    for (int i = 1; i < frames; ++i) {
        from[static_cast<std::size_t>(i) % bytes] = static_cast<unsigned char>(i);
        std::memcpy(to.data(), from.data(), bytes);
        asm volatile("" : : "r"(to.data()) : "memory");  // the copy is used
    }
    auto copy_end = Clock::now();
    double per_frame = 1.0 / (frames - 1);
    return {micros(updating + drawing) * per_frame, micros(updating) * per_frame, micros(drawing) * per_frame,
            micros(copy_end - copy_start) * per_frame, allocations};
}

struct PanelFigures {
    double ratio;     // frame / memcpy, the median of three rounds
    double frame_us;  // the frame of the median round
    long allocations; // the most any round made after its first frame
};

// The scenario on the layout's panel, three times, against memcpy.
PanelFigures measure_panel(const Scenario& scenario, const PanelLayout& layout, FontLibrary& fonts) {
    std::vector<PanelRound> rounds;
    for (int round = 1; round <= 3; ++round) {
        PanelRound r = rounds.emplace_back(panel_round(scenario, layout, fonts));
        std::printf("  round %d: frame %.1f us (steps and update pass %.1f, draw %.1f), memcpy %.1f us, "
                    "frame / memcpy %.2f, %ld allocations\n",
                    round, r.frame_us, r.update_us, r.draw_us, r.memcpy_us, r.frame_us / r.memcpy_us, r.allocations);
    }
    // Three rounds: the machine's other work shows as a spread between them.
    std::sort(rounds.begin(), rounds.end(),
              [](const PanelRound& a, const PanelRound& b) { return a.frame_us / a.memcpy_us < b.frame_us / b.memcpy_us; });
    long allocations = 0;
    for (const PanelRound& r : rounds) allocations = std::max(allocations, r.allocations);
    return {rounds[1].frame_us / rounds[1].memcpy_us, rounds[1].frame_us, allocations};
}

void print_panel(const Scenario& scenario, const PanelLayout& layout, FontLibrary& fonts) {
    std::unique_ptr<Stage> probe = panel_stage(layout, fonts);
    const Rect bounds = probe->bounds();
    probe.reset();
    const WindowLayout& window = layout.windows.front();
    int scaled = 0;
    for (const PanelGaugeSpec& gauge : window.gauges) scaled += gauge.width.has_value();
    std::printf("scenario %s, %d frames at %d per second\n", scenario.name.c_str(), scenario_frame_count(scenario),
                FRAMES_PER_SECOND);
    std::printf("panel %s (window %d): %d x %d pixels (%zu bytes a frame), %zu gauges, %d of them given a size\n",
                layout.source.c_str(), window.number, bounds.width, bounds.height,
                static_cast<std::size_t>(bounds.width) * bounds.height * sizeof(Rgba), window.gauges.size(), scaled);
    PanelFigures figures = measure_panel(scenario, layout, fonts);
    std::printf("frame / memcpy, median of 3: %.2f (%u cores), %ld allocations after the first frame\n",
                figures.ratio, std::thread::hardware_concurrency(), figures.allocations);
}

// The encoder on the take-off's frames on the full panel: the encoding
// alone, and animate's whole loop (play, draw, encode, assemble).
void measure_encoder(const Scenario& scenario, FontLibrary& fonts) {
    std::unique_ptr<Stage> stage = panel_stage(fonts);
    check_clicks(scenario, stage->bounds(), stage->click_space());
    WebpAnimation animation(stage->bounds().width, stage->bounds().height);
    const int frames = scenario_frame_count(scenario);
    Clock::duration encoding{};
    auto whole_start = Clock::now();
    play_frames(scenario, *stage, [&](int frame, const Canvas& picture) {
        auto start = Clock::now();
        animation.add(picture, frame_timestamp_ms(frame));
        encoding += Clock::now() - start;
    });
    auto start = Clock::now();
    std::size_t size = animation.finish(frame_timestamp_ms(frames)).size();
    auto end = Clock::now();
    encoding += end - start;
    std::printf("animation encoder: %.1f frames per second on one thread (%d frames, %zu bytes); "
                "animate's whole loop as it runs: %.1f frames per second\n",
                frames / (micros(encoding) / 1e6), frames, size, frames / (micros(end - whole_start) / 1e6));
}

// The take-off on 8, 32 and 128 gauges: the cost of a frame per gauge.
void measure_gauges_per_panel(FontLibrary& fonts) {
    Scenario scenario = read_scenario(TAKE_OFF);
    ModuleCopies modules;
    std::printf("the take-off on panels of 8, 32 and 128 gauges (the built-in panel 1, 4 and 16 times):\n");
    std::vector<double> per_gauge;
    for (auto [copies, across] : {std::pair{1, 1}, std::pair{4, 2}, std::pair{16, 4}}) {
        PanelLayout layout = tiled_panel_layout(copies, across, builtin_panel_layout().gauge_directory, modules);
        const WindowLayout& window = layout.windows.front();
        std::printf("%zu gauges, %d x %d pixels:\n", window.gauges.size(), window.background.width(),
                    window.background.height());
        PanelFigures figures = measure_panel(scenario, layout, fonts);
        per_gauge.push_back(figures.frame_us / static_cast<double>(window.gauges.size()));
        std::printf("%zu gauges: frame / memcpy, median of 3: %.2f; %.2f us a gauge; %ld allocations after the "
                    "first frame\n",
                    window.gauges.size(), figures.ratio, per_gauge.back(), figures.allocations);
    }
    std::printf("cost per gauge: %.2f us at 8 gauges, %.2f at 32, %.2f at 128; 128 / 8: %.2f\n", per_gauge[0],
                per_gauge[1], per_gauge[2], per_gauge[2] / per_gauge[0]);
}

// The take-off animated as `gaugehost animate` does it (the panel's start,
// then every frame's steps, update pass and drawing, and the encoding) from
// the shipped .gau files in `gau_folder`, each run by its 32-bit runner under
// qemu-i386, against the same from the native modules, in wall time. Also
// the frames alone, without the encoder, where the runners' round trips
// weigh most. Rounds alternate so that the machine's other work falls on both.
void measure_gau_panel(const std::string& scenario_file, const std::filesystem::path& gau_folder) {
    Scenario scenario = read_scenario(scenario_file);
    FontLibrary fonts;
    for (const PanelGaugeSpec& gauge : builtin_panel_layout().windows.front().gauges) {
        std::optional<std::filesystem::path> file = find_module_file(gau_folder, gauge.module);
        if (!file || file->extension() != ".gau")
            throw HostError(gau_folder.string() + ": no " + gauge.module + ".gau (make builds them)");
    }
    struct Play {
        double seconds;      // start, frames and encoding
        double frames_only;  // the frames' steps, passes and drawing
        std::vector<std::uint8_t> last;
    };
    auto play = [&](const std::filesystem::path& folder) {
        Play result{};
        auto start = Clock::now();
        PanelLayout layout = builtin_panel_layout();
        layout.gauge_directory = folder;
        std::unique_ptr<Stage> stage = panel_stage(std::move(layout), fonts);
        WebpAnimation animation(stage->bounds().width, stage->bounds().height);
        Clock::duration encoding{};
        auto frames_start = Clock::now();
        int frames = 0;
        play_frames(scenario, *stage, [&](int frame, const Canvas& picture) {
            auto encode_start = Clock::now();
            animation.add(picture, frame_timestamp_ms(frame));
            encoding += Clock::now() - encode_start;
            frames = frame + 1;
            result.last.clear();
            for (int y = 0; y < picture.height(); ++y) {
                const auto* row = reinterpret_cast<const std::uint8_t*>(picture.row(y));
                result.last.insert(result.last.end(), row, row + static_cast<std::size_t>(picture.width()) * sizeof(Rgba));
            }
        });
        result.frames_only = std::chrono::duration<double>(Clock::now() - frames_start - encoding).count();
        animation.finish(frame_timestamp_ms(frames));
        stage.reset();  // the runners end with their modules
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    };
    std::printf("take-off animated from the .gau files (32-bit runners under qemu-i386) against the native modules:\n");
    std::vector<double> ratios, frame_ratios;
    for (int round = 1; round <= 3; ++round) {
        Play native = play(default_gauge_directory());
        Play gau = play(gau_folder);
        ratios.push_back(gau.seconds / native.seconds);
        frame_ratios.push_back(gau.frames_only / native.frames_only);
        std::printf("  round %d: animated native %.2f s, .gau %.2f s, .gau / native %.2f; frames alone native %.2f s, "
                    ".gau %.2f s, .gau / native %.2f; last frames %s\n",
                    round, native.seconds, gau.seconds, gau.seconds / native.seconds, native.frames_only,
                    gau.frames_only, gau.frames_only / native.frames_only, native.last == gau.last ? "equal" : "DIFFER");
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(frame_ratios.begin(), frame_ratios.end());
    std::printf("animated .gau / native, median of 3: %.2f (goal: at most 3); frames alone: %.2f\n", ratios[1],
                frame_ratios[1]);
}

// animate's loop (play a frame, draw it, hand it to the encoder; then
// assemble) over the first `frames` frames of the scenario on `layout`.
// The modules load before the clock starts. The processor time this process
// spent (on a shared machine the wall clock counts others' work too).
double animate_seconds(const Scenario& scenario, const PanelLayout& layout, int frames, FontLibrary& fonts) {
    std::unique_ptr<Stage> stage = panel_stage(layout, fonts);
    check_clicks(scenario, stage->bounds(), stage->click_space());
    WebpAnimation animation(stage->bounds().width, stage->bounds().height);
    ScenarioPlayer player(scenario);
    double start = processor_seconds();
    for (int frame = 0; frame < frames; ++frame) {
        player.play_frame(frame, *stage);
        animation.add(stage->draw(), frame_timestamp_ms(frame));
    }
    animation.finish(frame_timestamp_ms(frames));
    return processor_seconds() - start;
}

// animate's time against frames and gauges: the take-off's first N and 2N
// frames on 8, 32 and 128 gauges, and the time per gauge and frame of each.
void measure_animate_growth(FontLibrary& fonts) {
    constexpr int N = 60;
    Scenario scenario = read_scenario(TAKE_OFF);
    ModuleCopies modules;
    std::printf("animate (play, draw, encode) of the take-off's first %d and %d frames on 8, 32 and 128 gauges, "
                "processor time:\n",
                N, 2 * N);
    double first = 0;
    for (auto [copies, across] : {std::pair{1, 1}, std::pair{4, 2}, std::pair{16, 4}}) {
        PanelLayout layout = tiled_panel_layout(copies, across, builtin_panel_layout().gauge_directory, modules);
        const std::size_t gauges = layout.windows.front().gauges.size();
        for (int frames : {N, 2 * N}) {
            double seconds = animate_seconds(scenario, layout, frames, fonts);
            double per_gauge_frame = seconds * 1e6 / (static_cast<double>(gauges) * frames);
            if (first == 0) first = per_gauge_frame;
            std::printf("%3zu gauges, %3d frames: %7.3f s, %6.2f us a gauge and frame (%.2f x that of 8 gauges, %d "
                        "frames)\n",
                        gauges, frames, seconds, per_gauge_frame, per_gauge_frame / first, N);
        }
    }
}

constexpr const char* usage =
    "usage: render_benchmark [FRAMES] [--scenario FILE] [--cfg FILE [--window N]]\n"
    "       render_benchmark --gauges-per-panel\n"
    "       render_benchmark --animate-growth\n"
    "       render_benchmark --gau-folder DIR\n"
    "\n"
    "Without options: times a full draw of each gauge (the mean over FRAMES draws,\n"
    "default 2000), then the take-off on the full panel, then the animation encoder,\n"
    "then the take-off animated from the .gau files in the win32 build against the\n"
    "native modules. With --scenario or --cfg: that scenario (else the take-off) on\n"
    "that panel.cfg's window (else the built-in panel). A panel run prints each\n"
    "frame's time against a memcpy of as many RGBA bytes, three rounds and their\n"
    "median, and the allocations after the first frame. --gauges-per-panel: the\n"
    "take-off on 8, 32 and 128 gauges, and the cost of a frame per gauge.\n"
    "--animate-growth: animate's loop on 8, 32 and 128 gauges for N and 2N frames,\n"
    "and its time per gauge and frame.\n"
    "--gau-folder DIR: only the take-off animated from the .gau files in DIR against\n"
    "the native modules. Not a test: the times depend on the machine.\n";

int refuse(const std::string& why) {
    std::fprintf(stderr, "render_benchmark: %s; try 'render_benchmark --help'\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 2000;
    std::optional<std::string> scenario_file, config_file, gau_folder;
    std::optional<int> window;
    bool gauges_per_panel = false, animate_growth = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::optional<int> count = parse_whole<int>(argument);
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument == "--scenario" || argument == "--cfg" || argument == "--window") {
            if (i + 1 == argc) return refuse(std::string(argument) + " needs a value");
            std::string value = argv[++i];
            if (argument == "--scenario") scenario_file = value;
            if (argument == "--cfg") config_file = value;
            if (argument == "--window") {
                window = parse_whole<int>(value);
                if (!window || *window < 0) return refuse("argument '--window " + value + "': a window number is needed");
            }
        } else if (argument == "--gau-folder") {
            if (i + 1 == argc) return refuse("--gau-folder needs a folder");
            gau_folder = argv[++i];
        } else if (argument == "--gauges-per-panel") {
            gauges_per_panel = true;
        } else if (argument == "--animate-growth") {
            animate_growth = true;
        } else if (count && *count > 0) {
            frames = *count;
        } else {
            return refuse("argument '" + std::string(argument) + "': neither a frame count (1 or more) nor an option");
        }
    }
    if (window && !config_file) return refuse("--window only with --cfg FILE");
    try {
        FontLibrary fonts;
        if (gauges_per_panel) {
            measure_gauges_per_panel(fonts);
            return 0;
        }
        if (animate_growth) {
            measure_animate_growth(fonts);
            return 0;
        }
        if (gau_folder) {
            measure_gau_panel(TAKE_OFF, *gau_folder);
            return 0;
        }
        Scenario scenario = read_scenario(scenario_file.value_or(TAKE_OFF));
        if (scenario_file || config_file) {
            PanelLayout layout = builtin_panel_layout();
            if (config_file)
                layout = panel_layout_from_config(read_panel_config(*config_file), *config_file, WindowChoice{window},
                                                  default_gauge_directory());
            print_panel(scenario, layout, fonts);
            return 0;
        }
        for (const char* deliverable : {DELIVERABLE_NAMES}) measure(deliverable, frames);
        print_panel(scenario, builtin_panel_layout(), fonts);
        measure_encoder(scenario, fonts);
        measure_gau_panel(TAKE_OFF, GAU_FOLDER);
    } catch (const HostError& error) {
        std::fprintf(stderr, "render_benchmark: %s\n", error.what());
        return 2;
    }
    return 0;
}
