// Test gauge "host-missing-bitmap": a two-state icon whose second bitmap
// (resource_id + 3) the module does not carry.
#include "gauge_records.h"

namespace {

IconElement lamp = {
    .header = {.kind = ELEMENT_ICON, .resource_id = 3, .gauge = &gauge_header},
    .source = {.id = 30},
    .state_count = 2,
};

ElementHeader* face_children[] = {&lamp.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 1, .gauge = &gauge_header, .children = face_children},
};

ElementHeader* root_element = &face.header;

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "host-missing-bitmap",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 120,
};

const InstallSteps install_steps = {};
