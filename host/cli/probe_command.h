// The probe command, as gaugehost and gaugehost-i386 both take it.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

const CommandSpec& probe_command();

// `gaugehost probe ARGUMENTS...` run in this process, its stdout, stderr and
// exit status captured: for running many probes in one start.
struct ProbeOutcome {
    int exit_code = 0;
    std::string out;
    std::string err;
};
ProbeOutcome probe_captured(const std::vector<std::string>& arguments);
