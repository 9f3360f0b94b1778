// gaugehost probe MODULE [STEP]...: loads and installs the module, runs the
// steps in order and prints the gauge's state as one JSON object. Steps are
// all checked before anything runs, and the JSON is built in memory and
// printed only at the end, so a failure leaves stdout empty.
#include "core/probe.h"

#include <cstdio>
#include <variant>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "commands.h"
#include "core/error.h"
#include "core/files.h"
#include "core/i386_host.h"
#include "core/json.h"
#include "core/module.h"
#include "core/session.h"
#include "core/steps.h"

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
}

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
    for (const ElementState& element : session.elements()) write_element_json(json.newline(2), element);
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
    write_windows_json(json, session.windows());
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

std::string probe_output(const RunPlan& plan) {
    // Module and session end before anything is printed: what they report
    // on the way out is a failure too.
    Module module(resolve_module(plan.module));
    VariableStore variables;
    Session session(module, variables);
    if (!plan.bindings) session.disable_bindings();
    session.install();
    session.run_steps(plan.steps);
    return probe_json(session);
}

int run_probe(const CommandLine& line) {
#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
    // A .gau as it ships runs in the 32-bit host, which prints for itself.
    if (is_windows_image(resolve_module(line.plan.module))) return run_in_i386_host("probe", line.arguments);
#endif
    write_stdout(probe_output(line.plan));
    return 0;
}

const CommandSpec& probe_command() {
    static const CommandSpec command = {
        .name = "probe",
        .summary = "run steps on a gauge and print its state as JSON",
        .operand = "MODULE",
        .operand_help = "a module file, or a deliverable name looked up beside the host",
        .takes_steps = true,
        .examples = {"probe monoread --set 64=2560 --update 1"},
        .run = run_probe,
    };
    return command;
}

#if !defined(_WIN32)
ProbeOutcome probe_captured(const std::vector<std::string>& arguments) {
    std::vector<std::string> command_line = {"probe"};
    command_line.insert(command_line.end(), arguments.begin(), arguments.end());
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* captured[2] = {std::tmpfile(), std::tmpfile()};
    if (captured[0] == nullptr || captured[1] == nullptr) throw HostError("cannot make a temporary file");
    int saved[2] = {dup(1), dup(2)};
    dup2(fileno(captured[0]), 1);
    dup2(fileno(captured[1]), 2);
    ProbeOutcome outcome;
    outcome.exit_code = run_gaugehost({probe_command()}, command_line, "");
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved[0], 1);
    dup2(saved[1], 2);
    close(saved[0]);
    close(saved[1]);
    for (int i = 0; i < 2; ++i) {
        std::string& text = i == 0 ? outcome.out : outcome.err;
        std::rewind(captured[i]);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, captured[i])) > 0;) text.append(buffer, n);
        std::fclose(captured[i]);
    }
    return outcome;
}
#endif
