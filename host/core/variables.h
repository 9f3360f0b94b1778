// The host's variables and the table of key-event bindings that writes them.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

// The host's variables by number, each an eight-byte slot. Every variable is
// a FLOAT64 except 307, a 32-bit integer in the low four bytes of its slot;
// this class is the one place that knows it. One store serves every gauge
// that shares a simulation.
class VariableStore {
public:
    // A variable's value as it holds it.
    using Value = std::variant<std::int32_t, double>;

    // Whether the variable holds a 32-bit integer rather than a FLOAT64.
    static bool holds_integer(std::uint32_t id) { return id == integer_variable; }
    // The slot of a variable that holds the integer `integer`.
    static std::uint64_t integer_slot(std::int32_t integer) { return static_cast<std::uint32_t>(integer); }

    // The eight bytes of the slot; 0 for a variable never written.
    std::uint64_t slot(std::uint32_t id) const;
    void write_slot(std::uint32_t id, std::uint64_t bits);
    // Writes a number the way the variable holds it: 307 as the integer
    // (truncated toward zero to 32 bits), the others as the FLOAT64.
    void write_number(std::uint32_t id, double number);
    // The variable as a number: 307 as its integer, the others as FLOAT64.
    double number(std::uint32_t id) const;
    Value value(std::uint32_t id) const;
    // Every variable written since the start (or since forget_written), by id, in order.
    const std::vector<std::uint32_t>& written() const { return written_; }
    bool was_written(std::uint32_t id) const;
    // Takes room for variable `id` (it still reads 0 and is not written),
    // so that writing it later allocates nothing: sessions take room at
    // install for every variable their gauge reads or their bindings write.
    void reserve(std::uint32_t id);
    // The variables stay, with their values; none counts as written any more
    // (the 32-bit runner reports only what one request wrote).
    void forget_written();

private:
    static constexpr std::uint32_t integer_variable = 307;

    struct Slot {
        std::uint32_t id;
        std::uint64_t bits;
        bool written;
    };
    // The slot of `id`, made when absent.
    Slot& slot_of(std::uint32_t id);

    std::vector<Slot> slots_;             // by id
    std::vector<std::uint32_t> written_;  // by id; room for every slot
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
