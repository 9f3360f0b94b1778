// The one kind of failure the host reports: a single line that names what went
// wrong and where (the file, the gauge, the element, the argument).
#pragma once

#include <stdexcept>
#include <string>

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
