// The upper engine display: N1 and EGT bars and readouts of four engines, the
// total air temperature, the flap bar and detent, the gear, and the N1
// reference with its marks, its mouse steps and the thrust limiter that pulls
// the four levers back while engine 1 runs above it.
#include <cstdint>
#include <iterator>
#include <limits>

#include "display_string.h"
#include "gauge_records.h"
#include "numbers.h"
#include "text.h"

namespace {

// ---- Gauge state: module data, set at load, never reset ----

// The N1 reference in whole percent: 87 to 107 when derived from the
// temperature, 35 to 107 under the mouse steps.
std::uint32_t n1_reference = 107;
// 1: the reference follows the temperature and the limiter runs; otherwise
// the reference is the pilot's.
std::int32_t auto_reference = 1;
// Which N1 bar of each engine is meant to show: -1 the red, 1 the white.
std::int16_t n1_bar_state[4] = {-1, -1, -1, -1};

// Variables the limiter reads outside any element, refreshed by lookup_var.
ModuleVar engine1_n1_var = {.id = 136};
// Only variable 128 is read for the lever position, and the limiter sends the value it computes
// from it to all four engines.
ModuleVar thrust_lever_var = {.id = 128};

// ---- Callbacks the records name (defined below the records) ----

FLOAT64 GAUGE_CALL bar_position(ModuleVar* variable);
FLOAT64 GAUGE_CALL constant_one(ModuleVar* variable);
FLOAT64 GAUGE_CALL flap_bar_position(ModuleVar* variable);
FLOAT64 GAUGE_CALL gear_state(ModuleVar* variable);
FLOAT64 GAUGE_CALL reference_mode_state(ModuleVar* variable);
FLOAT64 GAUGE_CALL thrust_limiter(ModuleVar* variable);
// The callback's only parameter is the value, so the engine number is a template argument; each
// instance writes to its own readout.
template <int engine>
FLOAT64 GAUGE_CALL n1_digits(FLOAT64 value);
template <int engine>
FLOAT64 GAUGE_CALL egt_digits(FLOAT64 value);
FLOAT64 GAUGE_CALL reference_digits(FLOAT64 value);
FLOAT64 GAUGE_CALL tat_digits(FLOAT64 value);
FLOAT64 GAUGE_CALL flap_digits(FLOAT64 value);
std::int32_t GAUGE_CALL reference_decrease(std::uint32_t point, std::uint32_t mouse_flags);
std::int32_t GAUGE_CALL reference_increase(std::uint32_t point, std::uint32_t mouse_flags);
std::int32_t GAUGE_CALL reference_mode_toggle(std::uint32_t point, std::uint32_t mouse_flags);
std::int32_t GAUGE_CALL fmc_window_toggle(std::uint32_t point, std::uint32_t mouse_flags);

// ---- Records ----

// Every element but the root and the slider carries this one failure.
FailureRecord display_failures[] = {{12, 1, 0}, {0, 0, 0}};

// What every element of one kind shares; each record below gives the rest.
constexpr ElementHeader common_header(ElementHeader header, ElementKind kind) {
    // Kind and gauge are overwritten whatever the caller passed. Failures are left as given, so a
    // header built without them, like the slider's, has none.
    header.kind = kind;
    header.gauge = &gauge_header;
    return header;
}

constexpr MovingImageElement moving_image(MovingImageElement element) {
    // The failure list is set here for all moving images, so one given by the caller would be
    // replaced.
    element.header = common_header(element.header, ELEMENT_MOVING_IMAGE);
    element.header.failures = display_failures;
    return element;
}

// A readout in the displays' string style.
constexpr StringElement readout(StringElement element) {
    // The style goes on first; kind, gauge and failures are set afterwards and so hold whatever
    // display_string put in those fields.
    element = display_string(element);
    element.header = common_header(element.header, ELEMENT_STRING);
    element.header.failures = display_failures;
    return element;
}

// Engine n (1 to 4): its column on the face and its variables.
constexpr std::int32_t bar_x[4] = {37, 79, 120, 162};
// Like bar_x, indexed by engine minus one, so engine 1 uses entry 0.
constexpr std::int32_t readout_x[4] = {30, 71, 112, 153};
// Each engine's variables lie 35 above the previous engine's: N1 is 136, 171, 206 and 241. The
// argument must be 1 to 4, not an array index.
constexpr std::uint32_t n1_variable(int engine) { return 136 + 35 * (engine - 1); }
// EGT follows the same spacing: 144, 179, 214 and 249.
constexpr std::uint32_t egt_variable(int engine) { return 144 + 35 * (engine - 1); }

// The red and the white bar of an engine differ only in bitmap. They share position, variable and
// range, so one lies exactly over the other and the hidden flag decides which is seen. The upper
// end of 20480 matches the clamp in bar_position.
constexpr MovingImageElement n1_bar(std::uint32_t bitmap, int engine) {
    return moving_image({
        .header = {.resource_id = bitmap, .position = {bar_x[engine - 1], 163}, .image_flags = 0x6},
        .source_x = {.id = 0},
        .callback_x = nullptr,
        .min_x = 0,
        .max_x = 0,
        .source_y = {.id = n1_variable(engine)},
        .callback_y = bar_position,
        .min_y = 0,
        .max_y = 20480,
    });
}

constexpr MovingImageElement egt_bar(int engine) {
    return moving_image({
        .header = {.resource_id = 0x2000, .position = {bar_x[engine - 1], 260}, .image_flags = 0x6},
        .source_x = {.id = 0},
        .callback_x = constant_one,
        .min_x = 0,
        .max_x = 0,
        .source_y = {.id = egt_variable(engine)},
        .callback_y = bar_position,
        .min_y = 0,
        .max_y = 19960,
    });
}

// A template rather than a function argument, because the callback is a different instantiation of
// n1_digits for each engine and must be known at compile time.
template <int engine>
constexpr StringElement n1_readout() {
    return readout({
        .header = {.position = {readout_x[engine - 1], 145}, .image_flags = 0x6},
        .sources = {{.id = n1_variable(engine)}, {.id = 0}, {.id = 0}},
        .callback = n1_digits<engine>,
        .size = {34, 13},
        .text_color = 0xFFFFFF,
        .char_count = 3,
    });
}

template <int engine>
constexpr StringElement egt_readout() {
    return readout({
        .header = {.position = {readout_x[engine - 1], 242}, .image_flags = 0x6},
        .sources = {{.id = egt_variable(engine)}, {.id = 0}, {.id = 0}},
        .callback = egt_digits<engine>,
        .size = {34, 13},
        .text_color = 0xFFFFFF,
        .char_count = 3,
    });
}

// Elements 1 to 28, the root's children, in drawing order.

constinit StaticImageElement display_face = {
    .header = common_header({.resource_id = 0x1100,
                             .position = {22, 117},
                             .failures = display_failures,
                             .image_flags = 0x4},
                            ELEMENT_STATIC_IMAGE),
};

// This slider also drives the thrust limiter: its y callback does the limiting and then returns
// the reference as the position. Source id 0 does not matter, since the callback ignores its
// variable. With the scale, a reference of 87 moves the marks up about 41 pixels and one of 35
// about 16.
constinit SliderElement reference_marks = {
    .header = common_header({.resource_id = 0x2200, .position = {37, 215}, .image_flags = 0x7},
                            ELEMENT_SLIDER),
    .source_x = {.id = 0},
    .callback_x = nullptr,
    .scale_x = 0,
    .source_y = {.id = 0},
    .callback_y = thrust_limiter,
    .scale_y = -50.0 / 107.0,  // up 50 pixels at a reference of 107
};

constinit IconElement gear_icon = {
    .header = common_header({.resource_id = 0x2700,
                             .position = {205, 190},
                             .failures = display_failures,
                             .image_flags = 0x6},
                            ELEMENT_ICON),
    .source = {.id = 333},
    .callback = gear_state,
    .state_count = 2,
};

// The callback ignores the variable and reports auto_reference, so the source id has no effect on
// the icon.
constinit IconElement mode_icon = {
    .header = common_header({.resource_id = 0x2900,
                             .position = {49, 70},
                             .failures = display_failures,
                             .image_flags = 0x6},
                            ELEMENT_ICON),
    .source = {.id = 1},
    .callback = reference_mode_state,
    .state_count = 2,
};

constinit MovingImageElement flap_bar = moving_image({
    .header = {.resource_id = 0x2800, .position = {215, 247}, .image_flags = 0x6},
    .source_x = {.id = 0},
    .callback_x = constant_one,
    .min_x = 0,
    .max_x = 0,
    .source_y = {.id = 329},
    .callback_y = flap_bar_position,
    .min_y = 0,
    .max_y = 16383,
});

// The state array starts at -1, so an engine's first reading below the reference hides its red bar
// here and unhides its white one.
constinit MovingImageElement red_n1_bars[4] = {
    n1_bar(0x2100, 1), n1_bar(0x2100, 2), n1_bar(0x2100, 3), n1_bar(0x2100, 4)};

constinit MovingImageElement white_n1_bars[4] = {
    n1_bar(0x2000, 1), n1_bar(0x2000, 2), n1_bar(0x2000, 3), n1_bar(0x2000, 4)};

constinit StringElement n1_readouts[4] = {n1_readout<1>(), n1_readout<2>(), n1_readout<3>(),
                                          n1_readout<4>()};

constinit MovingImageElement egt_bars[4] = {egt_bar(1), egt_bar(2), egt_bar(3), egt_bar(4)};

constinit StringElement egt_readouts[4] = {egt_readout<1>(), egt_readout<2>(), egt_readout<3>(),
                                           egt_readout<4>()};

// Bound to the same temperature variable as the TAT readout. Its callback is more than a display:
// in automatic mode it recomputes n1_reference, which the bars and the limiter then use.
constinit StringElement reference_readout = readout({
    .header = {.position = {205, 126}, .image_flags = 0x7},
    .sources = {{.id = 341}, {.id = 0}, {.id = 0}},
    .callback = reference_digits,
    .size = {33, 14},
    .text_color = 0x0000FF,
    .char_count = 3,
});

constinit StringElement tat_readout = readout({
    .header = {.position = {55, 118}, .image_flags = 0x6},
    .sources = {{.id = 341}, {.id = 0}, {.id = 0}},
    .callback = tat_digits,
    .size = {21, 13},
    .text_color = 0xFFFFFF,
    .char_count = 2,
});

constinit StringElement flap_readout = readout({
    .header = {.position = {230, 265}, .image_flags = 0x6},
    .sources = {{.id = 329}, {.id = 0}, {.id = 0}},
    .callback = flap_digits,
    .size = {28, 16},
    .text_color = 0x00FF00,
    .char_count = 2,
});

// The order is the drawing order, so each readout and white bar comes after the face it lies on.
// The closing null ends the list; a new element goes before it.
ElementHeader* background_children[] = {
    &display_face.header,                                        // 1
    &reference_marks.header,                                     // 2
    &gear_icon.header,                                           // 3
    &mode_icon.header,                                           // 4
    &flap_bar.header,                                            // 5
    &red_n1_bars[0].header,   &red_n1_bars[1].header,            // 6, 7
    &red_n1_bars[2].header,   &red_n1_bars[3].header,            // 8, 9
    &white_n1_bars[0].header, &white_n1_bars[1].header,          // 10, 11
    &white_n1_bars[2].header, &white_n1_bars[3].header,          // 12, 13
    &n1_readouts[0].header,   &n1_readouts[1].header,            // 14, 15
    &n1_readouts[2].header,   &n1_readouts[3].header,            // 16, 17
    &egt_bars[0].header,      &egt_bars[1].header,               // 18, 19
    &egt_bars[2].header,      &egt_bars[3].header,               // 20, 21
    &egt_readouts[0].header,  &egt_readouts[1].header,           // 22, 23
    &egt_readouts[2].header,  &egt_readouts[3].header,           // 24, 25
    &reference_readout.header,                                   // 26
    &tat_readout.header,                                         // 27
    &flap_readout.header,                                        // 28
    nullptr,
};

constinit StaticImageElement background = {
    .header = common_header({.resource_id = 0x1000,
                             .position = {0, 0},
                             .children = background_children,
                             .image_flags = 0x0},
                            ELEMENT_STATIC_IMAGE),
};

// The gauge header stores the address of this pointer, not of the element, so the pointer needs to
// be an object of its own.
ElementHeader* root_element = &background.header;

// ---- Display callbacks ----

FLOAT64 GAUGE_CALL bar_position(ModuleVar* variable) {
    // Clamps to 0 to 20480 for both N1 and EGT bars: -5 gives 0 and 21000 gives 20480. NaN fails
    // both comparisons and is returned unchanged.
    double value = variable->value;
    if (value < 0) return 0;
    if (value > 20480) return 20480;
    return value;
}

FLOAT64 GAUGE_CALL constant_one(ModuleVar*) { return 1.0; }

// Retracted flaps sit at the top of the bar's range, full flaps at 0.
FLOAT64 GAUGE_CALL flap_bar_position(ModuleVar* variable) {
    // The scale is reversed: 0 gives 16384, 4096 gives 12288 and 16380 gives 4, while anything
    // above 16380 gives exactly 0.
    double value = variable->value;
    if (value <= 0) return 16384;
    if (value > 16380) return 0;
    return 16384 - value;
}

// Any positive value selects state 1; zero, a negative value and NaN select state 0.
FLOAT64 GAUGE_CALL gear_state(ModuleVar* variable) { return variable->value > 0 ? 1 : 0; }

// Whether an engine keeps its red bar while its N1 equals the reference.
constexpr bool keeps_red_at_reference[4] = {true, false, false, false};

// Shows the engine's red bar above the reference and its white bar below;
// the flags change only when the engine's state does.
void choose_n1_bar(int index, double q) {
    double reference = n1_reference;
    // Equality is decided per engine. At a reference of 100 and a reading of exactly 100, engines
    // 2 to 4 turn from red to white, while engine 1 keeps whichever bar it has. NaN changes
    // nothing.
    bool below = q < reference || (q == reference && !keeps_red_at_reference[index]);
    std::uint32_t& red_flags = red_n1_bars[index].header.image_flags;
    std::uint32_t& white_flags = white_n1_bars[index].header.image_flags;
    // The state entry and both hidden flags change together, and each branch demands the opposite
    // state. Code that altered a flag alone would leave the state stale, and the bar would stay
    // wrong until the next crossing.
    if (q > reference && n1_bar_state[index] == 1) {
        n1_bar_state[index] = -1;
        red_flags &= ~IMAGE_HIDDEN;
        white_flags |= IMAGE_HIDDEN;
    } else if (below && n1_bar_state[index] == -1) {
        n1_bar_state[index] = 1;
        white_flags &= ~IMAGE_HIDDEN;
        red_flags |= IMAGE_HIDDEN;
    }
}

template <int engine>
FLOAT64 GAUGE_CALL n1_digits(FLOAT64 value) {
    // The limiter divides by 163.83 instead, so the two can disagree by a hair: with a reference
    // of 107, a raw 17530 is just under it here and just over it there.
    double q = value / 163.84;  // 16384 reads 100
    write_zero_padded_digits(n1_readouts[engine - 1], q);
    // The bars are chosen from the readout's callback, with the unrounded figure, so they switch
    // only when this callback runs.
    choose_n1_bar(engine - 1, q);
    return q;
}

template <int engine>
FLOAT64 GAUGE_CALL egt_digits(FLOAT64 value) {
    double q = value / 163.84;
    write_zero_padded_digits(egt_readouts[engine - 1], q);
    return q;
}

FLOAT64 GAUGE_CALL tat_digits(FLOAT64 value) {
    // The text shows whole degrees, while the value returned keeps its fraction.
    write_text(tat_readout, "%2d", truncate_to_int32(value));
    return value;
}

// Flap detents by the flap value: the first row whose bound lies above the
// value applies; the last row takes everything from 16382 on.
struct FlapDetent {
    // Exclusive upper bound. The search takes the first row that fits, so rows must stay in
    // ascending order.
    double below;
    // Carries the leading zero of one-digit detents: "0%1d" with 5 gives "05", and "%2d" with 10
    // gives "10".
    const char* format;
    std::int32_t detent;
};
// A value equal to a bound belongs to the next row: 8186 shows 05 and 8187 shows 10.
constexpr FlapDetent flap_detents[] = {
    {.below = 4093, .format = "0%1d", .detent = 1},
    {.below = 6140, .format = "0%1d", .detent = 2},
    {.below = 8187, .format = "0%1d", .detent = 5},
    {.below = 10234, .format = "%2d", .detent = 10},
    {.below = 12281, .format = "%2d", .detent = 15},
    {.below = 14328, .format = "%2d", .detent = 25},
    {.below = 16382, .format = "%2d", .detent = 30},
    {.below = std::numeric_limits<double>::infinity(), .format = "%2d", .detent = 40},
};
// Below this the flaps read "IN"; 2046 itself already reads "01".
constexpr double first_flap_detent = 2046;

FLOAT64 GAUGE_CALL flap_digits(FLOAT64 value) {
    if (value < first_flap_detent) {
        write_text(flap_readout, "IN");
        return value;
    }
    // Preset for values no row accepts: positive infinity and NaN fail every comparison and so
    // read 40.
    const FlapDetent* detent = &flap_detents[std::size(flap_detents) - 1];
    for (const FlapDetent& row : flap_detents) {
        if (value < row.below) {
            detent = &row;
            break;
        }
    }
    write_text(flap_readout, detent->format, detent->detent);
    return detent->detent;
}

// ---- The N1 reference, its mode and the limiter ----

FLOAT64 GAUGE_CALL reference_digits(FLOAT64 temperature) {
    // With any other mode the temperature is ignored and the reference stays as the mouse steps
    // left it.
    if (auto_reference == 1) {
        // 107 at 16 degrees or below, one less for every two degrees above.
        std::int32_t derived = truncate_to_int32(107 - (temperature - 16) / 2);
        // Clamped while still signed, since a negative result cast first would become a huge
        // unsigned number. At 30 degrees the reference is 100, at 17 it is 106 (106.5 truncated),
        // at 60 the derived 85 is raised to 87.
        n1_reference = derived > 107 ? 107 : derived < 87 ? 87 : static_cast<std::uint32_t>(derived);
    }
    write_text(reference_readout, "%3d", static_cast<std::int32_t>(n1_reference));
    return n1_reference;
}

FLOAT64 GAUGE_CALL reference_mode_state(ModuleVar*) { return auto_reference == 1 ? 1 : 0; }

constexpr std::uint32_t engine_thrust_lever_events[] = {KEY_THRUST_LEVER_1_SET, KEY_THRUST_LEVER_2_SET,
                                                     KEY_THRUST_LEVER_3_SET, KEY_THRUST_LEVER_4_SET};

// Returns the reference on each path, because the slider needs a position whether or not the
// limiter acts. It uses the reference as last left by reference_digits or the mouse steps.
FLOAT64 GAUGE_CALL thrust_limiter(ModuleVar*) {
    if (auto_reference != 1) return n1_reference;
    // Both records are refreshed before use; their values would otherwise be those of an earlier
    // call.
    panel()->lookup_var(&engine1_n1_var);
    panel()->lookup_var(&thrust_lever_var);
    // The lever reads as an unsigned 32-bit value, so the sum below may pass
    // 2^31; only its low 32 bits go out.
    std::uint32_t lever = static_cast<std::uint32_t>(truncate_to_int32(thrust_lever_var.value));
    double n1 = engine1_n1_var.value;
    if (n1_reference < n1 / 163.83) {
        // Pulls back by a hundredth of the raw excess, so a small overshoot gives a small
        // correction, repeated on each call while it lasts. With lever 16383, reference 100 and
        // raw N1 17000, the excess is 617, the result 16376.83 and the value sent 16376.
        double pulled_back = lever - (n1 - n1_reference * 163.83) / 100;
        // Goes through 64 bits because the value may not fit a signed 32-bit one. A lever of -100
        // is held as 4294967196; less 6.17 it is sent as 4294967189, the bit pattern of -107.
        auto sent = static_cast<std::uint32_t>(truncate_to_int64(pulled_back));
        for (std::uint32_t event : engine_thrust_lever_events) panel()->trigger_key_event(event, sent);
    }
    return n1_reference;
}

// One percent per call, and only in manual mode. The floor of 35 also keeps the unsigned reference
// from wrapping below zero.
std::int32_t GAUGE_CALL reference_decrease(std::uint32_t, std::uint32_t) {
    if (n1_reference > 35 && auto_reference == 0) --n1_reference;
    return 1;
}

std::int32_t GAUGE_CALL reference_increase(std::uint32_t, std::uint32_t) {
    if (n1_reference < 107 && auto_reference == 0) ++n1_reference;
    return 1;
}

// The reference itself is untouched: leaving automatic mode, the steps start from the last derived
// value and the limiter stops. On return, the next reference_digits call replaces the pilot's
// setting.
std::int32_t GAUGE_CALL reference_mode_toggle(std::uint32_t, std::uint32_t) {
    auto_reference = auto_reference == 1 ? 0 : 1;
    return 1;
}

// Hands back the panel's own result, where the other mouse callbacks return a fixed 1.
std::int32_t GAUGE_CALL fmc_window_toggle(std::uint32_t, std::uint32_t) {
    return panel()->panel_window_toggle(300);
}

// These two variables belong to no element, so they are initialized separately, as the install
// step that follows the element list.
void bind_limiter_variables() {
    panel()->initialize_var(&thrust_lever_var);
    panel()->initialize_var(&engine1_n1_var);
}

}  // namespace

// Defined outside the unnamed namespace because the records above take its address through the
// shared header's declaration; inside, it would be a different object.
GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "upper-eicas",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 290,
};

// The two step boxes meet at x 228 and repeat while held, so holding the button runs the reference
// up or down. The two toggles act on a plain click only; repeating would flip them back and forth.
MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {206, 126, 22, 15}, .cursor = 2, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD,
     .function = reference_decrease},
    {.type = MOUSE_CHILD, .box = {228, 126, 22, 15}, .cursor = 1, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD,
     .function = reference_increase},
    {.type = MOUSE_CHILD, .box = {16, 40, 32, 32}, .cursor = 5, .flags = MOUSE_LEFT_CLICK,
     .function = reference_mode_toggle},
    {.type = MOUSE_CHILD, .box = {226, 19, 55, 55}, .cursor = 5, .flags = MOUSE_LEFT_CLICK,
     .function = fmc_window_toggle},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {.after_element_list = bind_limiter_variables};
