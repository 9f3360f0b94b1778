// What the live page knows of the host variables the gauges read (a short
// name, the README's, and a range for the slider), and of the key events and
// cursors of the gauges' mouse areas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VariableInfo {
    std::uint32_t id;
    std::string_view name;  // empty: shown by number only
    double low, high, step;
};

// The entry for `id`; an unnamed one over 0 to 16384 when the table has none.
VariableInfo variable_info(std::uint32_t id);

// What key event `id` does, as the host's bindings say ("toggles go-around
// lamp (124)"); empty when no binding knows it.
std::string event_name(std::uint32_t id);

// What the host's cursor number `cursor` shows over a mouse area ("hand");
// empty for a number the host has no cursor for.
std::string_view cursor_name(std::int32_t cursor);
