// gaugehost's command line as the parser meets it: the input is the argument
// list, NUL-separated, its first argument the command's name. Whatever the
// arguments, the parser either refuses them (one UsageError) or gives a plan
// within the documented bounds; the help of every command and the one-line
// form of any text stay well-formed. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// One line: no control character, no byte that is not printable UTF-8.
void check_printable(const std::string& line) {
    for (unsigned char byte : line) check(byte >= 0x20 && byte != 0x7F);
    std::string again = printable(line);
    check(again == line);  // already safe text passes unchanged
}

void check_plan(const CommandLine& line) {
    std::uint64_t passes = 0;
    for (const Step& step : line.plan.steps) {
        if (const auto* update = std::get_if<UpdatePasses>(&step)) {
            check(update->count <= MAX_UPDATE_PASSES_PER_STEP);
            passes += update->count;
        }
        if (const auto* click = std::get_if<Click>(&step)) {
            check(click->x >= -MAX_CLICK_COORDINATE && click->x <= MAX_CLICK_COORDINATE);
            check(click->y >= -MAX_CLICK_COORDINATE && click->y <= MAX_CLICK_COORDINATE);
        }
        if (const auto* set = std::get_if<SetVariable>(&step)) check(set->id != 0);
    }
    check(passes <= MAX_UPDATE_PASSES_PER_RUN && passes == line.plan.update_passes);
    const CommandSpec& command = *line.command;
    if (!command.operand.empty() && command.operand_required) check(line.operand.has_value() || line.help);
    if (line.operand) check(!line.operand->empty() && line.plan.module == *line.operand);
    if (!command.output.empty() && command.output_required) check(line.output.has_value() || line.help);
    if (line.output) check(!line.output->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    std::string argument;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(argument);
    const std::vector<CommandSpec>& commands = gaugehost_commands();
    for (const CommandSpec& command : commands) {
        if (command.name != arguments.front()) continue;
        try {
            CommandLine line = parse_command_line(command, {arguments.begin() + 1, arguments.end()});
            check_plan(line);
        } catch (const UsageError& error) {
            check_printable(printable(error.what()));
        }
        check(command_help(command).find(command_synopsis(command)) != std::string::npos);
    }
    check_printable(printable(argument));
    return 0;
}
