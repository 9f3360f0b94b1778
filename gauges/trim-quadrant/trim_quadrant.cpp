// The thrust-lever quadrant overlay "400-TRIMPITCH": the lever block and two
// handles follow their variables over an all-black strip, and six boxes act on
// the simulation. Four fire a fixed key event with value 1; the two boxes of
// the left handle step variable 325 by 200 and send the result.
#include <cstdint>

#include "gauge_records.h"
#include "numbers.h"

namespace {

FLOAT64 GAUGE_CALL neutral_band_state(ModuleVar* variable);

SliderElement lever_block = {
    .header = {.kind = ELEMENT_SLIDER, .resource_id = 4608, .position = {72, 34},
               .gauge = &gauge_header, .image_flags = 0x4003},
    .source_x = {.id = 0}, .callback_x = nullptr, .scale_x = 0.0,
    .source_y = {.id = 128}, .callback_y = nullptr, .scale_y = -60.0 / 16383.0,  // rises 60 pixels
};

// Drawn from an all-black bitmap, so nothing of it shows; it follows 319.
SliderElement blank_block = {
    .header = {.kind = ELEMENT_SLIDER, .resource_id = 5632, .position = {2, 24},
               .gauge = &gauge_header, .image_flags = 0x4003},
    .source_x = {.id = 0}, .callback_x = nullptr, .scale_x = 0.0,
    .source_y = {.id = 319}, .callback_y = nullptr, .scale_y = -50.0 / 32767.0,  // rises 50 pixels
};

SliderElement left_handle = {
    .header = {.kind = ELEMENT_SLIDER, .resource_id = 5888, .position = {40, 5},
               .gauge = &gauge_header, .image_flags = 0x4003},
    .source_x = {.id = 0}, .callback_x = nullptr, .scale_x = 0.0,
    .source_y = {.id = 325}, .callback_y = nullptr, .scale_y = 50.0 / 16383.0,  // down 50 pixels
};

SliderElement right_handle = {
    .header = {.kind = ELEMENT_SLIDER, .resource_id = 6144, .position = {235, 5},
               .gauge = &gauge_header, .image_flags = 0x4003},
    .source_x = {.id = 0}, .callback_x = nullptr, .scale_x = 0.0,
    .source_y = {.id = 329}, .callback_y = nullptr, .scale_y = 65.0 / 16383.0,  // down 65 pixels
};

// Shared by both icons.
FailureRecord band_failures[] = {{1, 3, 0}, {0, 0, 0}};

// The neutral band over a lever: one picture and one callback, a position
// and a variable of its own.
constexpr IconElement neutral_band(Point position, std::uint32_t variable) {
    return {
        .header = {.kind = ELEMENT_ICON, .resource_id = 6400, .position = position,
                   .gauge = &gauge_header, .failures = band_failures, .image_flags = 0x4003},
        .source = {.id = variable},
        .callback = neutral_band_state,
        .state_count = 2,
    };
}

constinit IconElement left_handle_band = neutral_band({64, 61}, 325);
constinit IconElement blank_block_band = neutral_band({64, 54}, 319);

ElementHeader* face_children[] = {
    &lever_block.header,  &blank_block.header,      &left_handle.header,
    &right_handle.header, &left_handle_band.header, &blank_block_band.header,
    nullptr,
};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 4096, .position = {0, 0},
               .gauge = &gauge_header, .children = face_children, .image_flags = 0x4001},
};

ElementHeader* root_element = &face.header;

// Variable 325 as the stepping callbacks read it, apart from the copies
// inside elements 3 and 5.
ModuleVar left_handle_var = {.id = 325};

// State 1 within -100..100, both bounds included; NaN is outside.
FLOAT64 GAUGE_CALL neutral_band_state(ModuleVar* variable) {
    FLOAT64 value = variable->value;
    return (value >= -100.0 && value <= 100.0) ? 1.0 : 0.0;
}

// One key event with value 1 per click, whatever the point and flags.
template <std::uint32_t key_event>
std::int32_t GAUGE_CALL send_key_event(std::uint32_t, std::uint32_t) {
    panel()->trigger_key_event(key_event, 1);
    return 1;
}

constexpr MouseCallback levers_upper_click = send_key_event<KEY_THRUST_LEVERS_INCREASE>;
constexpr MouseCallback levers_lower_click = send_key_event<KEY_THRUST_LEVERS_DECREASE>;
constexpr MouseCallback right_handle_upper_click = send_key_event<KEY_FLAPS_DECREASE>;
constexpr MouseCallback right_handle_lower_click = send_key_event<KEY_FLAPS_INCREASE>;

constexpr std::uint32_t left_handle_step = 200;
// Compared with the stepped value: from any reading of 15983 up one step
// reaches the top.
constexpr std::uint32_t left_handle_step_up_limit = 16183;
constexpr std::uint32_t left_handle_top = 16383;

// The reading as an unsigned 32-bit number: a negative reading counts as a
// large one.
std::uint32_t left_handle_reading() {
    panel()->lookup_var(&left_handle_var);
    return static_cast<std::uint32_t>(truncate_to_int32(left_handle_var.value));
}

std::int32_t GAUGE_CALL left_handle_step_down(std::uint32_t, std::uint32_t) {
    std::uint32_t reading = left_handle_reading();
    std::uint32_t sent = reading > left_handle_step ? reading - left_handle_step : 0;
    panel()->trigger_key_event(KEY_LEFT_HANDLE_SET, sent);
    return 1;
}

std::int32_t GAUGE_CALL left_handle_step_up(std::uint32_t, std::uint32_t) {
    std::uint32_t stepped = left_handle_reading() + left_handle_step;  // wraps around
    std::uint32_t sent = stepped < left_handle_step_up_limit ? stepped : left_handle_top;
    panel()->trigger_key_event(KEY_LEFT_HANDLE_SET, sent);
    return 1;
}

void initialize_left_handle_var() { panel()->initialize_var(&left_handle_var); }

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "400-TRIMPITCH",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 288,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {85, 0, 124, 52}, .cursor = 1, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD,
     .function = levers_upper_click},
    {.type = MOUSE_CHILD, .box = {85, 53, 124, 52}, .cursor = 2, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD,
     .function = levers_lower_click},
    {.type = MOUSE_CHILD, .box = {232, 6, 27, 45}, .cursor = 2, .flags = MOUSE_LEFT_CLICK,
     .function = right_handle_upper_click},
    {.type = MOUSE_CHILD, .box = {232, 34, 27, 45}, .cursor = 1, .flags = MOUSE_LEFT_CLICK,
     .function = right_handle_lower_click},
    {.type = MOUSE_CHILD, .box = {43, 1, 43, 18}, .cursor = 2, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD,
     .function = left_handle_step_down},
    {.type = MOUSE_CHILD, .box = {44, 43, 43, 18}, .cursor = 1, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD,
     .function = left_handle_step_up},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {.after_element_list = initialize_left_handle_var};
