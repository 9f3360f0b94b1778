// The one kind of failure the host reports: a single line that names what went
// wrong and where (the file, the gauge, the element, the argument). Every
// error of the host's own derives from it; each layer that knows more of the
// where (a file name, a line, an argument) adds it on the way out.
#pragma once

#include <stdexcept>
#include <string>

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
