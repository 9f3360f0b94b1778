// The lower engine display: N2 of four engines as bars and figures, and fuel
// flow, oil pressure, oil temperature and oil quantity as figures, one row
// each, engine 1 on the left. No state, no clickable area.
#include <cstdint>

#include "display_string.h"
#include "gauge_records.h"
#include "text.h"

namespace {

// Rows of readouts, top to bottom as on the screen and in the element list.
enum ReadoutRow { N2, FF, OIL_P, OIL_T, OIL_Q, ROW_COUNT };
constexpr int ENGINE_COUNT = 4;

// shown figure = (raw x multiplier) / divisor, multiplied first.
struct Scale {
    double multiplier;
    double divisor;
};

constexpr Scale readout_scales[ROW_COUNT][ENGINE_COUNT] = {
    /* N2    */ {{1, 163.83}, {1, 163.83}, {1, 163.83}, {1, 163.83}},
    /* FF    */ {{1, 163.83}, {1, 163.83}, {1, 163.83}, {1, 163.83}},
    /* OIL-P */ {{1, 163.83}, {1, 163.83}, {1, 163.83}, {1, 163.83}},
    // Engines 3 and 4 divide by 163.82: their figure reads one unit higher
    // right at the 100 mark.
    /* OIL-T */ {{14, 163.83}, {14, 163.83}, {14, 163.82}, {14, 163.82}},
    /* OIL-Q */ {{1, 163.83}, {1, 163.83}, {1, 163.83}, {1, 163.83}},
};

// The bar's full travel; a raw N2 of 20480 reads "125".
constexpr double N2_BAR_TRAVEL = 20480.0;

FLOAT64 GAUGE_CALL constant_one(ModuleVar* variable);
FLOAT64 GAUGE_CALL bar_position(ModuleVar* variable);
// One entry point per readout (engine 1 to 4): the host hands a string
// callback only the value, so each readout is bound to its element here.
template <int row, int engine>
FLOAT64 GAUGE_CALL engine_digits(FLOAT64 value);

FailureRecord child_failures[] = {{1, 3, 0}, {0, 0, 0}};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = 4352,
               .position = {22, 117},
               .gauge = &gauge_header,
               .failures = child_failures,
               .image_flags = 0x4},
};

constexpr MovingImageElement n2_bar(Point position, std::uint32_t n2_variable) {
    return {
        .header = {.kind = ELEMENT_MOVING_IMAGE,
                   .resource_id = 8192,
                   .position = position,
                   .gauge = &gauge_header,
                   .failures = child_failures,
                   .image_flags = 0x6},
        .source_x = {.id = 0},
        .callback_x = constant_one,
        .min_x = 0.0,
        .max_x = 0.0,
        .source_y = {.id = n2_variable},
        .callback_y = bar_position,
        .min_y = 0.0,
        .max_y = N2_BAR_TRAVEL,
    };
}

constexpr StringElement readout(Point position, std::uint32_t variable, StringCallback callback) {
    return display_string({
        .header = {.position = position, .gauge = &gauge_header, .failures = child_failures, .image_flags = 0x6},
        .sources = {{.id = variable}, {.id = 0}, {.id = 0}},
        .callback = callback,
        .size = {34, 13},
        .text_color = 0xFFFFFF,
        .char_count = 3,
    });
}

constinit MovingImageElement n2_bars[ENGINE_COUNT] = {
    n2_bar({51, 144}, 135),
    n2_bar({106, 144}, 170),
    n2_bar({163, 144}, 205),
    n2_bar({218, 144}, 240),
};

// Each engine's variable is engine 1's plus 35 per engine.
constinit StringElement readouts[ROW_COUNT][ENGINE_COUNT] = {
    {readout({43, 127}, 135, engine_digits<N2, 1>),
     readout({98, 127}, 170, engine_digits<N2, 2>),
     readout({153, 127}, 205, engine_digits<N2, 3>),
     readout({210, 127}, 240, engine_digits<N2, 4>)},
    {readout({43, 237}, 138, engine_digits<FF, 1>),
     readout({98, 237}, 173, engine_digits<FF, 2>),
     readout({153, 237}, 208, engine_digits<FF, 3>),
     readout({210, 237}, 243, engine_digits<FF, 4>)},
    {readout({43, 270}, 148, engine_digits<OIL_P, 1>),
     readout({98, 270}, 183, engine_digits<OIL_P, 2>),
     readout({153, 270}, 218, engine_digits<OIL_P, 3>),
     readout({210, 270}, 253, engine_digits<OIL_P, 4>)},
    {readout({43, 300}, 147, engine_digits<OIL_T, 1>),
     readout({98, 300}, 182, engine_digits<OIL_T, 2>),
     readout({153, 300}, 217, engine_digits<OIL_T, 3>),
     readout({210, 300}, 252, engine_digits<OIL_T, 4>)},
    {readout({43, 330}, 149, engine_digits<OIL_Q, 1>),
     readout({98, 330}, 184, engine_digits<OIL_Q, 2>),
     readout({153, 330}, 219, engine_digits<OIL_Q, 3>),
     readout({210, 330}, 254, engine_digits<OIL_Q, 4>)},
};

// The face first, under everything drawn on it.
ElementHeader* bezel_children[] = {
    &face.header,
    &n2_bars[0].header, &n2_bars[1].header, &n2_bars[2].header, &n2_bars[3].header,
    &readouts[N2][0].header, &readouts[N2][1].header, &readouts[N2][2].header, &readouts[N2][3].header,
    &readouts[FF][0].header, &readouts[FF][1].header, &readouts[FF][2].header, &readouts[FF][3].header,
    &readouts[OIL_P][0].header, &readouts[OIL_P][1].header, &readouts[OIL_P][2].header, &readouts[OIL_P][3].header,
    &readouts[OIL_T][0].header, &readouts[OIL_T][1].header, &readouts[OIL_T][2].header, &readouts[OIL_T][3].header,
    &readouts[OIL_Q][0].header, &readouts[OIL_Q][1].header, &readouts[OIL_Q][2].header, &readouts[OIL_Q][3].header,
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

FLOAT64 GAUGE_CALL constant_one(ModuleVar*) { return 1.0; }

FLOAT64 GAUGE_CALL bar_position(ModuleVar* variable) {
    double raw = variable->value;
    if (raw >= 0 && raw <= N2_BAR_TRAVEL) return raw;
    if (raw > N2_BAR_TRAVEL) return N2_BAR_TRAVEL;
    return 0.0;  // below zero or not a number
}

template <int row, int engine>
FLOAT64 GAUGE_CALL engine_digits(FLOAT64 value) {
    static_assert(row >= 0 && row < ROW_COUNT && engine >= 1 && engine <= ENGINE_COUNT);
    constexpr Scale scale = readout_scales[row][engine - 1];
    double shown = (value * scale.multiplier) / scale.divisor;
    write_zero_padded_digits(readouts[row][engine - 1], shown);
    return shown;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "lower-eicas",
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
