// The five-column tank gauge "fuel-strip": five columns fill with green in
// proportion to their tank-level variables, and a knob under the face shows
// the host's tank selector. The seven selector boxes fire their key events
// from the mouse rectangles alone.
#include <array>
#include <cstdint>
#include <cstring>

#include "gauge_records.h"

namespace {

template <int column>
FLOAT64 GAUGE_CALL tank_column_level(ModuleVar* level);
FLOAT64 GAUGE_CALL selector_knob_position(ModuleVar* knob);

constexpr FLOAT64 column_full = 8388608.0;  // 2^23: the strip's whole travel

// A column: its picture at its left edge, rising with its tank-level
// variable over the strip's whole travel.
template <int column>
constexpr MovingImageElement tank_column(std::uint32_t resource_id, std::int32_t x, std::uint32_t level_variable) {
    return {
        .header = {.kind = ELEMENT_MOVING_IMAGE, .resource_id = resource_id, .position = {x, 20},
                   .gauge = &gauge_header, .image_flags = 0x7},
        .source_x = {.id = 0}, .callback_x = nullptr, .min_x = 0.0, .max_x = 0.0,
        .source_y = {.id = level_variable}, .callback_y = tank_column_level<column>, .min_y = 0.0, .max_y = column_full,
    };
}

constinit MovingImageElement column_a_left = tank_column<0>(8192, 13, 293);
constinit MovingImageElement column_l = tank_column<1>(12288, 28, 291);
constinit MovingImageElement column_c = tank_column<2>(16384, 43, 289);
constinit MovingImageElement column_r = tank_column<3>(20480, 58, 297);
constinit MovingImageElement column_a_right = tank_column<4>(24576, 73, 299);

// 106/7 pixels per position puts the knob's centre on the strip's marks.
SliderElement selector_knob = {
    .header = {.kind = ELEMENT_SLIDER, .resource_id = 28672, .position = {-4, 120},
               .gauge = &gauge_header, .image_flags = 0x3},
    .source_x = {.id = 0}, .callback_x = selector_knob_position, .scale_x = 106.0 / 7.0,
    .source_y = {.id = 0}, .callback_y = nullptr, .scale_y = 0.0,
};

ElementHeader* face_children[] = {
    &column_a_left.header, &column_l.header,       &column_c.header,
    &column_r.header,      &column_a_right.header, &selector_knob.header,
    nullptr,
};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 4096, .position = {0, 0},
               .gauge = &gauge_header, .children = face_children, .image_flags = 0x1},
};

ElementHeader* root_element = &face.header;

// Each column's companion, its level variable plus one, by column left to
// right; read with lookup_var before every use.
ModuleVar companion_var[5] = {{.id = 294}, {.id = 292}, {.id = 290}, {.id = 298}, {.id = 300}};

// The tank selector. The host keeps it as a 32-bit integer in the first four
// bytes of `value`.
ModuleVar selector_var = {.id = 307};

// Knob position (0 at the "OFF" end, 6 at the "ALL" end) by selector value.
constexpr std::array<FLOAT64, 7> knob_position_by_selector = {0.0, 6.0, 2.0, 4.0, 1.0, 5.0, 3.0};

// A column whose companion reads zero is driven far below its range. NaN
// compares unordered and counts as zero: only a value ordered below or above
// zero lets the level through.
template <int column>
FLOAT64 GAUGE_CALL tank_column_level(ModuleVar* level) {
    ModuleVar& companion = companion_var[column];
    panel()->lookup_var(&companion);
    if (!(companion.value < 0.0 || companion.value > 0.0)) level->value = -100000.0;
    return level->value;
}

// The knob's position lives in the slider's own `value` (its variable id is
// 0, so the host leaves it alone); a selector outside 0..6 leaves it there.
FLOAT64 GAUGE_CALL selector_knob_position(ModuleVar* knob) {
    panel()->lookup_var(&selector_var);
    std::int32_t selector;
    std::memcpy(&selector, &selector_var.value, sizeof selector);  // the low half: little-endian
    if (selector >= 0 && selector < static_cast<std::int32_t>(knob_position_by_selector.size()))
        knob->value = knob_position_by_selector[static_cast<std::size_t>(selector)];
    return knob->value;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "fuel-strip",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 100,
};

// The selector boxes, left to right, inside the strip's parent box; each
// fires KEY_TANK_SELECTOR_SET + n for the selector value n whose knob position it covers.
MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_PARENT, .box = {0, 119, 93, 21}, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {0, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 0},
    {.type = MOUSE_CHILD, .box = {12, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 4},
    {.type = MOUSE_CHILD, .box = {27, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 2},
    {.type = MOUSE_CHILD, .box = {42, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 6},
    {.type = MOUSE_CHILD, .box = {57, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 3},
    {.type = MOUSE_CHILD, .box = {72, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 5},
    {.type = MOUSE_CHILD, .box = {84, 0, 9, 21}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_TANK_SELECTOR_SET + 1},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
