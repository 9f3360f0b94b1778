// Running the built-in host as a user does, and reading what it prints.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "deliverable_names.h"

struct CommandResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell) and collects its output.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {});

// `gaugehost probe MODULE STEP...` of the test build; fails the test unless it
// exits 0, and returns the JSON it printed.
nlohmann::json probe(const std::string& module, const std::vector<std::string>& steps = {});

// The same call, returning the raw result for tests of errors.
CommandResult probe_raw(const std::string& module, const std::vector<std::string>& steps = {});

// A probe's JSON without its leading "file" key, the module file that ran,
// which differs between builds that run the same gauge; that file goes to
// `file` (empty where the JSON has none, as when the probe failed).
std::string without_file_key(const std::string& probe_out, std::string& file);

// The eight deliverables by name.
inline const std::vector<std::string> DELIVERABLES = {DELIVERABLE_NAMES};

// A deliverable's name as a test name: "upper-eicas" runs as upper_eicas.
inline std::string deliverable_test_name(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P over deliverable names.
struct DeliverableName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return deliverable_test_name(info.param);
    }
};

// The path of a module of the test build by deliverable name.
std::string module_path(const std::string& deliverable);

// Runs the win64 host under wine64 with the same probe (building the wine
// prefix first if need be); empty `out`, a non-zero exit and the reason in
// `err` when wine64 or the win64 build is missing.
CommandResult probe_win64(const std::string& deliverable, const std::vector<std::string>& steps = {});

// `gaugehost inspect` of a module of the test build by deliverable name: its
// records as JSON; fails the test unless it exits 0 (and then gives an empty
// object).
nlohmann::json inspect_records(const std::string& deliverable);

// The records' mouse list is a single parent with no children, every field
// of its three entries zero or absent (a gauge that takes no clicks).
void expect_no_mouse_areas(const nlohmann::json& records);

// The one string style of the engine and fuel displays (the frame's
// display_string), as inspect prints an element: "Courier New", weight 400,
// character set 1, flags 0x25, teal background 0x493F00, highlight 0x5C5C5C.
// The numbers are written out, not taken from the frame, so that a change to
// the style fails here.
void expect_display_string_style(const nlohmann::json& element, const std::string& where);

// The shipped .gau of a deliverable, as the win32 build makes it (and make
// copies it to dist/).
std::string shipped_module(const std::string& deliverable);

// Element `index` of a probe's JSON.
const nlohmann::json& element(const nlohmann::json& probe_json, int index);

// A FLOAT64 as a probe `--set` value: "nan", "inf", "-inf", "-0", else its
// "%.17g" text, which reads back as the same double.
std::string number_text(double value);

// The `ID=VALUE` argument of a `--set` step, the value as number_text gives it
// or as the text given (for values a test writes out by hand).
std::string set_argument(int variable, double value);
std::string set_argument(int variable, const std::string& value_text);

// A number of a probe's JSON, where NaN and the infinities come as the strings
// "nan", "inf" and "-inf"; anything else fails the test and gives 0.
double probe_number(const nlohmann::json& value);

// Exactly equal as doubles, zero's sign included, and NaN equal to NaN;
// `where` (if any) leads each failure message.
void expect_same_double(double actual, double expected, const std::string& where = "");
