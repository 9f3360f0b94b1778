// The fuel synoptic: tank figures in thousands of kilograms written over a
// printed plan of the tanks, and a TOTAL FUEL figure beside the title. The
// MAIN 4 figure reaches the total through the one integer of state below.
#include <cstdint>

#include "display_string.h"
#include "gauge_records.h"
#include "numbers.h"
#include "text.h"

namespace {

// Raw tank units per shown unit (1000 kg).
constexpr double UNITS_PER_FIGURE = 68000.0;
constexpr double RESERVE_LIMIT = 40.0;

// The string elements in list order.
enum Figure { TOTAL_FUEL, MAIN_1, MAIN_2, CENTER, MAIN_3, MAIN_4, RES_2, RES_3, FIGURE_COUNT };

// The figure most recently shown in MAIN 4, which TOTAL FUEL adds. TOTAL
// FUEL comes first in the list, so an update pass adds the previous pass's.
std::int32_t main4_figure = 0;

// One entry point per element: the host hands a string callback only the
// value, so each is bound to its own element here.
template <Figure figure>
FLOAT64 GAUGE_CALL tank_digits(FLOAT64 value);
template <Figure figure>
FLOAT64 GAUGE_CALL reserve_digits(FLOAT64 value);
FLOAT64 GAUGE_CALL total_fuel_digits(FLOAT64 value);

FailureRecord child_failures[] = {{1, 3, 0}, {0, 0, 0}};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = 4352,
               .position = {22, 117},
               .gauge = &gauge_header,
               .failures = child_failures,
               .image_flags = 0x4},
};

struct FigureBox {
    Point position;
    Size size;
    std::uint32_t char_count;
    std::uint32_t variables[3];
    StringCallback callback;
};

constexpr StringElement figure_record(FigureBox box) {
    // The displays' teal is not quite this face's: a slightly different box
    // shows behind TOTAL FUEL.
    return display_string({
        .header = {.position = box.position, .gauge = &gauge_header, .failures = child_failures, .image_flags = 0x6},
        .sources = {{.id = box.variables[0]}, {.id = box.variables[1]}, {.id = box.variables[2]}},
        .callback = box.callback,
        .size = box.size,
        .text_color = 0xFFFFFF,
        .char_count = box.char_count,
    });
}

// Variables: 289 CENTER, 291 MAIN 2, 293 MAIN 1, 297 MAIN 3, 299 MAIN 4. The
// reserves show MAIN 1 and MAIN 4 capped; CENTER is not in the total.
constinit StringElement figures[FIGURE_COUNT] = {
    figure_record({.position = {99, 119}, .size = {39, 15}, .char_count = 4,
                   .variables = {293, 291, 297}, .callback = total_fuel_digits}),
    figure_record({.position = {37, 274}, .size = {33, 14}, .char_count = 3,
                   .variables = {293, 0, 0}, .callback = tank_digits<MAIN_1>}),
    figure_record({.position = {79, 256}, .size = {33, 14}, .char_count = 3,
                   .variables = {291, 0, 0}, .callback = tank_digits<MAIN_2>}),
    figure_record({.position = {131, 204}, .size = {33, 14}, .char_count = 3,
                   .variables = {289, 0, 0}, .callback = tank_digits<CENTER>}),
    figure_record({.position = {184, 256}, .size = {33, 14}, .char_count = 3,
                   .variables = {297, 0, 0}, .callback = tank_digits<MAIN_3>}),
    figure_record({.position = {225, 276}, .size = {33, 14}, .char_count = 3,
                   .variables = {299, 0, 0}, .callback = tank_digits<MAIN_4>}),
    figure_record({.position = {83, 292}, .size = {25, 14}, .char_count = 2,
                   .variables = {293, 0, 0}, .callback = reserve_digits<RES_2>}),
    figure_record({.position = {188, 292}, .size = {25, 13}, .char_count = 2,
                   .variables = {299, 0, 0}, .callback = reserve_digits<RES_3>}),
};

// The face first, under every figure drawn on it.
ElementHeader* bezel_children[] = {
    &face.header,
    &figures[TOTAL_FUEL].header,
    &figures[MAIN_1].header,
    &figures[MAIN_2].header,
    &figures[CENTER].header,
    &figures[MAIN_3].header,
    &figures[MAIN_4].header,
    &figures[RES_2].header,
    &figures[RES_3].header,
    nullptr,
};

StaticImageElement bezel = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = 4096,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = bezel_children,
               .image_flags = 0x0},
};

ElementHeader* root_element = &bezel.header;

template <Figure figure>
FLOAT64 GAUGE_CALL tank_digits(FLOAT64 value) {
    static_assert(figure >= MAIN_1 && figure <= MAIN_4);
    double quantity = value / UNITS_PER_FIGURE;
    if (quantity < 0 || quantity != quantity) quantity = 0;
    std::int32_t shown = truncate_to_int32(quantity);
    if constexpr (figure == MAIN_4) main4_figure = shown;
    write_text(figures[figure], "%3d", shown);
    return quantity;
}

template <Figure figure>
FLOAT64 GAUGE_CALL reserve_digits(FLOAT64 value) {
    static_assert(figure == RES_2 || figure == RES_3);
    double quantity = value / UNITS_PER_FIGURE;
    if (quantity < 0 || quantity != quantity)
        quantity = 0;
    else if (quantity > RESERVE_LIMIT)
        quantity = RESERVE_LIMIT;
    write_text(figures[figure], "%2d", truncate_to_int32(quantity));
    return quantity;
}

// Sums MAIN 1, MAIN 2 and MAIN 3 unrounded from the element's own three
// sources, then the MAIN 4 figure as an unsigned number.
FLOAT64 GAUGE_CALL total_fuel_digits(FLOAT64 value) {
    const ModuleVar* sources = figures[TOTAL_FUEL].sources;
    double total = ((sources[0].value / UNITS_PER_FIGURE + sources[1].value / UNITS_PER_FIGURE) +
                    sources[2].value / UNITS_PER_FIGURE) +
                   static_cast<double>(static_cast<std::uint32_t>(main4_figure));
    write_text(figures[TOTAL_FUEL], "%4d", truncate_to_int32(total));
    return value;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "fuel-synoptic",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 290,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR, .help_id = 0},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
