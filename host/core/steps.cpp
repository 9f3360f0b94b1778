#include "core/steps.h"

#include <bit>
#include <charconv>
#include <limits>
#include <string_view>

#include "core/error.h"
#include "core/variables.h"

namespace {

[[noreturn]] void bad(std::string_view option, std::string_view value, std::string_view why) {
    std::string argument(option);
    if (!value.empty() || option.empty()) argument += " " + std::string(value);
    throw HostError("argument '" + argument + "': " + std::string(why));
}

template <typename Integer>
bool parse_whole(std::string_view text, Integer& result) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    return error == std::errc() && end == text.data() + text.size();
}

std::uint32_t parse_variable_id(std::string_view option, std::string_view argument, std::string_view id) {
    std::uint32_t number = 0;
    if (!parse_whole(id, number))
        bad(option, argument, "variable id '" + std::string(id) + "' is not a whole number 1 to 4294967295");
    if (number == 0) bad(option, argument, "variable id 0 names no variable");
    return number;
}

// ID=VALUE split at the first '='.
std::pair<std::string_view, std::string_view> split_assignment(std::string_view option,
                                                               std::string_view argument) {
    std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) bad(option, argument, "expected ID=VALUE");
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

SetVariable parse_set(std::string_view option, std::string_view argument) {
    auto [id_text, value_text] = split_assignment(option, argument);
    std::uint32_t id = parse_variable_id(option, argument, id_text);
    if (VariableStore::holds_integer(id)) {
        std::int32_t integer = 0;
        if (!parse_whole(value_text, integer))
            bad(option, argument, "variable " + std::to_string(id) + " takes a 32-bit integer, not '" +
                                      std::string(value_text) + "'");
        return {id, VariableStore::integer_slot(integer)};
    }
    // A decimal number, nan, inf, -inf or -0. from_chars reads exactly these
    // (and the same words in capitals), never hexadecimal without its flag.
    double number = 0;
    auto [end, error] = std::from_chars(value_text.data(), value_text.data() + value_text.size(), number);
    if (value_text.empty() || end != value_text.data() + value_text.size())
        bad(option, argument, "'" + std::string(value_text) + "' is not a decimal number, nan, inf or -inf");
    if (error == std::errc::result_out_of_range)
        bad(option, argument, "'" + std::string(value_text) + "' is out of the FLOAT64 range");
    return {id, std::bit_cast<std::uint64_t>(number)};
}

SetVariable parse_set_bits(std::string_view option, std::string_view argument) {
    auto [id_text, bits_text] = split_assignment(option, argument);
    std::uint32_t id = parse_variable_id(option, argument, id_text);
    std::uint64_t bits = 0;
    if (bits_text.size() != 18 || bits_text.substr(0, 2) != "0x")
        bad(option, argument, "expected 0x and 16 hexadecimal digits after '='");
    std::string_view digits = bits_text.substr(2);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
        bad(option, argument, "'" + std::string(digits) + "' is not 16 hexadecimal digits");
    return {id, bits};
}

UpdatePasses parse_update(std::string_view option, std::string_view argument) {
    std::uint32_t count = 0;
    if (!parse_whole(argument, count))
        bad(option, argument, "the number of passes must be a whole number 0 or more");
    return {count};
}

Click parse_click(std::string_view option, std::string_view argument) {
    std::size_t comma = argument.find(',');
    Click click{};
    if (comma == std::string_view::npos || !parse_whole(argument.substr(0, comma), click.x) ||
        !parse_whole(argument.substr(comma + 1), click.y))
        bad(option, argument, "expected X,Y in whole gauge pixels");
    return click;
}

}  // namespace

bool parse_step(const std::vector<std::string>& arguments, std::size_t& index, RunPlan& plan) {
    std::string_view option = arguments[index];
    if (option == "--kill" || option == "--install" || option == "--no-bindings") {
        if (option == "--kill") plan.steps.emplace_back(Kill{});
        if (option == "--install") plan.steps.emplace_back(Install{});
        if (option == "--no-bindings") plan.bindings = false;
        ++index;
        return true;
    }
    using Parser = Step (*)(std::string_view, std::string_view);
    Parser parser = nullptr;
    if (option == "--set") parser = [](std::string_view o, std::string_view a) -> Step { return parse_set(o, a); };
    if (option == "--set-bits")
        parser = [](std::string_view o, std::string_view a) -> Step { return parse_set_bits(o, a); };
    if (option == "--update")
        parser = [](std::string_view o, std::string_view a) -> Step { return parse_update(o, a); };
    if (option == "--click") parser = [](std::string_view o, std::string_view a) -> Step { return parse_click(o, a); };
    if (parser == nullptr) return false;
    if (index + 1 >= arguments.size()) bad(option, "", "needs a value");
    plan.steps.push_back(parser(option, arguments[index + 1]));
    index += 2;
    return true;
}

RunPlan parse_probe_arguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw HostError("missing MODULE: usage: gaugehost probe MODULE [STEP]...");
    RunPlan plan;
    plan.module = arguments[0];
    if (plan.module.empty()) throw HostError("MODULE is an empty argument");
    std::size_t index = 1;
    while (index < arguments.size()) {
        if (!parse_step(arguments, index, plan)) {
            const std::string& argument = arguments[index];
            throw HostError("argument '" + argument + "': " +
                            (argument.starts_with("-") ? "unknown option" : "not a step (steps start with --)"));
        }
    }
    return plan;
}
