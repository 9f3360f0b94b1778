/*
 * Turns the written steps of a probe, one name and value at a time, into the entries of a RunPlan.
 * add_step picks a parser by name; the parser checks the whole value and hands back a finished
 * record, which is then appended in call order. A bad value throws StepError before the plan is
 * touched, so a refused step leaves it as it was. step_specs holds the help for the same names,
 * but add_step does not read it, so a new step must be added to both.
 */
#include "core/steps.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/error.h"
#include "base/text.h"
#include "core/variables.h"

namespace {

// The reason alone: the command line and the scenario reader each say
// where the step was written.
[[noreturn]] void bad(std::string_view why) { throw StepError(std::string(why)); }

std::uint32_t variable_id(std::string_view id) {
    std::optional<std::uint32_t> number = parse_whole<std::uint32_t>(id);
    if (!number)
        bad("variable id '" + std::string(id) + "' is not a whole number 1 to 4294967295");
    if (*number == 0) bad("variable id 0 names no variable");
    return *number;
}

// ID=VALUE split at the first '='.
std::pair<std::string_view, std::string_view> split_assignment(std::string_view argument) {
    // Later '=' signs stay in the value: "5=1=2" gives "5" and "1=2", which the number parsers
    // then refuse. Both views point into the argument's text and must not outlive it.
    std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) bad("expected ID=VALUE");
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

SetVariable parse_set(std::string_view argument) {
    auto [id_text, value_text] = split_assignment(argument);
    std::uint32_t id = variable_id(id_text);
    // The store decides by id how a slot is read, so the text must be encoded to match: the
    // integer 7 and the double 7.0 have different bits.
    if (VariableStore::holds_integer(id)) {
        std::optional<std::int32_t> integer = parse_whole<std::int32_t>(value_text);
        if (!integer)
            bad("variable " + std::to_string(id) + " takes a 32-bit integer, not '" +
                                      std::string(value_text) + "'");
        return {id, VariableStore::integer_slot(*integer)};
    }
    // A decimal number, nan, inf, -inf or -0. from_chars reads exactly these
    // (and the same words in capitals), never hexadecimal without its flag.
    double number = 0;
    // Text that is no number leaves `end` at its start, and "1.5x" leaves it at the x, so
    // comparing `end` with the text's end catches both. Empty text would pass that comparison and
    // needs its own test.
    auto [end, error] = std::from_chars(value_text.data(), value_text.data() + value_text.size(), number);
    if (value_text.empty() || end != value_text.data() + value_text.size())
        bad("'" + std::string(value_text) + "' is not a decimal number, nan, inf or -inf");
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves a number that rounds to zero or to a subnormal
        // unread; strtod (on text already known to be a decimal number)
        // gives the value it rounds to, and infinity for one too large.
        number = std::strtod(std::string(value_text).c_str(), nullptr);
        // "1e999" becomes infinity here and is refused, while "1e-999" becomes 0 and is kept. A
        // written "inf" never gets this far, since from_chars reads it without a range error.
        if (std::isinf(number))
            bad("'" + std::string(value_text) + "' is out of the FLOAT64 range");
    }
    // Copying the bits keeps the sign of -0, which a numeric conversion to an integer would lose.
    return {id, std::bit_cast<std::uint64_t>(number)};
}

// Takes the bits as given, whatever kind of variable the id names: 0x3FF0000000000000 stores the
// double 1.0.
SetVariable parse_set_bits(std::string_view argument) {
    auto [id_text, bits_text] = split_assignment(argument);
    std::uint32_t id = variable_id(id_text);
    std::uint64_t bits = 0;
    // The exact length, 2 + 16, means the digits fill 64 bits and cannot overflow. The prefix is
    // cut off below because from_chars does not accept it in base 16.
    if (bits_text.size() != 18 || bits_text.substr(0, 2) != "0x")
        bad("expected 0x and 16 hexadecimal digits after '='");
    std::string_view digits = bits_text.substr(2);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
        bad("'" + std::string(digits) + "' is not 16 hexadecimal digits");
    return {id, bits};
}

// Zero is accepted and gives a step that runs no passes. The limit across steps is kept by
// add_step, which knows the running total.
UpdatePasses parse_update(std::string_view argument) {
    std::optional<std::uint32_t> count = parse_whole<std::uint32_t>(argument);
    if (!count || *count > MAX_UPDATE_PASSES_PER_STEP)
        bad("the number of passes must be a whole number 0 or more, at most " +
                std::to_string(MAX_UPDATE_PASSES_PER_STEP) + " in one step");
    return {*count};
}

// `space` only words the messages; the coordinates are not converted.
Click parse_click(std::string_view argument, std::string_view space) {
    std::size_t comma = argument.find(',');
    std::optional<std::int64_t> x, y;
    if (comma != std::string_view::npos) {
        x = parse_whole<std::int64_t>(argument.substr(0, comma));
        y = parse_whole<std::int64_t>(argument.substr(comma + 1));
    }
    // A missing comma leaves both values empty, so it ends in the same message as a malformed
    // number.
    if (!x || !y)
        bad("expected X,Y in whole " + std::string(space) + " pixels");
    // The numbers are read as 64-bit so that one too large for 32 bits still gets the range
    // message. This check must come before the narrowing casts below.
    for (std::int64_t coordinate : {*x, *y})
        if (coordinate < -MAX_CLICK_COORDINATE || coordinate > MAX_CLICK_COORDINATE)
            bad("X and Y must be " + std::string(space) + " pixels from " + std::to_string(-MAX_CLICK_COORDINATE) +
                    " to " + std::to_string(MAX_CLICK_COORDINATE));
    return {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

std::string update_help() {
    std::string most = "at most " + std::to_string(MAX_UPDATE_PASSES_PER_STEP);
    if (MAX_UPDATE_PASSES_PER_STEP == MAX_UPDATE_PASSES_PER_RUN) return "run N update passes (" + most + " in one step and in one run)";
    return "run N update passes (" + most + " in one step, " + std::to_string(MAX_UPDATE_PASSES_PER_RUN) +
           " in one run)";
}

}  // namespace

// Unlike variable_id, reports a bad id by an empty result instead of throwing. Comparing an empty
// optional with 0 is false, so unreadable text falls through and is returned empty as well.
std::optional<std::uint32_t> parse_variable_id(std::string_view text) {
    std::optional<std::uint32_t> id = parse_whole<std::uint32_t>(text);
    if (id == 0u) return std::nullopt;
    return id;
}

// Built on the first call and kept, so the reference stays valid. "{space}" stands in the click
// text literally; it is not filled in here.
const std::vector<StepSpec>& step_specs() {
    static const std::vector<StepSpec> steps = {
        {"--set", "ID=VALUE",
         "write variable ID: a decimal number, nan, inf, -inf or -0 (for 307, a 32-bit integer)"},
        {"--set-bits", "ID=0xHHHHHHHHHHHHHHHH", "write the raw eight bytes of variable ID's slot"},
        {"--update", "N", update_help()},
        {"--click", "X,Y", "one left click at {space} pixel (X, Y)"},
        {"--kill", "", "run the kill routine (of every gauge, on a panel)"},
        {"--install", "", "run the install routine again"},
        {"--no-bindings", "", "(anywhere) key events are recorded but change no variable"},
    };
    return steps;
}

// `value` is ignored for the names that take none.
void add_step(RunPlan& plan, std::string_view name, std::string_view value, std::string_view click_space) {
    if (name == "--kill") {
        plan.steps.emplace_back(Kill{});
    } else if (name == "--install") {
        plan.steps.emplace_back(Install{});
    } else if (name == "--no-bindings") {
        // A setting of the whole plan, not an entry in its steps, which is why its position does
        // not matter.
        plan.bindings = false;
    } else if (name == "--set") {
        plan.steps.emplace_back(parse_set(value));
    } else if (name == "--set-bits") {
        plan.steps.emplace_back(parse_set_bits(value));
    } else if (name == "--click") {
        plan.steps.emplace_back(parse_click(value, click_space));
    } else if (name == "--update") {
        UpdatePasses update = parse_update(value);
        // Steps that each keep to their own limit can still exceed the run's together. The new
        // total is stored only once the step is accepted.
        std::uint64_t total = plan.update_passes + update.count;
        if (total > MAX_UPDATE_PASSES_PER_RUN)
            bad("the steps ask for " + std::to_string(total) + " update passes; at most " +
                    std::to_string(MAX_UPDATE_PASSES_PER_RUN) + " in one run");
        plan.steps.emplace_back(update);
        plan.update_passes = total;
    } else {
        bad("not a step");
    }
}
