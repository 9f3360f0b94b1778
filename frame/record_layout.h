// Where each field of the records lies, written once: the 32-bit layout of the
// shipped modules (references 4 bytes wide). The frame's 32-bit build checks
// every record's declaration against this table (gauge_records.h), and the
// host reads the shipped files by it; the host's 64-bit table has the same
// shape and follows from the declarations themselves.
#pragma once

#include <cstdint>

// Sizes and byte offsets, with a nested struct for each record whose fields are listed. A member
// named after a record's field holds that field's offset from the record's start. Fields without
// an entry, such as ElementHeader's host_point, are checked only through what follows them:
// widening host_point would move image_origin from 24, but swapping two unlisted neighbours of
// equal width would go unnoticed.
struct RecordLayout {
    std::uint32_t pointer;
    struct GeometryFields {
        std::uint32_t point, size, box;
        // Defaulted, so a member added to the struct joins the comparison by itself. The outer
        // operator== depends on these nested ones: it would be deleted if a member type had none.
        bool operator==(const GeometryFields&) const = default;
    } geometry;  // sizes of Point, Size and Box
    struct LinkageFields {
        std::uint32_t module_kind, module_init, module_deinit, gauges, size;
        bool operator==(const LinkageFields&) const = default;
    } linkage;
    struct ImportEntryFields {
        std::uint32_t id, table, size;
        bool operator==(const ImportEntryFields&) const = default;
    } import_entry;
    std::uint32_t import_table_size;
    // Only the total is recorded here, as for the routines below. Adding or removing a function
    // pointer changes it, but swapping two does not, so the order of the entries has to be kept by
    // hand.
    std::uint32_t panel_services_size;
    std::uint32_t routines_size;
    struct GaugeFields {
        std::uint32_t version, name, root, routines, default_size, size;
        bool operator==(const GaugeFields&) const = default;
    } gauge;
    struct ElementFields {
        std::uint32_t kind, resource_id, position, image_origin, gauge, children, failures, image_flags, size;
        bool operator==(const ElementFields&) const = default;
    } element;
    struct ModuleVarFields {
        // `value` follows the 4-byte id and two 4-byte host fields directly, at 4 + 8 = 12.
        // Aligning FLOAT64 to 8 bytes would push it to 16 and shift every record that embeds a
        // ModuleVar.
        std::uint32_t id, value, previous_value, size;
        bool operator==(const ModuleVarFields&) const = default;
    } module_var;
    std::uint32_t failure_size;
    struct NonlinearityFields {
        std::uint32_t point, value, size;
        bool operator==(const NonlinearityFields&) const = default;
    } nonlinearity;
    struct StaticImageFields {
        std::uint32_t image_record, size;
        bool operator==(const StaticImageFields&) const = default;
    } static_image;
    struct NeedleFields {
        std::uint32_t source, callback, needle_tip, nonlinearity, nonlinearity_count, max_degrees_per_tick, size;
        bool operator==(const NeedleFields&) const = default;
    } needle;
    struct StringFields {
        // `size` is the offset of the element's Size field here, not the size of the record, which
        // is why the latter is called record_size.
        std::uint32_t sources, callback, text, size, text_color, background_color, highlight_color, font_face,
            font_weight, font_charset, draw_text_flags, char_count, record_size;
        bool operator==(const StringFields&) const = default;
    } string;
    struct SliderFields {
        std::uint32_t source_x, callback_x, scale_x, source_y, callback_y, scale_y, size;
        bool operator==(const SliderFields&) const = default;
    } slider;
    struct IconFields {
        std::uint32_t source, callback, state_count, size;
        bool operator==(const IconFields&) const = default;
    } icon;
    struct MovingFields {
        std::uint32_t source_x, callback_x, min_x, max_x, source_y, callback_y, min_y, max_y, size;
        bool operator==(const MovingFields&) const = default;
    } moving;
    struct MouseFields {
        // `box` stands for a whole Box of four 32-bit values, so `cursor` lies 16 bytes after it,
        // at 20.
        std::uint32_t type, box, cursor, help_id, flags, event_id, function, size;
        bool operator==(const MouseFields&) const = default;
    } mouse;

    bool operator==(const RecordLayout&) const = default;
};

// The initializers must keep the order in which the members are declared. A member left out
// becomes 0, which passes the check only if the declared value is 0 too. The element records embed
// ElementHeader first, so their own fields start at its size, 60; a ModuleVar there takes 28
// bytes, which puts the callback after it at 88. Growing the header therefore means changing the
// offsets of all six element kinds as well.
inline constexpr RecordLayout layout_32 = {
    .pointer = 4,
    .geometry = {.point = 8, .size = 8, .box = 16},
    .linkage = {.module_kind = 0, .module_init = 4, .module_deinit = 8, .gauges = 24, .size = 32},
    .import_entry = {.id = 0, .table = 4, .size = 8},
    .import_table_size = 16,
    .panel_services_size = 14 * 4,
    .routines_size = 28,
    .gauge = {.version = 0, .name = 4, .root = 8, .routines = 12, .default_size = 44, .size = 88},
    .element = {.kind = 0, .resource_id = 4, .position = 8, .image_origin = 24, .gauge = 32, .children = 40,
                .failures = 44, .image_flags = 48, .size = 60},
    .module_var = {.id = 0, .value = 12, .previous_value = 20, .size = 28},
    .failure_size = 12,
    .nonlinearity = {.point = 0, .value = 8, .size = 24},
    .static_image = {.image_record = 60, .size = 80},
    .needle = {.source = 60, .callback = 88, .needle_tip = 104, .nonlinearity = 112, .nonlinearity_count = 116,
               .max_degrees_per_tick = 120, .size = 224},
    .string = {.sources = 60, .callback = 180, .text = 184, .size = 192, .text_color = 208,
               .background_color = 212, .highlight_color = 216, .font_face = 248, .font_weight = 280,
               .font_charset = 284, .draw_text_flags = 288, .char_count = 292, .record_size = 312},
    .slider = {.source_x = 60, .callback_x = 88, .scale_x = 92, .source_y = 104, .callback_y = 132,
               .scale_y = 136, .size = 168},
    .icon = {.source = 60, .callback = 88, .state_count = 112, .size = 136},
    .moving = {.source_x = 60, .callback_x = 88, .min_x = 92, .max_x = 100, .source_y = 112, .callback_y = 140,
               .min_y = 144, .max_y = 152, .size = 248},
    .mouse = {.type = 0, .box = 4, .cursor = 20, .help_id = 24, .flags = 28, .event_id = 32, .function = 36,
              .size = 44},
};
