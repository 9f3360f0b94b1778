// Test gauges that break the calling rules module code must keep, each in one
// place: CDECL_NEEDLE gives its needle a cdecl callback where stdcall is
// required, CDECL_MOUSE does the same for its one mouse function, and
// CLOBBERS_EBX has a string callback that returns with EBX changed.
#include "gauge_records.h"

namespace {

#if defined(CDECL_NEEDLE)
__attribute__((cdecl)) FLOAT64 needle_value(ModuleVar* variable) { return variable->value; }
#else
FLOAT64 GAUGE_CALL needle_value(ModuleVar* variable) { return variable->value; }
#endif

#if defined(CDECL_MOUSE)
__attribute__((cdecl)) std::int32_t clicked(std::uint32_t, std::uint32_t) { return 1; }
#else
std::int32_t GAUGE_CALL clicked(std::uint32_t, std::uint32_t) { return 1; }
#endif

FLOAT64 GAUGE_CALL text_value(FLOAT64 value) {
#if defined(CLOBBERS_EBX)
    // Changes EBX behind the compiler's back: no save, no restore.
    asm volatile("movl $0x5a5a5a5a, %%ebx" ::: "memory");
#endif
    return value;
}

NeedleElement needle = {
    .header = {.kind = ELEMENT_NEEDLE, .resource_id = 2, .gauge = &gauge_header},
    .source = {.id = 21},
    .callback = reinterpret_cast<ModuleVarCallback>(needle_value),
    .max_degrees_per_tick = 6,
};

StringElement readout = {
    .header = {.kind = ELEMENT_STRING, .resource_id = NO_BITMAP, .gauge = &gauge_header},
    .sources = {{.id = 22}, {.id = 0}, {.id = 0}},
    .callback = text_value,
    .size = {40, 12},
    .char_count = 4,
};

ElementHeader* face_children[] = {&needle.header, &readout.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 1, .gauge = &gauge_header, .children = face_children},
};

ElementHeader* root_element = &face.header;

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "wrong-convention",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 60,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {0, 0, 10, 10}, .cursor = NO_CURSOR, .flags = MOUSE_LEFT_CLICK,
     .function = reinterpret_cast<MouseCallback>(clicked)},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
