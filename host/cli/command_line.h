// The command line of gaugehost. Each command is one CommandSpec: its
// operand, whether it takes the probe's steps, its `-o` output, its options
// with one line of help each, an example and the function that runs it. The
// parser and the usage text both come from that one record, so what a
// command accepts and what its help says cannot drift apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "core/steps.h"

// An argument that does not fit the command's grammar. The line a user sees
// ends with a pointer to the command's help.
struct UsageError : HostError {
    using HostError::HostError;
};

struct OptionSpec {
    std::string_view name;        // "--settle", "--cfg"
    std::string_view value_name;  // "FILE" for an option with a value; empty for a flag
    std::string_view help;        // one line
    bool required = false;        // the command cannot run without it
    // An alternative to the operand: refused together with it. The synopsis
    // shows "[OPERAND | FIRST-ALTERNATIVE [OTHERS]...]".
    bool instead_of_operand = false;
    // The option this one only goes with ("--cfg" for "--window"): refused
    // without it, and shown inside its brackets, "[--cfg FILE [--window N]]".
    std::string_view within = {};
};

struct CommandLine;

struct CommandSpec {
    std::string_view name;
    std::string_view summary;  // one line, for `gaugehost --help`
    // The one positional argument ("MODULE", "FILE"), if the command has one.
    std::string_view operand;
    std::string_view operand_help;
    bool operand_required = true;
    // Takes the probe's steps (--set, --update, --click, ...).
    bool takes_steps = false;
    // What a --click's X,Y are pixels of: "gauge" or "panel".
    std::string_view click_space = "gauge";
    // `-o` with this value name ("FILE.png"); empty for a command without an
    // output file. `-o -` means stdout.
    std::string_view output;
    std::string_view output_help;
    bool output_required = true;
    std::vector<OptionSpec> options;
    // Each after "gaugehost "; {share} stands for the folder of the files the
    // host ships with (see shipped_files_directory), so that an example names
    // the example files wherever the host is and runs from any folder.
    std::vector<std::string_view> examples;
    // Runs the parsed command: returns the exit status (0), or throws
    // HostError (exit 2, one line).
    int (*run)(const CommandLine&) = nullptr;
};

// A command's arguments, parsed and checked before anything runs.
struct CommandLine {
    const CommandSpec* command = nullptr;
    std::vector<std::string> arguments;  // as given, after the command's name
    std::optional<std::string> operand;
    RunPlan plan;                        // steps and --no-bindings; plan.module is the operand
    std::optional<std::string> output;   // -o, "-" for stdout
    std::vector<std::pair<std::string_view, std::string>> options;  // name, value ("" for a flag)
    bool help = false;                   // --help or -h: nothing else was checked

    bool has(std::string_view option) const;
    // The value of an option given once, or nothing.
    std::optional<std::string> value(std::string_view option) const;
};

// Parses the arguments that follow the command's name. Throws UsageError
// naming the argument and what is wrong with it.
CommandLine parse_command_line(const CommandSpec& command, const std::vector<std::string>& arguments);

// The command's full help: synopsis, operand, steps, output and options one
// line each, and its examples (their {share} filled in).
std::string command_help(const CommandSpec& command);

// The one-line synopsis after "gaugehost ", e.g.
// "render MODULE [STEP]... -o FILE.png [--settle]".
std::string command_synopsis(const CommandSpec& command);

// An example as a help shows it: each {share} replaced by `share`.
std::string example_with_share(std::string_view example, std::string_view share);

// gaugehost's own help: every command's synopsis and summary.
std::string program_help(const std::vector<CommandSpec>& commands);

// Runs gaugehost with argv[1..]: --help, --version, help [COMMAND] (the same
// as --help and COMMAND --help), or a command from the table. Prints results
// on stdout, one line on stderr for bad input, and returns the exit status
// (0 success, 2 bad input).
int run_gaugehost(const std::vector<CommandSpec>& commands, const std::vector<std::string>& arguments,
                  std::string_view version);
