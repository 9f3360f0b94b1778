// The probe's JSON: the gauge's state after its steps, built in memory so
// that a failure leaves stdout empty.
#include "core/probe.h"

#include <variant>

#include "base/error.h"
#include "base/json.h"
#include "core/module.h"
#include "core/session.h"
#include "core/steps.h"

// The map hands the windows over in ascending id, so the output order does not depend on which was
// touched first.
void write_windows_json(JsonWriter& json, const std::map<std::uint32_t, PanelWindow>& windows) {
    for (const auto& [id, window] : windows) {
        json.begin_object();
        json.key("id").value(id);
        json.key("open").value(window.open);
        json.key("toggles").value(window.toggles);
        json.end_object();
    }
}

void write_element_json(JsonWriter& json, const ElementState& element) {
    json.begin_object();
    write_element_fields(json, element);
    json.end_object();
}

void write_element_fields(JsonWriter& json, const ElementState& element) {
    json.key("index").value(element.index);
    json.key("kind").value(element_kind_name(element.kind));
    json.key("hidden").value(element.hidden());
    // Read through the element's record, which must still be there: the module has to stay loaded
    // while its elements are printed.
    json.key("image_flags").value(element.record->image_flags);
    // An element without text prints null, one whose text is empty prints "", so a reader can tell
    // the two apart.
    json.key("text");
    if (element.text)
        json.value(std::string_view(element.text->contents()));
    else
        json.value(nullptr);
    json.key("result").value(element.result);
    json.key("result_x").value(element.result_x);
    json.key("result_y").value(element.result_y);
    json.key("sources").begin_array();
    // One number for each source, in the element's own order; an element with no sources prints an
    // empty array.
    for (const ModuleVar* source : element.sources()) json.value(source->value);
    json.end_array();
}

std::string probe_json(const Session& session) {
    const GaugeHeader& gauge = session.gauge();
    JsonWriter json;
    json.begin_object();
    // The module file that ran: which of MODULE.gau and MODULE.so, and where.
    json.key("file").value(session.module().path().string());
    json.key("gauge").begin_object();
    json.key("name");
    // The name is a pointer from the gauge's record and may be null, which prints as JSON null.
    if (gauge.name != nullptr)
        json.value(gauge.name);
    else
        json.value(nullptr);
    json.key("default_size").value(gauge.default_size);
    json.end_object();

    json.newline(1).key("elements").begin_array();
    for (const ElementState& element : session.elements()) write_element_json(json.newline(2), element);
    json.end_array();

    json.newline(1).key("events").begin_array();
    for (const KeyEvent& event : session.events()) {
        json.begin_object();
        json.key("id").value(event.id);
        json.key("value").value(event.value);
        // Whatever did not come from the gauge itself is printed as a click.
        json.key("by").value(event.by == KeyEvent::Source::gauge ? "gauge" : "click");
        json.end_object();
    }
    json.end_array();
    json.key("events_left_out").value(static_cast<std::int64_t>(session.events_left_out()));

    json.newline(1).key("windows").begin_array();
    write_windows_json(json, session.windows());
    json.end_array();

    json.newline(1).key("vars").begin_object();
    // Only variables that were written are listed, so one missing here was never set, which
    // differs from one set to 0.
    for (std::uint32_t id : session.variables().written()) {
        // JSON keys must be strings: variable 12 gets the key "12".
        json.key(std::to_string(id));
        // An integer variable prints as its integer, the others as FLOAT64.
        std::visit([&](auto held) { json.value(held); }, session.variables().value(id));
    }
    json.end_object();
    json.end_object();
    return json.text() + "\n";
}

std::string probe_output(const RunPlan& plan) {
    // Module and session end before anything is printed: what they report
    // on the way out is a failure too.
    Module module(resolve_module(plan.module));
    // Declared between module and session on purpose: locals are destroyed in reverse, so the
    // session ends first, while the store and the module it was given still exist.
    VariableStore variables;
    Session session(module, variables);
    // The choice about bindings is made before install, and install comes before the steps; keep
    // this order.
    if (!plan.bindings) session.disable_bindings();
    session.install();
    session.run_steps(plan.steps);
    // The text is complete before the session and module are destroyed, and holds copies of what
    // it prints, so the caller can use it after both are gone.
    return probe_json(session);
}
