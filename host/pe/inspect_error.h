// What reading a module's file or records reports: one fault, without the
// file's name, which the command that read the file puts before it (inspect
// and the 32-bit loader both do).
#pragma once

#include "base/error.h"

struct InspectError : HostError {
    using HostError::HostError;
};
