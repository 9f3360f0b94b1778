// Test gauge "host-state": counts its installs and the updates of its one
// string in module data, which the host never resets.
#include "gauge_records.h"
#include "text.h"

namespace {

int installs = 0;
int updates = 0;

FLOAT64 GAUGE_CALL counts_text(FLOAT64 value);

StringElement counts = {
    .header = {.kind = ELEMENT_STRING, .resource_id = NO_BITMAP, .gauge = &gauge_header},
    .sources = {{.id = 21}, {.id = 0}, {.id = 0}},
    .callback = counts_text,
    .size = {60, 20},
    .char_count = 12,
};

ElementHeader* face_children[] = {&counts.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 1, .gauge = &gauge_header, .children = face_children},
};

ElementHeader* root_element = &face.header;

FLOAT64 GAUGE_CALL counts_text(FLOAT64 value) {
    ++updates;
    write_text(counts, "%d/%d", updates, installs);
    return value;
}

void count_install() { ++installs; }

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "host-state",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 120,
};

const InstallSteps install_steps = {.after_element_list = count_install};
