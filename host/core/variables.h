// The host's variables and the table of key-event bindings that writes them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Variable 307 is a 32-bit integer in the low four bytes of its slot; every
// other variable is a FLOAT64.
inline constexpr std::uint32_t INTEGER_VARIABLE = 307;

class VariableStore {
public:
    // The eight bytes of the slot; 0 for a variable never written.
    std::uint64_t slot(std::uint32_t id) const;
    void write_slot(std::uint32_t id, std::uint64_t bits);
    // Writes a number the way the variable holds it: 307 as the integer
    // (truncated toward zero to 32 bits), the others as the FLOAT64.
    void write_number(std::uint32_t id, double number);
    // The variable as a number: 307 as its integer, the others as FLOAT64.
    double number(std::uint32_t id) const;
    // Every variable written since the start, by id.
    const std::set<std::uint32_t>& written() const { return written_; }

private:
    std::map<std::uint32_t, std::uint64_t> slots_;
    std::set<std::uint32_t> written_;
};

// What a bound key event does to its variable.
struct Binding {
    enum class Action {
        set_to_value,    // the event's value, as a signed 32-bit integer
        set_to_offset,   // (event - first_event), for event ranges such as a selector
        toggle,          // 0 becomes 1, anything else 0
        step,            // add `step`, kept within low..high
    };
    std::uint32_t first_event;
    std::uint32_t last_event;
    std::uint32_t variable;
    Action action;
    double step = 0;
    double low = 0;
    double high = 0;
};
using BindingTable = std::vector<Binding>;

// The host's own bindings (see variables.cpp for the table).
BindingTable default_bindings();

// Applies `event` with `value` through the first matching binding; returns
// false when none matches.
bool apply_binding(const BindingTable& bindings, std::uint32_t event, std::uint32_t value,
                   VariableStore& variables);
