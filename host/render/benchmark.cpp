// How long the draw of a gauge takes, and what it allocates, once the first
// frame has filled the caches. Prints one line per gauge; not a test (times
// depend on the machine).
//
//   render_benchmark [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "core/module.h"
#include "core/session.h"
#include "render/allocation_count.h"
#include "render/canvas.h"
#include "render/draw.h"
#include "render/fonts.h"

namespace {

// A take-off state that lights every part of the gauges measured.
const std::vector<std::pair<std::uint32_t, double>> take_off = {
    {136, 17039}, {171, 17000}, {206, 17060}, {241, 17020}, {144, 16000}, {179, 16192}, {214, 15900},
    {249, 16100}, {341, 15},    {329, 8190},  {333, 1},     {135, 16300}, {170, 16250}, {205, 16320},
    {240, 16280}, {138, 11800}, {173, 11750}, {208, 11820}, {243, 11790}, {289, 6800000}, {291, 4080000},
    {293, 2720000}, {297, 4080000}, {299, 2720000},
};

void measure(const std::string& deliverable, int frames) {
    Module module(resolve_module(deliverable));
    VariableStore variables;
    Session session(module, variables);
    FontLibrary fonts;
    GaugeDrawing drawing(session, fonts);
    // Installing must come before the canvas is made, because width() and height() throw for a
    // session that is not installed.
    session.install();
    for (auto [id, value] : take_off) session.variables().write_number(id, value);
    session.update_passes(3);
    // A needle limited in degrees per pass may still be under way after three passes. Putting it
    // at its target keeps its angle fixed; it reads the elements' results, so it follows the
    // passes.
    drawing.settle_needles();
    Canvas canvas(drawing.width(), drawing.height());
    auto first_start = std::chrono::steady_clock::now();
    drawing.draw(canvas, 0, 0);
    auto first_end = std::chrono::steady_clock::now();

    // Read after the first draw, so that filling the caches is not counted. The number printed is
    // the total over the later frames, not a count per frame.
    long before = allocations_so_far();
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) drawing.draw(canvas, 0, 0);
    auto end = std::chrono::steady_clock::now();
    long allocated = allocations_so_far() - before;

    auto micros = [](auto duration) { return std::chrono::duration<double, std::micro>(duration).count(); };
    std::printf("%-16s %3d x %3d  first frame %8.1f us  then %7.1f us per frame over %d frames, %ld allocations\n",
                deliverable.c_str(), drawing.width(), drawing.height(), micros(first_end - first_start),
                micros(end - start) / frames, frames, allocated);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    // atoi gives 0 for text that is no number, so such an argument, like zero or a negative count,
    // becomes 2000, and measure never divides by zero frames.
    if (frames <= 0) frames = 2000;
    // The first gauge that fails with a HostError ends the run with status 2: lines already
    // printed stand, and the gauges after it are not measured.
    try {
        for (const char* deliverable : {"upper-eicas", "lower-eicas", "fuel-synoptic", "egt-dial", "fuel-strip",
                                        "trim-quadrant", "goaround-button", "monoread"})
            measure(deliverable, frames);
    } catch (const HostError& error) {
        std::fprintf(stderr, "render_benchmark: %s\n", error.what());
        return 2;
    }
    return 0;
}
