// How long drawing takes, and what it allocates once the first frame has
// filled the caches; not a test (times depend on the machine).
//
//   render_benchmark [FRAMES] [--scenario FILE]
//
// Prints one line per gauge for a full draw of it; then, over the take-off
// scenario (or FILE) played on the full panel at 18 frames per second, the
// time of a frame (the scenario's steps, one update pass of all eight gauges
// and the drawing of what changed), the time of a memcpy of as many RGBA
// bytes as the frame has, their ratio, and how many frames per second the
// animation encoder takes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "base/error.h"
#include "core/module.h"
#include "core/scenario.h"
#include "core/session.h"
#include "deliverable_names.h"
#include "image/canvas.h"
#include "image/webp_animation.h"
#include "panel/panel.h"
#include "panel/stage.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"

namespace {

// A take-off state that lights every part of the gauges measured.
const std::vector<std::pair<std::uint32_t, double>> take_off = {
    {136, 17039}, {171, 17000}, {206, 17060}, {241, 17020}, {144, 16000}, {179, 16192}, {214, 15900},
    {249, 16100}, {341, 15},    {329, 8190},  {333, 1},     {135, 16300}, {170, 16250}, {205, 16320},
    {240, 16280}, {138, 11800}, {173, 11750}, {208, 11820}, {243, 11790}, {289, 6800000}, {291, 4080000},
    {293, 2720000}, {297, 4080000}, {299, 2720000},
};

using Clock = std::chrono::steady_clock;
double micros(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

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
PanelRound panel_round(const Scenario& scenario, FontLibrary& fonts) {
    std::unique_ptr<Stage> stage = panel_stage(fonts);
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

// The full panel over a scenario, against memcpy, and the encoder.
void measure_panel(const std::string& scenario_file) {
    Scenario scenario = read_scenario(scenario_file);
    FontLibrary fonts;
    const int frames = scenario_frame_count(scenario);
    const std::size_t bytes = static_cast<std::size_t>(PANEL_WIDTH) * PANEL_HEIGHT * sizeof(Rgba);
    std::printf("full panel %d x %d over %s, %d frames at %d per second; per frame after the first:\n", PANEL_WIDTH,
                PANEL_HEIGHT, scenario_file.c_str(), frames, FRAMES_PER_SECOND);
    // Three rounds: the machine's other work shows as a spread between them.
    std::vector<double> ratios;
    for (int round = 1; round <= 3; ++round) {
        PanelRound r = panel_round(scenario, fonts);
        ratios.push_back(r.frame_us / r.memcpy_us);
        std::printf("  round %d: frame %.1f us (steps and update pass %.1f, draw %.1f), memcpy of %zu bytes %.1f us, "
                    "frame / memcpy %.2f, %ld allocations\n",
                    round, r.frame_us, r.update_us, r.draw_us, bytes, r.memcpy_us, r.frame_us / r.memcpy_us,
                    r.allocations);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("frame / memcpy, median of 3: %.2f (%u cores)\n", ratios[1], std::thread::hardware_concurrency());

    // The encoder on the same frames, drawn anew; only the encoding is timed.
    std::unique_ptr<Stage> again = panel_stage(fonts);
    check_clicks(scenario, again->bounds(), again->click_space());
    WebpAnimation animation(again->bounds().width, again->bounds().height);
    Clock::duration encoding{};
    play_frames(scenario, *again, [&](int frame, const Canvas& picture) {
        auto start = Clock::now();
        animation.add(picture, frame_timestamp_ms(frame));
        encoding += Clock::now() - start;
    });
    auto start = Clock::now();
    std::size_t size = animation.finish(frame_timestamp_ms(frames)).size();
    encoding += Clock::now() - start;
    std::printf("animation encoder: %.1f frames per second on one thread (%d frames, %zu bytes)\n",
                frames / (micros(encoding) / 1e6), frames, size);
}

constexpr const char* usage =
    "usage: render_benchmark [FRAMES] [--scenario FILE]\n"
    "\n"
    "Times a full draw of each gauge (the mean over FRAMES draws, default 2000), then\n"
    "one frame of the scenario FILE (default: the take-off) on the full panel against\n"
    "a memcpy of as many RGBA bytes, the allocations after the first frame, and the\n"
    "animation encoder's frames per second. Not a test: the times depend on the machine.\n";

int refuse(const std::string& why) {
    std::fprintf(stderr, "render_benchmark: %s; try 'render_benchmark --help'\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 2000;
    std::string scenario = SOURCE_DIR "/scenarios/take-off.scenario";
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        int count = 0;
        auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), count);
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument == "--scenario") {
            if (i + 1 == argc) return refuse("--scenario needs a file");
            scenario = argv[++i];
        } else if (error == std::errc() && end == argument.data() + argument.size() && count > 0) {
            frames = count;
        } else {
            return refuse("argument '" + std::string(argument) + "': neither a frame count (1 or more) nor an option");
        }
    }
    try {
        for (const char* deliverable : {DELIVERABLE_NAMES})
            measure(deliverable, frames);
        measure_panel(scenario);
    } catch (const HostError& error) {
        std::fprintf(stderr, "render_benchmark: %s\n", error.what());
        return 2;
    }
    return 0;
}
