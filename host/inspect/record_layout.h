// Where inspect finds each field of the records: the 32-bit layout of the
// shipped modules (references 4 bytes wide) and the 64-bit layout of the
// win64 build and of modules loaded by this host (references 8 bytes wide).
// Both follow from the records' declaration order under 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gauge_records.h"

// Byte offsets of fields from the start of their record, with a `size` where records are stepped
// through as an array. One walk can serve both widths by adding them to a record's address. A new
// field needs an entry in both tables, in this order: designated initializers must follow
// declaration order, and one left out is silently 0, the record's first byte.
struct RecordLayout {
    // Width of a stored reference, and so also the step through the gauge list, the routines and
    // arrays of references.
    std::uint32_t pointer;
    // `gauges` is where the list itself starts, not a reference to it: in the 32-bit table its
    // entries lie at 24, 28, 32 and so on up to a null one.
    struct {
        std::uint32_t module_kind, module_init, module_deinit, gauges;
    } linkage;
    // The table carries no count; it is stepped through by `size` up to an entry whose id and
    // table are both zero.
    struct {
        std::uint32_t id, table, size;
    } import_entry;
    // `routines` is the first of a run of references one pointer width apart: in the 32-bit table
    // entry 5 lies at 12 + 5 * 4 = 32.
    struct {
        std::uint32_t version, name, root, routines, default_size;
    } gauge;
    // Fields shared by all element kinds. `kind` tells which of the groups below applies, and
    // their offsets count from the same element start, not from the end of this header.
    struct {
        std::uint32_t kind, resource_id, position, image_origin, gauge, children, failures, image_flags;
    } element;
    // `size` steps through the three sources of a string element: 60, 88 and 116 in the 32-bit
    // table.
    struct {
        std::uint32_t id, value, size;
    } module_var;
    // Only the step is kept here: the two words read from each record lie at 0 and 4 in both
    // layouts.
    std::uint32_t failure_size;
    // The table has no end marker; the needle's nonlinearity_count gives its length. In the 32-bit
    // table row 2 starts at 48 and its value at 56.
    struct {
        std::uint32_t point, value, size;
    } nonlinearity;
    // The callback follows directly on the source's module_var.size bytes: 60 + 28 = 88 in the
    // 32-bit table.
    struct {
        std::uint32_t source, callback, needle_tip, nonlinearity, nonlinearity_count, max_degrees_per_tick;
    } needle;
    // `font_face` is the text itself, 32 bytes in place: 248 + 32 = 280, where font_weight begins
    // in the 32-bit table.
    struct {
        std::uint32_t sources, callback, text, size, text_color, background_color, highlight_color, font_face,
            font_weight, font_charset, draw_text_flags, char_count;
    } string;
    // In the 32-bit table the y group repeats the x group 44 bytes on: 60 to 104, 88 to 132, 92 to
    // 136.
    struct {
        std::uint32_t source_x, callback_x, scale_x, source_y, callback_y, scale_y;
    } slider;
    struct {
        std::uint32_t source, callback, state_count;
    } icon;
    // Two 8-byte limits on each axis instead of one scale, so the 32-bit y group lies 52 bytes on:
    // 60 to 112, 100 to 152.
    struct {
        std::uint32_t source_x, callback_x, min_x, max_x, source_y, callback_y, min_y, max_y;
    } moving;
    // `box` is four 4-byte integers, so in the 32-bit table it fills bytes 4 to 19 and the cursor
    // follows at 20.
    struct {
        std::uint32_t type, box, cursor, help_id, flags, event_id, function, size;
    } mouse;
};

// The layout that the frame pins with static_asserts in 32-bit builds.
inline constexpr RecordLayout layout_32 = {
    .pointer = 4,
    .linkage = {.module_kind = 0, .module_init = 4, .module_deinit = 8, .gauges = 24},
    .import_entry = {.id = 0, .table = 4, .size = 8},
    .gauge = {.version = 0, .name = 4, .root = 8, .routines = 12, .default_size = 44},
    .element = {.kind = 0, .resource_id = 4, .position = 8, .image_origin = 24, .gauge = 32, .children = 40,
                .failures = 44, .image_flags = 48},
    .module_var = {.id = 0, .value = 12, .size = 28},
    .failure_size = 12,
    .nonlinearity = {.point = 0, .value = 8, .size = 24},
    .needle = {.source = 60, .callback = 88, .needle_tip = 104, .nonlinearity = 112, .nonlinearity_count = 116,
               .max_degrees_per_tick = 120},
    .string = {.sources = 60, .callback = 180, .text = 184, .size = 192, .text_color = 208,
               .background_color = 212, .highlight_color = 216, .font_face = 248, .font_weight = 280,
               .font_charset = 284, .draw_text_flags = 288, .char_count = 292},
    .slider = {.source_x = 60, .callback_x = 88, .scale_x = 92, .source_y = 104, .callback_y = 132,
               .scale_y = 136},
    .icon = {.source = 60, .callback = 88, .state_count = 112},
    .moving = {.source_x = 60, .callback_x = 88, .min_x = 92, .max_x = 100, .source_y = 112, .callback_y = 140,
               .min_y = 144, .max_y = 152},
    .mouse = {.type = 0, .box = 4, .cursor = 20, .help_id = 24, .flags = 28, .event_id = 32, .function = 36,
              .size = 44},
};

// The host is a 64-bit program, so its own view of the records is the 64-bit
// layout that the win64 build and loaded modules share.
static_assert(sizeof(void*) == 8, "the host reads 64-bit records by its own layout");

// Taken from the host's own declarations, so a change in gauge_records.h moves these offsets by
// itself, while the literal numbers of layout_32 stay as written.
inline constexpr RecordLayout layout_64 = {
    .pointer = 8,
    .linkage = {.module_kind = offsetof(struct Linkage, module_kind), .module_init = offsetof(struct Linkage, module_init),
                .module_deinit = offsetof(struct Linkage, module_deinit), .gauges = offsetof(struct Linkage, gauges)},
    .import_entry = {.id = offsetof(struct ImportEntry, id), .table = offsetof(struct ImportEntry, table),
                     .size = sizeof(ImportEntry)},
    .gauge = {.version = offsetof(GaugeHeader, version), .name = offsetof(GaugeHeader, name),
              .root = offsetof(GaugeHeader, root), .routines = offsetof(GaugeHeader, routines),
              .default_size = offsetof(GaugeHeader, default_size)},
    .element = {.kind = offsetof(ElementHeader, kind), .resource_id = offsetof(ElementHeader, resource_id),
                .position = offsetof(ElementHeader, position), .image_origin = offsetof(ElementHeader, image_origin),
                .gauge = offsetof(ElementHeader, gauge), .children = offsetof(ElementHeader, children),
                .failures = offsetof(ElementHeader, failures), .image_flags = offsetof(ElementHeader, image_flags)},
    .module_var = {.id = offsetof(ModuleVar, id), .value = offsetof(ModuleVar, value), .size = sizeof(ModuleVar)},
    .failure_size = sizeof(FailureRecord),
    .nonlinearity = {.point = offsetof(NonlinearityEntry, point), .value = offsetof(NonlinearityEntry, value),
                     .size = sizeof(NonlinearityEntry)},
    .needle = {.source = offsetof(NeedleElement, source), .callback = offsetof(NeedleElement, callback),
               .needle_tip = offsetof(NeedleElement, needle_tip),
               .nonlinearity = offsetof(NeedleElement, nonlinearity),
               .nonlinearity_count = offsetof(NeedleElement, nonlinearity_count),
               .max_degrees_per_tick = offsetof(NeedleElement, max_degrees_per_tick)},
    .string = {.sources = offsetof(StringElement, sources), .callback = offsetof(StringElement, callback),
               .text = offsetof(StringElement, text), .size = offsetof(StringElement, size),
               .text_color = offsetof(StringElement, text_color),
               .background_color = offsetof(StringElement, background_color),
               .highlight_color = offsetof(StringElement, highlight_color),
               .font_face = offsetof(StringElement, font_face), .font_weight = offsetof(StringElement, font_weight),
               .font_charset = offsetof(StringElement, font_charset),
               .draw_text_flags = offsetof(StringElement, draw_text_flags),
               .char_count = offsetof(StringElement, char_count)},
    .slider = {.source_x = offsetof(SliderElement, source_x), .callback_x = offsetof(SliderElement, callback_x),
               .scale_x = offsetof(SliderElement, scale_x), .source_y = offsetof(SliderElement, source_y),
               .callback_y = offsetof(SliderElement, callback_y), .scale_y = offsetof(SliderElement, scale_y)},
    .icon = {.source = offsetof(IconElement, source), .callback = offsetof(IconElement, callback),
             .state_count = offsetof(IconElement, state_count)},
    .moving = {.source_x = offsetof(MovingImageElement, source_x),
               .callback_x = offsetof(MovingImageElement, callback_x), .min_x = offsetof(MovingImageElement, min_x),
               .max_x = offsetof(MovingImageElement, max_x), .source_y = offsetof(MovingImageElement, source_y),
               .callback_y = offsetof(MovingImageElement, callback_y), .min_y = offsetof(MovingImageElement, min_y),
               .max_y = offsetof(MovingImageElement, max_y)},
    .mouse = {.type = offsetof(MouseRect, type), .box = offsetof(MouseRect, box),
              .cursor = offsetof(MouseRect, cursor), .help_id = offsetof(MouseRect, help_id),
              .flags = offsetof(MouseRect, flags), .event_id = offsetof(MouseRect, event_id),
              .function = offsetof(MouseRect, function), .size = sizeof(MouseRect)},
};
