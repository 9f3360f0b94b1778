// Test gauges whose code misbehaves in one way each, for the 32-bit host's
// containment: ENTRY_LOOP never returns from its entry routine, NEEDLE_LOOP
// never returns from its needle callback, NEEDLE_CRASH writes through a null
// pointer there, WILD_UPDATE names an update routine outside any image,
// UNREADABLE_RECORDS keeps its needle record in a section of its own
// (".noread", whose read access the tests take away), DIRECTION_FLAG and
// CLEARS_GS return from the string callback with the direction flag set or
// GS cleared, and CREATES_FILE makes the system call creat() itself from its
// needle callback, returning what the call gave.
#include "gauge_records.h"

namespace {

#if defined(NEEDLE_CREATES_FILE)
const char created_file[] = "/tmp/gaugehost-contained-module-file";
#endif

FLOAT64 GAUGE_CALL needle_value(ModuleVar* variable) {
#if defined(NEEDLE_LOOP)
    for (;;) asm volatile("");
#elif defined(NEEDLE_CRASH)
    volatile std::uintptr_t nowhere = 16;  // read at run time: no trap the compiler puts in instead
    *reinterpret_cast<volatile int*>(nowhere) = 1;
#elif defined(NEEDLE_CREATES_FILE)
    int result;
    asm volatile("int $0x80" : "=a"(result) : "a"(8), "b"(created_file), "c"(0644) : "memory");
    return result;
#endif
    return variable->value;
}

FLOAT64 GAUGE_CALL text_value(FLOAT64 value) {
#if defined(DIRECTION_FLAG)
    asm volatile("std" ::: "memory");
#elif defined(CLEARS_GS)
    asm volatile("movw %w0, %%gs" ::"r"(0) : "memory");
#endif
    return value;
}

#if defined(UNREADABLE_RECORDS)
__attribute__((section(".noread")))
#endif
NeedleElement needle = {
    .header = {.kind = ELEMENT_NEEDLE, .resource_id = 2, .gauge = &gauge_header},
    .source = {.id = 21},
    .callback = needle_value,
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

#if defined(ENTRY_LOOP)
extern "C" int GAUGE_CALL looping_entry(void*, std::uint32_t, void*) {
    for (;;) asm volatile("");
}
#endif

#if defined(WILD_UPDATE)
// An address the linker is given (--defsym), outside every image.
extern "C" void GAUGE_CALL wild_update() __asm__("wild_update_routine");
#endif

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "misbehaving",
    .root = &root_element,
#if defined(WILD_UPDATE)
    .routines = {frame_query, frame_install, frame_initialize, wild_update, frame_generate, frame_draw, frame_kill},
#else
    .routines = frame_routines,
#endif
    .default_size = 60,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
