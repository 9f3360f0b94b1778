// The mouse list of a test gauge that takes no clicks: one parent with no
// children. Linked into the test modules that have no mouse areas of their own.
#include "gauge_records.h"

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_PARENT, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .cursor = NO_CURSOR},
};
