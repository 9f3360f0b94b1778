// Test gauge "host-overrun": a string callback that writes its text itself,
// as many characters as its variable says (a negative count writes the byte
// before the buffer), and a mouse callback that writes past the buffer.
#include "gauge_records.h"

namespace {

FLOAT64 GAUGE_CALL write_count(FLOAT64 value);

StringElement counted = {
    .header = {.kind = ELEMENT_STRING, .resource_id = NO_BITMAP, .gauge = &gauge_header},
    .sources = {{.id = 20}, {.id = 0}, {.id = 0}},
    .callback = write_count,
    .size = {60, 20},
    .char_count = 4,
};

ElementHeader* face_children[] = {&counted.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 1, .gauge = &gauge_header, .children = face_children},
};

ElementHeader* root_element = &face.header;

FLOAT64 GAUGE_CALL write_count(FLOAT64 value) {
    int count = static_cast<int>(value);
    if (count < 0) {
        counted.text[-1] = 'x';
        return value;
    }
    for (int i = 0; i < count; ++i) counted.text[i] = 'x';
    counted.text[count] = '\0';
    return value;
}

std::int32_t GAUGE_CALL write_past_text(std::uint32_t, std::uint32_t) {
    counted.text[5] = 'x';
    return 1;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "host-overrun",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 120,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {0, 0, 10, 10}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .function = write_past_text},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
