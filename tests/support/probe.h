// Running the built-in host as a user does, and reading what it prints.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// The path of a module of the test build by deliverable name.
std::string module_path(const std::string& deliverable);

// Runs the win64 host under wine64 with the same probe (building the wine
// prefix first if need be); empty `out`, a non-zero exit and the reason in
// `err` when wine64 or the win64 build is missing.
CommandResult probe_win64(const std::string& deliverable, const std::vector<std::string>& steps = {});

// Element `index` of a probe's JSON.
const nlohmann::json& element(const nlohmann::json& probe_json, int index);
