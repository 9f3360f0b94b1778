// The go-around switch "747Toga": a 26 x 26 push-button whose lettered middle
// is lit while host variable 124 is not zero. The host fires key event 65861
// from the mouse rectangle itself; the lamp callback is the gauge's only code.
#include <bit>
#include <cstdint>

#include "gauge_records.h"

namespace {

FLOAT64 GAUGE_CALL goaround_lamp(ModuleVar* variable);

FailureRecord lamp_failures[] = {{1, 3, 0}, {0, 0, 0}};

IconElement lamp = {
    .header = {.kind = ELEMENT_ICON,
               .resource_id = 168,
               .position = {2, 9},
               .gauge = &gauge_header,
               .failures = lamp_failures,
               .image_flags = 0x7},
    .source = {.id = 124},
    .callback = goaround_lamp,
    .state_count = 1,
};

// Attached to the face at install, not as declared.
ElementHeader* face_children[] = {&lamp.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = 167,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = nullptr,
               .image_flags = 0x11},
};

ElementHeader* root_element = &face.header;

// Hidden exactly when the value is positive or negative zero: every bit but
// the sign bit is clear. NaN and any other number light the lamp.
FLOAT64 GAUGE_CALL goaround_lamp(ModuleVar* variable) {
    constexpr std::uint64_t all_but_sign = 0x7FFF'FFFF'FFFF'FFFF;
    if ((std::bit_cast<std::uint64_t>(variable->value) & all_but_sign) == 0)
        lamp.header.image_flags |= IMAGE_HIDDEN;
    else
        lamp.header.image_flags &= ~IMAGE_HIDDEN;
    return variable->value;
}

void link_lamp_to_face() {
    face.header.children = face_children;
    lamp.header.children = nullptr;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "747Toga",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 26,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 26, 26}, .cursor = NO_CURSOR, .help_id = 42052},
    {.type = MOUSE_CHILD, .box = {0, 0, 26, 26}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = KEY_GO_AROUND_TOGGLE},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {.before_element_list = link_lamp_to_face};
