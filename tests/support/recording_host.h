// A gauge module loaded into the test itself, with a table of panel services
// that only records what the module asks of the host. For what a probe cannot
// show: the records as the module declares them before install, and the order
// of install's own steps around the host's.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"

namespace recording_host {

struct Call {
    std::string operation;
    const void* subject;  // the root, list or variable the call names
    std::uint32_t number;  // variable id, event id or argument; 0 where none
};

inline std::vector<Call> calls;
// Runs inside element_list_install, before it returns to the module.
inline std::function<void(ElementHeader* root)> during_element_list_install;
// What element_list_install leaves in the root's image_record; install reads
// the image's size 4 bytes into it.
inline std::uint32_t image_record[4] = {};

inline void GAUGE_CALL element_list_query(ElementHeader* root) { calls.push_back({"element_list_query", root, 0}); }
inline void GAUGE_CALL element_list_install(ElementHeader* root, std::uint32_t argument) {
    calls.push_back({"element_list_install", root, argument});
    if (during_element_list_install) during_element_list_install(root);
    reinterpret_cast<StaticImageElement*>(root)->image_record = image_record;
}
inline void GAUGE_CALL element_list_initialize(ElementHeader* root) { calls.push_back({"element_list_initialize", root, 0}); }
inline void GAUGE_CALL element_list_update(ElementHeader* root) { calls.push_back({"element_list_update", root, 0}); }
inline void GAUGE_CALL element_list_generate(ElementHeader* root, std::uint32_t argument) {
    calls.push_back({"element_list_generate", root, argument});
}
inline void GAUGE_CALL element_list_plot(ElementHeader* root) { calls.push_back({"element_list_plot", root, 0}); }
inline void GAUGE_CALL element_list_kill(ElementHeader* root) { calls.push_back({"element_list_kill", root, 0}); }
inline void GAUGE_CALL mouse_list_install(MouseRect* list, GaugeHeader*, void*) {
    calls.push_back({"mouse_list_install", list, 0});
}
inline void GAUGE_CALL mouse_list_register(MouseRect* list, GaugeHeader*) { calls.push_back({"mouse_list_register", list, 0}); }
inline void GAUGE_CALL mouse_list_unregister(MouseRect* list, GaugeHeader*) {
    calls.push_back({"mouse_list_unregister", list, 0});
}
inline std::int32_t GAUGE_CALL panel_window_toggle(std::uint32_t window) {
    calls.push_back({"panel_window_toggle", nullptr, window});
    return 1;
}
inline std::int32_t GAUGE_CALL trigger_key_event(std::uint32_t event, std::uint32_t) {
    calls.push_back({"trigger_key_event", nullptr, event});
    return 1;
}
inline void GAUGE_CALL initialize_var(ModuleVar* variable) { calls.push_back({"initialize_var", variable, variable->id}); }
inline void GAUGE_CALL lookup_var(ModuleVar* variable) { calls.push_back({"lookup_var", variable, variable->id}); }

inline PanelServices services = {
    element_list_query, element_list_install, element_list_initialize, element_list_update,
    element_list_generate, element_list_plot, element_list_kill, mouse_list_install,
    mouse_list_register, mouse_list_unregister, panel_window_toggle, trigger_key_event,
    initialize_var, lookup_var,
};

// The module of the test build, loaded as the host loads it; its data stays
// as the module declares it until a routine runs. Null after a test failure.
inline GaugeHeader* load_gauge(const std::string& deliverable) {
    std::string path = module_path(deliverable);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return nullptr;
    }
    auto* linkage = static_cast<struct Linkage*>(dlsym(handle, "Linkage"));
    auto* imports = static_cast<struct ImportTable*>(dlsym(handle, "ImportTable"));
    if (linkage == nullptr || imports == nullptr) {
        ADD_FAILURE() << path << " lacks Linkage or ImportTable";
        return nullptr;
    }
    imports->entries[0].table = &services;
    return linkage->gauges[0];
}

inline std::vector<std::string> operations() {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.operation);
    return names;
}

}  // namespace recording_host
