// The records through which a gauge module presents its gauge to the host, the
// element and mouse records that describe a gauge's face and click areas, and
// the table of panel services that the host writes into the module.
//
// The host reads every record by its layout: fields follow one another in the
// order given, with no gap, and a FLOAT64 needs only 4-byte alignment. In
// 32-bit builds the layout is pinned below; references are then 32 bits wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record_layout.h"

#if defined(__i386__)
#define GAUGE_CALL __attribute__((stdcall))
#else
#define GAUGE_CALL
#endif

#if defined(_WIN32)
#define GAUGE_EXPORT
#else
#define GAUGE_EXPORT __attribute__((visibility("default")))
#endif

using FLOAT64 = double;

inline constexpr std::uint32_t GAUGE_VERSION = 610;
inline constexpr std::uint32_t MODULE_KIND = 0x13;
inline constexpr std::uint32_t PANEL_SERVICES_ID = 0x0F;
// The one image flag that gauge code changes at run time: while set, the
// element is not drawn.
inline constexpr std::uint32_t IMAGE_HIDDEN = 0x40000000;
// The image flag the host draws by: pure black in the element's bitmaps is
// see-through. The records' other image-flag bits are the host's own and stay
// as the numbers the records list.
inline constexpr std::uint32_t IMAGE_SEE_THROUGH_BLACK = 0x1;

// Mouse-action flags of a child rectangle: a left click runs its action, and
// with MOUSE_REPEAT_WHILE_HELD the action runs again while the button is held.
inline constexpr std::uint32_t MOUSE_LEFT_CLICK = 0x20000000;
inline constexpr std::uint32_t MOUSE_REPEAT_WHILE_HELD = 0x00200000;

// Windows' text-drawing flags of a string element. Every gauge draws its
// strings as one line centred both ways.
inline constexpr std::uint32_t DRAW_TEXT_CENTER = 0x01;
inline constexpr std::uint32_t DRAW_TEXT_VCENTER = 0x04;
inline constexpr std::uint32_t DRAW_TEXT_SINGLE_LINE = 0x20;
inline constexpr std::uint32_t DRAW_TEXT_CENTERED_LINE = DRAW_TEXT_CENTER | DRAW_TEXT_VCENTER | DRAW_TEXT_SINGLE_LINE;

// Key events the gauges fire, named by what the host does with them.
// The thrust lever of engine n (engine 1's is variable 128) is set to the
// event's value.
inline constexpr std::uint32_t KEY_THRUST_LEVER_1_SET = 65820;
inline constexpr std::uint32_t KEY_THRUST_LEVER_2_SET = 65821;
inline constexpr std::uint32_t KEY_THRUST_LEVER_3_SET = 65822;
inline constexpr std::uint32_t KEY_THRUST_LEVER_4_SET = 65823;
// The thrust levers (variable 128) move up or down by one step.
inline constexpr std::uint32_t KEY_THRUST_LEVERS_INCREASE = 65598;
inline constexpr std::uint32_t KEY_THRUST_LEVERS_DECREASE = 65602;
// The flap position (variable 329) moves up or down by one step.
inline constexpr std::uint32_t KEY_FLAPS_INCREASE = 65758;
inline constexpr std::uint32_t KEY_FLAPS_DECREASE = 65759;
// The quadrant's left handle (variable 325) is set to the event's value.
inline constexpr std::uint32_t KEY_LEFT_HANDLE_SET = 65786;
// The go-around switch (variable 124) turns on or off.
inline constexpr std::uint32_t KEY_GO_AROUND_TOGGLE = 65861;
// KEY_TANK_SELECTOR_SET + n sets the tank selector (variable 307) to n, for
// n from 0 to 6.
inline constexpr std::uint32_t KEY_TANK_SELECTOR_SET = 65955;
inline constexpr std::uint32_t KEY_TANK_SELECTOR_SET_LAST = KEY_TANK_SELECTOR_SET + 6;
// Resource id of a string element, which has no bitmap.
inline constexpr std::uint32_t NO_BITMAP = 0xFFFFFFFFu;
// Cursor of records that carry none (parents and end records).
inline constexpr std::int32_t NO_CURSOR = -1;

#pragma pack(push, 4)

struct GaugeHeader;
struct ElementHeader;

enum ElementKind : std::uint32_t {
    ELEMENT_STATIC_IMAGE = 0,
    ELEMENT_NEEDLE = 1,
    ELEMENT_STRING = 2,
    ELEMENT_SLIDER = 3,
    ELEMENT_ICON = 4,
    ELEMENT_MOVING_IMAGE = 5,
};

struct Point {
    std::int32_t x;
    std::int32_t y;
};

struct Size {
    std::int32_t width;
    std::int32_t height;
};

struct Box {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct ModuleVar {
    std::uint32_t id;  // host variable number; 0 names none
    std::uint32_t host_fields[2];
    FLOAT64 value;
    FLOAT64 previous_value;
};

struct FailureRecord {
    std::uint32_t key;
    std::uint32_t action;
    std::uint32_t host_field;
};

struct NonlinearityEntry {
    Point point;  // dial point in gauge pixels
    FLOAT64 value;
    std::uint64_t host_field;
};

using ModuleVarCallback = FLOAT64(GAUGE_CALL*)(ModuleVar* variable);
using StringCallback = FLOAT64(GAUGE_CALL*)(FLOAT64 value);
using MouseCallback = std::int32_t(GAUGE_CALL*)(std::uint32_t point, std::uint32_t mouse_flags);

struct ElementHeader {
    std::uint32_t kind;
    std::uint32_t resource_id;
    Point position;
    Point host_point;
    Point image_origin;
    GaugeHeader* gauge;
    ElementHeader* host_element;
    ElementHeader** children;  // ended by a null; null for none
    FailureRecord* failures;   // ended by key 0, action 0; null for none
    std::uint32_t image_flags;
    std::uint32_t host_fields[2];
};

struct StaticImageElement {
    ElementHeader header;
    void* image_record;  // set by element_list_install
    std::uint32_t host_fields[4];
};

struct NeedleElement {
    ElementHeader header;
    ModuleVar source;
    ModuleVarCallback callback;
    std::uint32_t host_fields_a[3];
    Point needle_tip;
    NonlinearityEntry* nonlinearity;
    std::uint32_t nonlinearity_count;
    std::uint32_t max_degrees_per_tick;
    std::uint32_t host_fields_b[25];
};

struct StringElement {
    ElementHeader header;
    ModuleVar sources[3];
    std::uint32_t host_fields_a[9];
    StringCallback callback;
    char* text;  // the host's buffer of char_count + 1 bytes
    std::uint32_t host_field_b;
    Size size;
    Point host_point;
    std::uint32_t text_color;
    std::uint32_t background_color;
    std::uint32_t highlight_color;
    std::uint32_t host_fields_c[7];
    char font_face[32];
    std::uint32_t font_weight;
    std::uint32_t font_charset;
    std::uint32_t draw_text_flags;
    std::uint32_t char_count;
    std::uint32_t host_fields_d[4];
};

struct SliderElement {
    ElementHeader header;
    ModuleVar source_x;
    ModuleVarCallback callback_x;
    FLOAT64 scale_x;
    std::uint32_t host_field_a;
    ModuleVar source_y;
    ModuleVarCallback callback_y;
    FLOAT64 scale_y;
    std::uint32_t host_fields_b[6];
};

struct IconElement {
    ElementHeader header;
    ModuleVar source;
    ModuleVarCallback callback;
    std::uint32_t host_fields_a[5];
    std::uint32_t state_count;
    std::uint32_t host_fields_b[5];
};

struct MovingImageElement {
    ElementHeader header;
    ModuleVar source_x;
    ModuleVarCallback callback_x;
    FLOAT64 min_x;
    FLOAT64 max_x;
    std::uint32_t host_field_a;
    ModuleVar source_y;
    ModuleVarCallback callback_y;
    FLOAT64 min_y;
    FLOAT64 max_y;
    std::uint32_t host_fields_b[22];
};

enum MouseRectType : std::uint32_t {
    MOUSE_END_OF_LIST = 0,
    MOUSE_PARENT = 1,
    MOUSE_CHILD = 2,
    MOUSE_END_OF_PARENT = 3,
};

struct MouseRect {
    std::uint32_t type;
    Box box;
    std::int32_t cursor;
    std::uint32_t help_id;
    std::uint32_t flags;
    std::uint32_t event_id;
    MouseCallback function;
    std::uint32_t host_field;
};

struct GaugeRoutines {
    void(GAUGE_CALL* query)();
    void(GAUGE_CALL* install)(std::uint32_t argument);
    void(GAUGE_CALL* initialize)();
    void(GAUGE_CALL* update)();
    void(GAUGE_CALL* generate)(std::uint32_t argument);
    void(GAUGE_CALL* draw)();
    void(GAUGE_CALL* kill)();
};

struct GaugeHeader {
    std::uint32_t version;
    const char* name;
    ElementHeader** root;  // the module variable that holds the root element
    GaugeRoutines routines;
    std::uint32_t host_field;
    std::uint32_t default_size;
    std::uint32_t host_fields[10];
};

struct Linkage {
    std::uint32_t module_kind;
    void(GAUGE_CALL* module_init)();
    void(GAUGE_CALL* module_deinit)();
    std::uint32_t host_fields[3];
    GaugeHeader* gauges[2];  // the module's one gauge, then a null
};

struct PanelServices {
    void(GAUGE_CALL* element_list_query)(ElementHeader* root);
    void(GAUGE_CALL* element_list_install)(ElementHeader* root, std::uint32_t argument);
    void(GAUGE_CALL* element_list_initialize)(ElementHeader* root);
    void(GAUGE_CALL* element_list_update)(ElementHeader* root);
    void(GAUGE_CALL* element_list_generate)(ElementHeader* root, std::uint32_t argument);
    void(GAUGE_CALL* element_list_plot)(ElementHeader* root);
    void(GAUGE_CALL* element_list_kill)(ElementHeader* root);
    void(GAUGE_CALL* mouse_list_install)(MouseRect* list, GaugeHeader* gauge, void* image_size);
    void(GAUGE_CALL* mouse_list_register)(MouseRect* list, GaugeHeader* gauge);
    void(GAUGE_CALL* mouse_list_unregister)(MouseRect* list, GaugeHeader* gauge);
    std::int32_t(GAUGE_CALL* panel_window_toggle)(std::uint32_t window);
    std::int32_t(GAUGE_CALL* trigger_key_event)(std::uint32_t event, std::uint32_t value);
    void(GAUGE_CALL* initialize_var)(ModuleVar* variable);
    void(GAUGE_CALL* lookup_var)(ModuleVar* variable);
};

struct ImportEntry {
    std::uint32_t id;
    PanelServices* table;
};

struct ImportTable {
    ImportEntry entries[2];  // {PANEL_SERVICES_ID, the host's table}, then {0, null}
};

#pragma pack(pop)

// The layout of these declarations in the build at hand, in the shape of the
// 32-bit table: the host reads 64-bit records by it, and the 32-bit build
// checks it against that table, so that a layout change fails the build.
inline constexpr RecordLayout declared_layout = {
    .pointer = sizeof(void*),
    .geometry = {.point = sizeof(Point), .size = sizeof(Size), .box = sizeof(Box)},
    .linkage = {.module_kind = offsetof(struct Linkage, module_kind),
                .module_init = offsetof(struct Linkage, module_init),
                .module_deinit = offsetof(struct Linkage, module_deinit),
                .gauges = offsetof(struct Linkage, gauges),
                .size = sizeof(struct Linkage)},
    .import_entry = {.id = offsetof(ImportEntry, id), .table = offsetof(ImportEntry, table),
                     .size = sizeof(ImportEntry)},
    .import_table_size = sizeof(struct ImportTable),
    .panel_services_size = sizeof(PanelServices),
    .routines_size = sizeof(GaugeRoutines),
    .gauge = {.version = offsetof(GaugeHeader, version), .name = offsetof(GaugeHeader, name),
              .root = offsetof(GaugeHeader, root), .routines = offsetof(GaugeHeader, routines),
              .default_size = offsetof(GaugeHeader, default_size), .size = sizeof(GaugeHeader)},
    .element = {.kind = offsetof(ElementHeader, kind), .resource_id = offsetof(ElementHeader, resource_id),
                .position = offsetof(ElementHeader, position), .image_origin = offsetof(ElementHeader, image_origin),
                .gauge = offsetof(ElementHeader, gauge), .children = offsetof(ElementHeader, children),
                .failures = offsetof(ElementHeader, failures), .image_flags = offsetof(ElementHeader, image_flags),
                .size = sizeof(ElementHeader)},
    .module_var = {.id = offsetof(ModuleVar, id), .value = offsetof(ModuleVar, value),
                   .previous_value = offsetof(ModuleVar, previous_value), .size = sizeof(ModuleVar)},
    .failure_size = sizeof(FailureRecord),
    .nonlinearity = {.point = offsetof(NonlinearityEntry, point), .value = offsetof(NonlinearityEntry, value),
                     .size = sizeof(NonlinearityEntry)},
    .static_image = {.image_record = offsetof(StaticImageElement, image_record), .size = sizeof(StaticImageElement)},
    .needle = {.source = offsetof(NeedleElement, source), .callback = offsetof(NeedleElement, callback),
               .needle_tip = offsetof(NeedleElement, needle_tip),
               .nonlinearity = offsetof(NeedleElement, nonlinearity),
               .nonlinearity_count = offsetof(NeedleElement, nonlinearity_count),
               .max_degrees_per_tick = offsetof(NeedleElement, max_degrees_per_tick), .size = sizeof(NeedleElement)},
    .string = {.sources = offsetof(StringElement, sources), .callback = offsetof(StringElement, callback),
               .text = offsetof(StringElement, text), .size = offsetof(StringElement, size),
               .text_color = offsetof(StringElement, text_color),
               .background_color = offsetof(StringElement, background_color),
               .highlight_color = offsetof(StringElement, highlight_color),
               .font_face = offsetof(StringElement, font_face), .font_weight = offsetof(StringElement, font_weight),
               .font_charset = offsetof(StringElement, font_charset),
               .draw_text_flags = offsetof(StringElement, draw_text_flags),
               .char_count = offsetof(StringElement, char_count), .record_size = sizeof(StringElement)},
    .slider = {.source_x = offsetof(SliderElement, source_x), .callback_x = offsetof(SliderElement, callback_x),
               .scale_x = offsetof(SliderElement, scale_x), .source_y = offsetof(SliderElement, source_y),
               .callback_y = offsetof(SliderElement, callback_y), .scale_y = offsetof(SliderElement, scale_y),
               .size = sizeof(SliderElement)},
    .icon = {.source = offsetof(IconElement, source), .callback = offsetof(IconElement, callback),
             .state_count = offsetof(IconElement, state_count), .size = sizeof(IconElement)},
    .moving = {.source_x = offsetof(MovingImageElement, source_x),
               .callback_x = offsetof(MovingImageElement, callback_x), .min_x = offsetof(MovingImageElement, min_x),
               .max_x = offsetof(MovingImageElement, max_x), .source_y = offsetof(MovingImageElement, source_y),
               .callback_y = offsetof(MovingImageElement, callback_y), .min_y = offsetof(MovingImageElement, min_y),
               .max_y = offsetof(MovingImageElement, max_y), .size = sizeof(MovingImageElement)},
    .mouse = {.type = offsetof(MouseRect, type), .box = offsetof(MouseRect, box),
              .cursor = offsetof(MouseRect, cursor), .help_id = offsetof(MouseRect, help_id),
              .flags = offsetof(MouseRect, flags), .event_id = offsetof(MouseRect, event_id),
              .function = offsetof(MouseRect, function), .size = sizeof(MouseRect)},
};

#if defined(__i386__)
// The layout the host reads, record by record. A change here fails the build.
static_assert(declared_layout.pointer == layout_32.pointer, "references");
static_assert(declared_layout.geometry == layout_32.geometry, "Point, Size, Box");
static_assert(declared_layout.linkage == layout_32.linkage, "Linkage");
static_assert(declared_layout.import_entry == layout_32.import_entry, "ImportEntry");
static_assert(declared_layout.import_table_size == layout_32.import_table_size, "ImportTable");
static_assert(declared_layout.panel_services_size == layout_32.panel_services_size, "PanelServices");
static_assert(declared_layout.routines_size == layout_32.routines_size, "GaugeRoutines");
static_assert(declared_layout.gauge == layout_32.gauge, "GaugeHeader");
static_assert(declared_layout.element == layout_32.element, "ElementHeader");
static_assert(declared_layout.module_var == layout_32.module_var, "ModuleVar");
static_assert(declared_layout.failure_size == layout_32.failure_size, "FailureRecord");
static_assert(declared_layout.nonlinearity == layout_32.nonlinearity, "NonlinearityEntry");
static_assert(declared_layout.static_image == layout_32.static_image, "StaticImageElement");
static_assert(declared_layout.needle == layout_32.needle, "NeedleElement");
static_assert(declared_layout.string == layout_32.string, "StringElement");
static_assert(declared_layout.slider == layout_32.slider, "SliderElement");
static_assert(declared_layout.icon == layout_32.icon, "IconElement");
static_assert(declared_layout.moving == layout_32.moving, "MovingImageElement");
static_assert(declared_layout.mouse == layout_32.mouse, "MouseRect");
#endif

// What the frame provides to every module.
extern "C" GAUGE_EXPORT struct Linkage Linkage;
extern "C" GAUGE_EXPORT struct ImportTable ImportTable;

// The seven routines, each a single forward to the host, for a gauge header's
// `routines`.
void GAUGE_CALL frame_query();
void GAUGE_CALL frame_install(std::uint32_t argument);
void GAUGE_CALL frame_initialize();
void GAUGE_CALL frame_update();
void GAUGE_CALL frame_generate(std::uint32_t argument);
void GAUGE_CALL frame_draw();
void GAUGE_CALL frame_kill();
inline constexpr GaugeRoutines frame_routines = {
    .query = frame_query,
    .install = frame_install,
    .initialize = frame_initialize,
    .update = frame_update,
    .generate = frame_generate,
    .draw = frame_draw,
    .kill = frame_kill,
};

// What every gauge defines for the frame: its header, its mouse list and the
// install steps of its own (either may be null).
struct InstallSteps {
    void (*before_element_list)();
    void (*after_element_list)();
};
extern GaugeHeader gauge_header;
extern MouseRect mouse_rects[];
extern const InstallSteps install_steps;

// The host's table as it stands now: read afresh on every call.
inline PanelServices* panel() { return ImportTable.entries[0].table; }
