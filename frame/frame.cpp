// The frame every module shares: its two exported records and the seven
// routines, each a single forward to the host.
#include "gauge_records.h"

namespace {

void GAUGE_CALL module_nothing() {}

ElementHeader* root() { return *gauge_header.root; }

}  // namespace

void GAUGE_CALL frame_query() { panel()->element_list_query(root()); }

void GAUGE_CALL frame_install(std::uint32_t argument) {
    if (install_steps.before_element_list != nullptr) install_steps.before_element_list();
    panel()->element_list_install(root(), argument);
    if (install_steps.after_element_list != nullptr) install_steps.after_element_list();
    // The root is always a static image; the host's image record holds the
    // image's size 4 bytes in.
    auto* face = reinterpret_cast<StaticImageElement*>(root());
    panel()->mouse_list_install(mouse_rects, &gauge_header,
                                static_cast<char*>(face->image_record) + 4);
    panel()->mouse_list_register(mouse_rects, &gauge_header);
}

void GAUGE_CALL frame_initialize() { panel()->element_list_initialize(root()); }

void GAUGE_CALL frame_update() { panel()->element_list_update(root()); }

void GAUGE_CALL frame_generate(std::uint32_t argument) {
    panel()->element_list_generate(root(), argument);
}

void GAUGE_CALL frame_draw() { panel()->element_list_plot(root()); }

void GAUGE_CALL frame_kill() {
    panel()->mouse_list_unregister(mouse_rects, &gauge_header);
    panel()->element_list_kill(root());
}

extern "C" {

constinit struct Linkage Linkage = {
    .module_kind = MODULE_KIND,
    .module_init = module_nothing,
    .module_deinit = module_nothing,
    .host_fields = {0, 0, 0},
    .gauges = {&gauge_header, nullptr},
};

constinit struct ImportTable ImportTable = {
    .entries = {{PANEL_SERVICES_ID, nullptr}, {0, nullptr}},
};
}
