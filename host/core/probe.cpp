// gaugehost probe MODULE [STEP]...: loads and installs the module, runs the
// steps in order and prints the gauge's state as one JSON object. Steps are
// all checked before anything runs, and the JSON is built in memory and
// printed only at the end, so a failure leaves stdout empty.
#include "core/probe.h"

#include <variant>

#include "commands.h"
#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/module.h"
#include "core/session.h"
#include "core/steps.h"

namespace {

void write_element(JsonWriter& json, const ElementState& element) {
    json.begin_object();
    json.key("index").value(element.index);
    json.key("kind").value(element_kind_name(element.kind));
    json.key("hidden").value(element.hidden());
    json.key("image_flags").value(element.record->image_flags);
    json.key("text");
    if (element.text)
        json.value(std::string_view(element.text->contents()));
    else
        json.value(nullptr);
    json.key("result").value(element.result);
    json.key("result_x").value(element.result_x);
    json.key("result_y").value(element.result_y);
    json.key("sources").begin_array();
    for (const ModuleVar* source : element.sources()) json.value(source->value);
    json.end_array();
    json.end_object();
}

}  // namespace

std::string probe_json(const Session& session) {
    const GaugeHeader& gauge = session.gauge();
    JsonWriter json;
    json.begin_object();
    json.key("gauge").begin_object();
    json.key("name");
    if (gauge.name != nullptr)
        json.value(gauge.name);
    else
        json.value(nullptr);
    json.key("default_size").value(gauge.default_size);
    json.end_object();

    json.newline(1).key("elements").begin_array();
    for (const ElementState& element : session.elements()) write_element(json.newline(2), element);
    json.end_array();

    json.newline(1).key("events").begin_array();
    for (const KeyEvent& event : session.events()) {
        json.begin_object();
        json.key("id").value(event.id);
        json.key("value").value(event.value);
        json.key("by").value(event.by == KeyEvent::Source::gauge ? "gauge" : "click");
        json.end_object();
    }
    json.end_array();
    json.key("events_left_out").value(static_cast<std::int64_t>(session.events_left_out()));

    json.newline(1).key("windows").begin_array();
    for (const auto& [id, window] : session.windows()) {
        json.begin_object();
        json.key("id").value(id);
        json.key("open").value(window.open);
        json.key("toggles").value(window.toggles);
        json.end_object();
    }
    json.end_array();

    json.newline(1).key("vars").begin_object();
    for (std::uint32_t id : session.variables().written()) {
        json.key(std::to_string(id));
        // An integer variable prints as its integer, the others as FLOAT64.
        std::visit([&](auto held) { json.value(held); }, session.variables().value(id));
    }
    json.end_object();
    json.end_object();
    return json.text() + "\n";
}

int run_probe(const CommandLine& line) {
    const RunPlan& plan = line.plan;
    Module module(resolve_module(plan.module));
    VariableStore variables;
    Session session(module, variables);
    if (!plan.bindings) session.disable_bindings();
    session.install();
    session.run_steps(plan.steps);
    write_stdout(probe_json(session));
    return 0;
}
