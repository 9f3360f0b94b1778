// Test gauge "host-mouse": nested parents, overlapping children, a child that
// takes no left click, a mouse callback that toggles a window and fires a key
// event, and a child that fires a bound event. Built also with a broken list
// (MOUSE_LIST_ENDS_UNOPENED_PARENT, MOUSE_LIST_LEAVES_PARENT_OPEN).
#include "gauge_records.h"

namespace {

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 1, .gauge = &gauge_header},
};

// The gauge header stores the address of this variable, not of the element, so the pointer needs
// static storage of its own.
ElementHeader* root_element = &face.header;

// Only the full list below names this callback; the two broken lists leave it unused, hence the
// attribute.
[[maybe_unused]] std::int32_t GAUGE_CALL window_and_lever(std::uint32_t, std::uint32_t) {
    // The window is toggled before the key event fires, and the value returned is the toggle's.
    std::int32_t toggled = panel()->panel_window_toggle(300);
    panel()->trigger_key_event(KEY_THRUST_LEVER_1_SET, 15999);
    return toggled;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "host-mouse",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 120,
};

#if defined(MOUSE_LIST_ENDS_UNOPENED_PARENT)
// One parent is opened and two are ended, so the second end arrives at depth zero.
MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};
#elif defined(MOUSE_LIST_LEAVES_PARENT_OPEN)
// Two parents are opened and one is ended, so the list stops at depth one.
MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_PARENT, .box = {10, 10, 20, 20}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};
#else
// Three parents open and three close. A box is x, y, width, height: children 1001 and 1002 share
// the square from 15 up to 30 on both axes, and 1003, which has no flags, has the same box as
// 1009, which takes the left click. The last child follows two ends, so it belongs to the
// outermost parent.
MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {10, 10, 20, 20}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = 1001},
    {.type = MOUSE_CHILD, .box = {15, 15, 20, 20}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = 1002},
    {.type = MOUSE_CHILD, .box = {50, 0, 10, 10}, .cursor = 5, .flags = 0, .event_id = 1003},
    {.type = MOUSE_CHILD, .box = {50, 0, 10, 10}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = 1009},
    {.type = MOUSE_PARENT, .box = {40, 40, 30, 30}, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {5, 5, 10, 10}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .event_id = 1004},
    {.type = MOUSE_PARENT, .box = {10, 10, 20, 20}, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {6, 6, 5, 5}, .cursor = 5, .flags = MOUSE_LEFT_CLICK, .function = window_and_lever},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_CHILD, .box = {100, 60, 20, 20}, .cursor = 5, .flags = MOUSE_LEFT_CLICK | MOUSE_REPEAT_WHILE_HELD, .event_id = KEY_GO_AROUND_TOGGLE},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};
#endif

const InstallSteps install_steps = {};
