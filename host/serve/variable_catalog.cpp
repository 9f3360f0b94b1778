/*
 * Turns the ids of host variables, key events and cursors into text and slider ranges. Variables
 * come from a constant table searched by id. The text for an event is built afresh on each call
 * from default_bindings(), with the bound variable named through that same table, so a renamed row
 * shows up in both. Nothing here changes state, and an unknown id gives a fallback or an empty
 * result, not an error.
 */
#include "serve/variable_catalog.h"

#include <cmath>

#include "core/variables.h"

namespace {

// The README's table of variables, row for row.
constexpr VariableInfo catalog[] = {
    {64, "readout value", 0, 65536, 1},
    {124, "go-around lamp", 0, 1, 1},
    {128, "thrust levers", 0, 16383, 1},
    {135, "N2 engine 1", 0, 20480, 1},
    {136, "N1 engine 1", 0, 20480, 1},
    {138, "fuel flow engine 1", 0, 16384, 1},
    {144, "EGT engine 1", 0, 20480, 1},
    {147, "oil temp. engine 1", 0, 2000, 1},
    {148, "oil press. engine 1", 0, 16384, 1},
    {149, "oil qty engine 1", 0, 16384, 1},
    {170, "N2 engine 2", 0, 20480, 1},
    {171, "N1 engine 2", 0, 20480, 1},
    {173, "fuel flow engine 2", 0, 16384, 1},
    {179, "EGT engine 2", 0, 20480, 1},
    {182, "oil temp. engine 2", 0, 2000, 1},
    {183, "oil press. engine 2", 0, 16384, 1},
    {184, "oil qty engine 2", 0, 16384, 1},
    {205, "N2 engine 3", 0, 20480, 1},
    {206, "N1 engine 3", 0, 20480, 1},
    {208, "fuel flow engine 3", 0, 16384, 1},
    {214, "EGT engine 3", 0, 20480, 1},
    {217, "oil temp. engine 3", 0, 2000, 1},
    {218, "oil press. engine 3", 0, 16384, 1},
    {219, "oil qty engine 3", 0, 16384, 1},
    {240, "N2 engine 4", 0, 20480, 1},
    {241, "N1 engine 4", 0, 20480, 1},
    {243, "fuel flow engine 4", 0, 16384, 1},
    {249, "EGT engine 4", 0, 20480, 1},
    {252, "oil temp. engine 4", 0, 2000, 1},
    {253, "oil press. engine 4", 0, 16384, 1},
    {254, "oil qty engine 4", 0, 16384, 1},
    {289, "tank C quantity", 0, 8000000, 1000},
    {290, "tank C in use", 0, 1, 1},
    {291, "tank L quantity", 0, 8000000, 1000},
    {292, "tank L in use", 0, 1, 1},
    {293, "tank A (left) quantity", 0, 8000000, 1000},
    {294, "tank A (left) in use", 0, 1, 1},
    {297, "tank R quantity", 0, 8000000, 1000},
    {298, "tank R in use", 0, 1, 1},
    {299, "tank A (right) quantity", 0, 8000000, 1000},
    {300, "tank A (right) in use", 0, 1, 1},
    {307, "tank selector", 0, 6, 1},
    {319, "speed brake", 0, 32767, 1},
    {325, "left handle", 0, 16383, 1},
    {329, "flaps", 0, 16383, 1},
    {333, "gear", 0, 1, 1},
    {341, "TAT", -60, 60, 1},
};

}  // namespace

// Scans the table from the top, so the first row with the id would win if one were listed twice.
// The names are views of string literals, which is why the returned copy can be kept for any
// length of time.
VariableInfo variable_info(std::uint32_t id) {
    for (const VariableInfo& info : catalog)
        if (info.id == id) return info;
    // The id is kept and the name left empty; named_variable relies on that to tell an unlisted
    // variable from a listed one.
    return {id, "", 0, 16384, 1};
}

namespace {

// The number is included either way, so variables stay distinguishable: 329 gives "flaps (329)",
// while 330, which has no row, gives "variable 330".
std::string named_variable(std::uint32_t id) {
    VariableInfo info = variable_info(id);
    std::string number = std::to_string(id);
    return info.name.empty() ? "variable " + number : std::string(info.name) + " (" + number + ")";
}

// Rounds to the nearest whole number, halves away from zero, so 2.5 reads "3" and -2.5 reads "-3".
// std::to_string on the double itself would print six decimals.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::lround(value))); }

}  // namespace

// Both ends of a binding's event range are inclusive, and the first binding that covers the id
// supplies the text, so the order of default_bindings() matters where ranges overlap.
std::string event_name(std::uint32_t id) {
    for (const Binding& binding : default_bindings()) {
        if (id < binding.first_event || id > binding.last_event) continue;
        std::string variable = named_variable(binding.variable);
        switch (binding.action) {
            case Binding::Action::set_to_value:
                return "sets " + variable + " to the event's value";
            case Binding::Action::set_to_offset:
                // The event's place in the range is the value set: with a range starting at 1000,
                // event 1003 sets the variable to 3.
                return "sets " + variable + " to " + std::to_string(id - binding.first_event);
            case Binding::Action::toggle:
                return "toggles " + variable;
            case Binding::Action::step:
                // The verb already carries the direction, so the amount is printed without its
                // sign: a step of -256 reads "lowers ... by 256".
                return (binding.step > 0 ? "raises " : "lowers ") + variable + " by " + whole(std::abs(binding.step)) +
                       ", within " + whole(binding.low) + " to " + whole(binding.high);
        }
    }
    return {};
}

std::string_view cursor_name(std::int32_t cursor) {
    // The host's cursor numbers: 1 on the side where a value rises, 2 where
    // it falls, 5 on buttons.
    switch (cursor) {
        case 1: return "up arrow";
        case 2: return "down arrow";
        case 5: return "hand";
        default: return {};
    }
}
