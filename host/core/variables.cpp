#include "core/variables.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "numbers.h"

std::uint64_t VariableStore::slot(std::uint32_t id) const {
    auto found = slots_.find(id);
    return found == slots_.end() ? 0 : found->second;
}

void VariableStore::write_slot(std::uint32_t id, std::uint64_t bits) {
    slots_[id] = bits;
    written_.insert(id);
}

void VariableStore::write_number(std::uint32_t id, double number) {
    if (id == INTEGER_VARIABLE)
        write_slot(id, static_cast<std::uint32_t>(truncate_to_int32(number)));
    else
        write_slot(id, std::bit_cast<std::uint64_t>(number));
}

double VariableStore::number(std::uint32_t id) const {
    std::uint64_t bits = slot(id);
    if (id == INTEGER_VARIABLE) return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return std::bit_cast<double>(bits);
}

BindingTable default_bindings() {
    using enum Binding::Action;
    return {
        // Thrust levers of engines 1 to 4. Engine 1's is variable 128; the
        // host puts engines 2 to 4 in the next three numbers.
        {65820, 65820, 128, set_to_value},
        {65821, 65821, 129, set_to_value},
        {65822, 65822, 130, set_to_value},
        {65823, 65823, 131, set_to_value},
        {65786, 65786, 325, set_to_value},
        // Tank selector: 65955 + n selects tank n.
        {65955, 65961, INTEGER_VARIABLE, set_to_offset},
        {65861, 65861, 124, toggle},
        {65598, 65598, 128, step, 256, 0, 16383},
        {65602, 65602, 128, step, -256, 0, 16383},
        {65758, 65758, 329, step, 2047, 0, 16383},
        {65759, 65759, 329, step, -2047, 0, 16383},
    };
}

bool apply_binding(const BindingTable& bindings, std::uint32_t event, std::uint32_t value,
                   VariableStore& variables) {
    for (const Binding& binding : bindings) {
        if (event < binding.first_event || event > binding.last_event) continue;
        switch (binding.action) {
            case Binding::Action::set_to_value:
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
                if (stepped > binding.high) stepped = binding.high;
                variables.write_number(binding.variable, stepped);
                break;
            }
        }
        return true;
    }
    return false;
}
