// What the live page knows of the host variables the gauges read: a short
// name (the README's) and a range for the slider.
#pragma once

#include <cstdint>
#include <string_view>

struct VariableInfo {
    std::uint32_t id;
    std::string_view name;  // empty: shown by number only
    double low, high, step;
};

// The entry for `id`; an unnamed one over 0 to 16384 when the table has none.
VariableInfo variable_info(std::uint32_t id);
