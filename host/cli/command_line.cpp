/*
 * Turns the arguments into a checked CommandLine, builds the help texts from the same CommandSpec
 * records, and dispatches to the chosen command's run function. run_gaugehost picks the spec by
 * name, has parse_command_line check the rest, and calls run once that has succeeded without a
 * help request. Errors travel up as exceptions and become one line on stderr and status 2 in
 * run_gaugehost. A CommandLine keeps pointers and views into its spec, so the command table must
 * outlive it.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "base/files.h"
#include "core/module.h"

namespace {

constexpr std::string_view HELP_OPTION_HELP = "print this help and exit";

const StepSpec* find_step(std::string_view name) {
    for (const StepSpec& step : step_specs())
        if (step.name == name) return &step;
    return nullptr;
}

// The result points into command.options, so it holds as long as that vector is neither changed
// nor destroyed.
const OptionSpec* find_option(const CommandSpec& command, std::string_view name) {
    for (const OptionSpec& option : command.options)
        if (option.name == name) return &option;
    return nullptr;
}

// The argument goes into the message raw; run_gaugehost escapes the whole line when it prints it.
// Being noreturn, it lets callers go on as if the refused case could not occur.
[[noreturn]] void refuse(std::string_view argument, std::string_view why) {
    throw UsageError("argument '" + std::string(argument) + "': " + std::string(why));
}

// The value after option `name` at arguments[index]; moves index onto it.
const std::string& value_after(const std::vector<std::string>& arguments, std::size_t& index,
                               std::string_view what) {
    // The next argument is taken whatever it looks like, a leading '-' included; this is how `-o
    // -` gets through to mean stdout.
    if (index + 1 >= arguments.size()) refuse(arguments[index], "needs " + std::string(what));
    // Leaving index on the value makes the parser's own ++index step past it, so it is not parsed
    // again as an argument.
    return arguments[++index];
}

// Replaces the first {space} alone, 7 being the length of that mark; help without it comes back
// unchanged.
std::string with_space(std::string_view help, std::string_view space) {
    std::string text(help);
    if (std::size_t at = text.find("{space}"); at != std::string::npos) text.replace(at, 7, space);
    return text;
}

// "  NAME VALUE" padded to the help column, then the help.
void add_help_row(std::string& text, std::string_view left, std::string_view help) {
    constexpr std::size_t column = 28;
    // At least two spaces part the columns: "-h, --help" makes a row of 12 characters and gets 16
    // more, a left side of 24 still fits, and one of 25 pushes the help to the next line.
    std::string row = "  " + std::string(left);
    // A long left side gets its help on the next line, in the column.
    row += row.size() + 2 <= column ? std::string(column - row.size(), ' ') : "\n" + std::string(column, ' ');
    text += row + std::string(help) + "\n";
}

std::string joined(std::string_view name, std::string_view value) {
    return value.empty() ? std::string(name) : std::string(name) + " " + std::string(value);
}

}  // namespace

bool CommandLine::has(std::string_view option) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& given) { return given.first == option; });
}

// A flag yields an empty string, not nothing, so test flags with has(). The first match is enough
// because the parser refuses an option given twice.
std::optional<std::string> CommandLine::value(std::string_view option) const {
    for (const auto& [name, value] : options)
        if (name == option) return value;
    return std::nullopt;
}

// Each argument is tried in a fixed order: help, step, -o, option, unknown dash word, operand.
// Rules about what is missing or what excludes what wait until the loop ends, since options and
// operand may come in any order.
CommandLine parse_command_line(const CommandSpec& command, const std::vector<std::string>& arguments) {
    CommandLine line;
    line.command = &command;
    line.arguments = arguments;
    std::string usage = "usage: gaugehost " + command_synopsis(command);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Help ends parsing at once: errors before it have already been thrown, those after it go
        // unnoticed, and the required parts are not checked. In `-o --help` the word is consumed
        // as the file name and never reaches this test.
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            return line;
        }
        // Steps come before options, so a name present in both tables would be read as a step. For
        // a command without steps, "--set" falls through and ends as an unknown option.
        if (const StepSpec* step = command.takes_steps ? find_step(argument) : nullptr) {
            std::string_view value;
            if (!step->value_name.empty()) value = value_after(arguments, index, "a value");
            try {
                add_step(line.plan, step->name, value, command.click_space);
            } catch (const StepError& error) {
                // Rethrown as a UsageError so that the message names the step with its value and
                // gains the pointer to the command's help.
                refuse(joined(step->name, value), error.what());
            }
        } else if (argument == "-o" && !command.output.empty()) {
            const std::string& file = value_after(arguments, index, "a file name");
            // A second -o is refused even when it names the same file.
            if (line.output) refuse("-o " + file, "the output is already " + *line.output);
            if (file.empty()) refuse("-o", "the file name is empty");
            line.output = file;
        } else if (const OptionSpec* option = find_option(command, argument)) {
            // Read before the duplicate test, so that the message can show the repeated option
            // with its value and index has moved past it.
            std::string value;
            if (!option->value_name.empty()) value = value_after(arguments, index, "a value");
            if (line.has(option->name)) refuse(joined(argument, value), "given twice");
            line.options.emplace_back(option->name, value);
        } else if (argument.size() > 1 && argument.starts_with("-")) {
            // A lone "-" is too short for this branch and is treated as a positional argument.
            refuse(argument, "unknown option");
        } else if (!command.operand.empty() && !line.operand) {
            if (argument.empty()) throw UsageError(std::string(command.operand) + " is an empty argument");
            // Stored twice because the plan is handed on separately; both copies must stay equal.
            line.operand = argument;
            line.plan.module = argument;
        } else if (command.takes_steps) {
            refuse(argument, "not a step (steps start with --)");
        } else if (line.operand) {
            refuse(argument, "unexpected argument (" + std::string(command.operand) + " is already '" +
                                 *line.operand + "')");
        } else {
            refuse(argument, "unexpected argument");
        }
    }
    // From here on the whole command line is known. The checks run in order and the first failure
    // is the one reported: operand, output, then the options in the order of the spec.
    if (!command.operand.empty() && command.operand_required && !line.operand)
        throw UsageError("missing " + std::string(command.operand) + ": " + usage);
    if (!command.output.empty() && command.output_required && !line.output)
        throw UsageError("missing -o " + std::string(command.output) + ": " + usage);
    for (const OptionSpec& option : command.options) {
        if (option.required && !line.has(option.name))
            throw UsageError("missing " + joined(option.name, option.value_name) + ": " + usage);
        if (option.instead_of_operand && line.operand && line.has(option.name))
            refuse(joined(option.name, *line.value(option.name)),
                   "not with " + std::string(command.operand) + " '" + *line.operand + "': a scenario plays on one gauge or on one panel");
        // Tested after the clash with the operand, so `animate egt-dial --window 2` with a
        // scenario is told that --window does not go with MODULE, not that it needs --cfg.
        if (!option.within.empty() && line.has(option.name) && !line.has(option.within)) {
            const OptionSpec* partner = find_option(command, option.within);
            refuse(joined(option.name, printable(*line.value(option.name))),
                   "only with " + joined(option.within, partner ? partner->value_name : ""));
        }
    }
    return line;
}

// Parts appear as name, operand with its alternatives, steps, output, other options. For animate
// this gives "animate [MODULE | --cfg FILE [--window N] [--gauges DIR]] -o FILE.webp --scenario
// FILE".
std::string command_synopsis(const CommandSpec& command) {
    // An option with those that go only with it inside its brackets.
    auto with_nested = [&](const OptionSpec& option) {
        std::string part = joined(option.name, option.value_name);
        // Goes one level deep: an option nested in an inner one would not be shown.
        for (const OptionSpec& inner : command.options)
            if (inner.within == option.name) part += " [" + joined(inner.name, inner.value_name) + "]";
        return part;
    };
    std::string text(command.name);
    // " PART", or " [PART]" for an optional one.
    auto add = [&](std::string_view part, bool required) {
        text += required ? " " : " [";
        text += part;
        if (!required) text += ']';
    };
    if (!command.operand.empty()) {
        std::string operand(command.operand);
        std::string alternatives;
        // The first alternative stands bare after the bar and later ones get brackets. Nested
        // options are skipped here because with_nested has already put them beside their partner.
        for (const OptionSpec& option : command.options)
            if (option.instead_of_operand && option.within.empty())
                alternatives += alternatives.empty() ? with_nested(option) : " [" + with_nested(option) + "]";
        if (!alternatives.empty()) operand += " | " + alternatives;
        add(operand, command.operand_required);
    }
    if (command.takes_steps) text += " [STEP]...";
    if (!command.output.empty()) add(joined("-o", command.output), command.output_required);
    for (const OptionSpec& option : command.options)
        if (!option.instead_of_operand && option.within.empty()) add(with_nested(option), option.required);
    return text;
}

std::string command_help(const CommandSpec& command) {
    std::string summary(command.summary);
    // The summary is stored in lower case and without a full stop, as program_help lists it; here
    // it becomes a sentence. The empty test guards the access to its first character.
    if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::string text = "usage: gaugehost " + command_synopsis(command) + "\n\n" + summary + ".\n";
    if (!command.operand.empty()) {
        text += "\n";
        add_help_row(text, command.operand, command.operand_help);
    }
    if (command.takes_steps) {
        text += "\nsteps, run in the order given:\n";
        for (const StepSpec& step : step_specs())
            add_help_row(text, joined(step.name, step.value_name), with_space(step.help, command.click_space));
    }
    text += "\noptions:\n";
    if (!command.output.empty()) add_help_row(text, "-o " + std::string(command.output), command.output_help);
    for (const OptionSpec& option : command.options)
        add_help_row(text, joined(option.name, option.value_name), option.help);
    add_help_row(text, "-h, --help", HELP_OPTION_HELP);
    if (!command.examples.empty()) {
        text += command.examples.size() == 1 ? "\nexample:\n" : "\nexamples:\n";
        std::string share = shipped_files_directory().string();
        for (std::string_view example : command.examples)
            text += "  gaugehost " + example_with_share(example, share) + "\n";
    }
    return text;
}

std::string example_with_share(std::string_view example, std::string_view share) {
    constexpr std::string_view mark = "{share}";
    std::string text(example);
    // The search resumes after the inserted text, so a folder name that itself contains {share}
    // cannot make the loop endless.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + share.size()))
        text.replace(at, mark.size(), share);
    return text;
}

std::string program_help(const std::vector<CommandSpec>& commands) {
    std::string text =
        "usage: gaugehost COMMAND [ARGUMENT]...\n"
        "       gaugehost help [COMMAND]\n"
        "       gaugehost --help | --version\n\n"
        "Runs, inspects and draws Flight Simulator 98 gauge modules without the simulator.\n\n"
        "commands:\n";
    for (const CommandSpec& command : commands)
        text += "  gaugehost " + command_synopsis(command) + "\n      " + std::string(command.summary) + "\n";
    text += "\noptions:\n";
    add_help_row(text, "-h, --help", HELP_OPTION_HELP);
    add_help_row(text, "--version", "print the version and exit");
    text += "\nRun 'gaugehost COMMAND --help' (or 'gaugehost help COMMAND') for a command's steps, options and\n"
            "examples, 'man gaugehost' for the whole story.\n"
            "Exit status: 0 on success, 2 for bad input (one line on stderr says what and where),\n"
            "130 when interrupted by Ctrl-C.\n";
    return text;
}

int run_gaugehost(const std::vector<CommandSpec>& commands, const std::vector<std::string>& arguments,
                  std::string_view version) {
    // Escapes the line, so an argument with a line feed cannot split the message, and returns the
    // status, so callers can report and leave in one statement.
    auto fail = [](std::string_view who, std::string_view line) {
        std::string text = std::string(who) + ": " + printable(line) + "\n";
        std::fputs(text.c_str(), stderr);
        return 2;
    };
    // Declared outside the try block so that the handlers can use it; once a command is found it
    // also carries the command's name.
    std::string who = "gaugehost";
    try {
        if (arguments.empty()) return fail(who, "missing COMMAND; try 'gaugehost --help'");
        const std::string& name = arguments[0];
        auto find_command = [&](std::string_view wanted) -> const CommandSpec* {
            for (const CommandSpec& spec : commands)
                if (spec.name == wanted) return &spec;
            return nullptr;
        };
        // Arguments after --help or -h are ignored here, while `help` with a further word goes on
        // to the branch below.
        if (name == "--help" || name == "-h" || (name == "help" && arguments.size() == 1)) {
            write_stdout(program_help(commands));
            return 0;
        }
        if (name == "--version") {
            write_stdout("gaugehost " + std::string(version) + "\n");
            return 0;
        }
        // `help COMMAND` is `COMMAND --help`.
        if (name == "help") {
            if (arguments.size() > 2)
                return fail(who + " help", "unexpected argument '" + arguments[2] + "' (one COMMAND at most); try 'gaugehost --help'");
            const CommandSpec* command = find_command(arguments[1]);
            if (command == nullptr) return fail(who, "unknown command '" + arguments[1] + "'; try 'gaugehost --help'");
            write_stdout(command_help(*command));
            return 0;
        }
        const CommandSpec* command = find_command(name);
        if (command == nullptr)
            return fail(who, (name.starts_with("-") ? "unknown option '" : "unknown command '") + name +
                                 "'; try 'gaugehost --help'");
        who += " " + name;
        try {
            CommandLine line = parse_command_line(*command, {arguments.begin() + 1, arguments.end()});
            if (line.help) {
                write_stdout(command_help(*command));
                return 0;
            }
            // Inside the inner try on purpose: a run function may also throw UsageError, as
            // run_animate does for a missing --scenario, and then gets the same hint to the
            // command's help.
            return command->run(line);
        } catch (const UsageError& error) {
            return fail(who, std::string(error.what()) + "; try 'gaugehost " + name + " --help'");
        }
    } catch (const std::bad_alloc&) {
        // This handler must precede the general one, since bad_alloc is itself a std::exception
        // and would otherwise print the library's own text.
        return fail(who, "out of memory");
    } catch (const std::exception& error) {  // HostError, or a library's own
        return fail(who, error.what());
    }
}
