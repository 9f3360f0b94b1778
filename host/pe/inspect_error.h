// What inspect reports when a module cannot be read: one line saying what is
// wrong and where, printed by the command, which then exits 2.
#pragma once

#include <stdexcept>
#include <string>

struct InspectError : std::runtime_error {
    explicit InspectError(const std::string& message) : std::runtime_error(message) {}
};

// "0x1a2b", for addresses and offsets in messages.
std::string hex(unsigned long long value);
