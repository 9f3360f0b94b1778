// Test gauge "host-tree": an element of every kind. The callbacks of the
// first five report the order in which the host calls them; the others show
// what the host leaves in a ModuleVar.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gauge_records.h"
#include "text.h"

namespace {

int calls = 0;  // callbacks run since the module was loaded

// The increment comes first, so the first callback to run returns 1 and each later one a number
// higher.
FLOAT64 GAUGE_CALL next_call(ModuleVar*) { return ++calls; }
// This callback and unhide_when_set are only declared here, because their bodies use elements that
// in turn name them as callbacks.
FLOAT64 GAUGE_CALL next_call_text(FLOAT64 value);
FLOAT64 GAUGE_CALL unhide_when_set(ModuleVar* variable);
FLOAT64 GAUGE_CALL previous_value(ModuleVar* variable) { return variable->previous_value; }
// Variable 307 holds a 32-bit integer in the low four bytes of the slot.
FLOAT64 GAUGE_CALL low_integer(ModuleVar* variable) {
    std::int32_t integer;
    // Copying the bytes reads the integer without converting the double that shares the slot; the
    // low four bytes come first because the platform is little-endian.
    std::memcpy(&integer, reinterpret_cast<const char*>(variable) + offsetof(ModuleVar, value), sizeof integer);
    return integer;
}
// No element lists this variable as a source, so its value is fetched by the callback itself on
// each call.
ModuleVar outside_variable = {.id = 18};
FLOAT64 GAUGE_CALL looked_up_value(ModuleVar*) {
    panel()->lookup_var(&outside_variable);
    return outside_variable.value;
}

// The middle source has id 0 and carries a constant, 42.0, between two sources that name
// variables.
StringElement order_text = {
    .header = {.kind = ELEMENT_STRING, .resource_id = NO_BITMAP, .position = {0, 40}, .gauge = &gauge_header},
    .sources = {{.id = 11}, {.id = 0, .value = 42.0}, {.id = 12}},
    .callback = next_call_text,
    .size = {60, 20},
    .font_face = "Courier New",
    .draw_text_flags = DRAW_TEXT_CENTERED_LINE,
    .char_count = 8,
};

ElementHeader* needle_children[] = {&order_text.header, nullptr};

// The needle is the parent of the text, so the numbers the two callbacks return show whether a
// parent or its child is called first.
NeedleElement order_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .resource_id = 2, .position = {60, 40}, .gauge = &gauge_header,
               .children = needle_children},
    .source = {.id = 10},
    .callback = next_call,
};

// Starts hidden; its callback clears the flag on the first non-zero value of variable 13.
IconElement hidden_icon = {
    .header = {.kind = ELEMENT_ICON, .resource_id = 3, .gauge = &gauge_header,
               .image_flags = IMAGE_HIDDEN | IMAGE_SEE_THROUGH_BLACK},
    .source = {.id = 13},
    .callback = unhide_when_set,
    .state_count = 2,
};

// Each axis has its own source and callback, so one update of both axes takes two numbers from the
// shared count.
SliderElement order_slider = {
    .header = {.kind = ELEMENT_SLIDER, .resource_id = 4, .gauge = &gauge_header},
    .source_x = {.id = 14},
    .callback_x = next_call,
    .scale_x = 1,
    .source_y = {.id = 15},
    .callback_y = next_call,
    .scale_y = 1,
};

// With no callbacks, this element leaves the count alone; x comes from a constant and y from a
// variable.
MovingImageElement plain_moving = {
    .header = {.kind = ELEMENT_MOVING_IMAGE, .resource_id = 5, .gauge = &gauge_header},
    .source_x = {.id = 0, .value = 7.5},
    .source_y = {.id = 16},
    .max_y = 100,
};

NeedleElement previous_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .resource_id = 2, .gauge = &gauge_header},
    .source = {.id = 17},
    .callback = previous_value,
};

IconElement integer_icon = {
    .header = {.kind = ELEMENT_ICON, .resource_id = 3, .gauge = &gauge_header},
    .source = {.id = 307},
    .callback = low_integer,
    .state_count = 1,
};

// The source has id 0 and no value, so what the needle shows comes from the lookup in its
// callback.
NeedleElement lookup_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .resource_id = 2, .gauge = &gauge_header},
    .source = {.id = 0},
    .callback = looked_up_value,
};

// The order of this list is part of what the call numbers test, and the null entry ends it. The
// order text is absent because it hangs below the needle.
ElementHeader* face_children[] = {&order_needle.header,    &hidden_icon.header,  &order_slider.header,
                                  &plain_moving.header,    &previous_needle.header, &integer_icon.header,
                                  &lookup_needle.header,   nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .resource_id = 1, .gauge = &gauge_header, .children = face_children},
};

ElementHeader* root_element = &face.header;

// The number goes out twice, as the return value and in the text: the third call returns 3 and
// writes "call 3".
FLOAT64 GAUGE_CALL next_call_text(FLOAT64) {
    ++calls;
    write_text(order_text, "call %d", calls);
    return calls;
}

FLOAT64 GAUGE_CALL unhide_when_set(ModuleVar* variable) {
    // Only the hidden bit is cleared, so the see-through flag stays. Nothing sets the bit again: a
    // later zero leaves the icon shown.
    if (variable->value != 0) hidden_icon.header.image_flags &= ~IMAGE_HIDDEN;
    return ++calls;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "host-tree",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 120,
};

const InstallSteps install_steps = {};
