/*
 * Keeps the variables in a vector sorted by id, finds them by binary search, and turns key events
 * into writes to them. Writes end in write_slot, which also enters the id in a second sorted list
 * the first time. write_number chooses the bit pattern for the variable's type, and value and
 * number undo that choice. apply_binding goes through number and write_number, so its actions need
 * not know which type a variable holds.
 */
#include "core/variables.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gauge_records.h"
#include "numbers.h"

namespace {
constexpr auto by_id = [](const auto& slot, std::uint32_t id) { return slot.id < id; };
}

std::uint64_t VariableStore::slot(std::uint32_t id) const {
    auto found = std::lower_bound(slots_.begin(), slots_.end(), id, by_id);
    // The search stops at the first id not below the one asked for, which may be a larger one:
    // with 128 and 307 held, asking for 200 lands on 307 and gives 0.
    return found == slots_.end() || found->id != id ? 0 : found->bits;
}

// The reference lasts only until another new id is inserted, which moves the slots.
VariableStore::Slot& VariableStore::slot_of(std::uint32_t id) {
    auto found = std::lower_bound(slots_.begin(), slots_.end(), id, by_id);
    if (found != slots_.end() && found->id == id) return *found;
    found = slots_.insert(found, Slot{id, 0, false});
    // An id is listed at most once and only if it has a slot, so this room is enough for
    // write_slot's insert never to allocate.
    written_.reserve(slots_.capacity());
    return *found;
}

void VariableStore::reserve(std::uint32_t id) { slot_of(id); }

bool VariableStore::was_written(std::uint32_t id) const {
    return std::binary_search(written_.begin(), written_.end(), id);
}

void VariableStore::forget_written() {
    // Flags and list must be cleared together: a flag left set would make write_slot return early
    // and leave the id unlisted.
    for (Slot& slot : slots_) slot.written = false;
    written_.clear();
}

void VariableStore::write_slot(std::uint32_t id, std::uint64_t bits) {
    Slot& slot = slot_of(id);
    slot.bits = bits;
    if (slot.written) return;
    slot.written = true;
    written_.insert(std::lower_bound(written_.begin(), written_.end(), id), id);
}

void VariableStore::write_number(std::uint32_t id, double number) {
    if (holds_integer(id))
        write_slot(id, integer_slot(truncate_to_int32(number)));
    else
        write_slot(id, std::bit_cast<std::uint64_t>(number));
}

VariableStore::Value VariableStore::value(std::uint32_t id) const {
    std::uint64_t bits = slot(id);
    // Only the low four bytes count: 0xFFFFFFFF reads as -1.
    if (holds_integer(id)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return std::bit_cast<double>(bits);
}

double VariableStore::number(std::uint32_t id) const {
    return std::visit([](auto held) { return static_cast<double>(held); }, value(id));
}

BindingTable default_bindings() {
    using enum Binding::Action;
    return {
        // Thrust levers of engines 1 to 4. Engine 1's is variable 128; the
        // host puts engines 2 to 4 in the next three numbers.
        {KEY_THRUST_LEVER_1_SET, KEY_THRUST_LEVER_1_SET, 128, set_to_value},
        {KEY_THRUST_LEVER_2_SET, KEY_THRUST_LEVER_2_SET, 129, set_to_value},
        {KEY_THRUST_LEVER_3_SET, KEY_THRUST_LEVER_3_SET, 130, set_to_value},
        {KEY_THRUST_LEVER_4_SET, KEY_THRUST_LEVER_4_SET, 131, set_to_value},
        {KEY_LEFT_HANDLE_SET, KEY_LEFT_HANDLE_SET, 325, set_to_value},
        // KEY_TANK_SELECTOR_SET + n selects tank n.
        {KEY_TANK_SELECTOR_SET, KEY_TANK_SELECTOR_SET_LAST, 307, set_to_offset},
        {KEY_GO_AROUND_TOGGLE, KEY_GO_AROUND_TOGGLE, 124, toggle},
        {KEY_THRUST_LEVERS_INCREASE, KEY_THRUST_LEVERS_INCREASE, 128, step, 256, 0, 16383},
        {KEY_THRUST_LEVERS_DECREASE, KEY_THRUST_LEVERS_DECREASE, 128, step, -256, 0, 16383},
        {KEY_FLAPS_INCREASE, KEY_FLAPS_INCREASE, 329, step, 2047, 0, 16383},
        {KEY_FLAPS_DECREASE, KEY_FLAPS_DECREASE, 329, step, -2047, 0, 16383},
    };
}

bool apply_binding(const BindingTable& bindings, std::uint32_t event, std::uint32_t value,
                   VariableStore& variables) {
    for (const Binding& binding : bindings) {
        if (event < binding.first_event || event > binding.last_event) continue;
        switch (binding.action) {
            case Binding::Action::set_to_value:
                // The cast keeps the sign: 0xFFFFFFFF writes -1, not 4294967295.
                variables.write_number(binding.variable, static_cast<std::int32_t>(value));
                break;
            case Binding::Action::set_to_offset:
                variables.write_number(binding.variable, event - binding.first_event);
                break;
            case Binding::Action::toggle:
                variables.write_number(binding.variable, variables.number(binding.variable) == 0 ? 1 : 0);
                break;
            case Binding::Action::step: {
                double stepped = variables.number(binding.variable) + binding.step;
                // NaN stays NaN: neither bound applies to it.
                if (stepped < binding.low) stepped = binding.low;
                // A step past the end stops at it: 16200 + 256 = 16456 becomes 16383.
                if (stepped > binding.high) stepped = binding.high;
                variables.write_number(binding.variable, stepped);
                break;
            }
        }
        return true;
    }
    return false;
}
