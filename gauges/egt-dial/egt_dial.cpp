// The EGT dial "VXR EGT": a needle and a four-digit readout both show host
// variable 179 at 19.05 units per degree Celsius. The needle is kept within
// the dial's range, 0 to 1100 degrees; the readout is not.
#include <cstdint>

#include "gauge_records.h"
#include "numbers.h"
#include "text.h"

namespace {

FLOAT64 GAUGE_CALL egt_dial_digits(FLOAT64 value);
FLOAT64 GAUGE_CALL egt_needle_clamp(ModuleVar* variable);

constexpr FLOAT64 units_per_degree = 19.05;
constexpr FLOAT64 needle_top = 20955.0;  // 1100 degrees, the table's last value

// Shared by the readout and the needle.
FailureRecord dial_failures[] = {{1, 2, 0}, {2, 2, 0}, {0, 0, 0}};

// The dial point on each long mark, from 0 to 1100 degrees.
NonlinearityEntry needle_table[] = {
    {.point = {36, 115}, .value = 0},
    {.point = {83, 56}, .value = 3810},
    {.point = {150, 34}, .value = 7620},
    {.point = {225, 59}, .value = 11430},
    {.point = {263, 118}, .value = 15240},
    {.point = {263, 188}, .value = 19050},
    {.point = {246, 222}, .value = 20955},
};

NeedleElement needle = {
    .header = {.kind = ELEMENT_NEEDLE, .resource_id = 4352, .position = {151, 151},
               .image_origin = {6, 8},  // the hub's dark dot, placed on the dial centre
               .gauge = &gauge_header, .failures = dial_failures, .image_flags = 0x4003},
    .source = {.id = 179},
    .callback = egt_needle_clamp,
    .needle_tip = {111, 9},
    .nonlinearity = needle_table,
    .nonlinearity_count = sizeof needle_table / sizeof needle_table[0],
    .max_degrees_per_tick = 6,
};

ElementHeader* readout_children[] = {&needle.header, nullptr};

StringElement readout = {
    .header = {.kind = ELEMENT_STRING, .resource_id = NO_BITMAP, .position = {88, 193},
               .gauge = &gauge_header, .children = readout_children, .failures = dial_failures,
               .image_flags = 0x4002},
    .sources = {{.id = 179}, {.id = 0}, {.id = 0}},
    .callback = egt_dial_digits,
    .size = {119, 58},
    .text_color = 0xBEBEBE,
    .background_color = 0x000000,
    .highlight_color = 0xBEBEBE,
    .font_face = "Arial",
    .font_weight = 400,
    .font_charset = 1,
    .draw_text_flags = DRAW_TEXT_CENTERED_LINE,
    .char_count = 4,
};

ElementHeader* face_children[] = {&readout.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 4096, .position = {0, 0},
               .gauge = &gauge_header, .children = face_children, .image_flags = 0x4011},
};

ElementHeader* root_element = &face.header;

// Whole degrees, truncated toward zero; returns the unrounded degrees. A
// reading of five characters or more shows as dashes.
FLOAT64 GAUGE_CALL egt_dial_digits(FLOAT64 value) {
    FLOAT64 degrees = value / units_per_degree;
    write_text(readout, "%4d", truncate_to_int32(degrees));
    return degrees;
}

// Keeps the needle's value within the table, in place; NaN goes to 0.
FLOAT64 GAUGE_CALL egt_needle_clamp(ModuleVar* variable) {
    if (variable->value > needle_top) variable->value = needle_top;
    if (variable->value < 0.0 || variable->value != variable->value) variable->value = 0.0;
    return variable->value;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "VXR EGT",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 63,
};

// No click action: the one parent gives the whole gauge its help text.
MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR, .help_id = 42001},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
