// The commands of gaugehost. Each is one entry of the table in commands.cpp:
// its grammar, help and example beside the function that runs it. A run
// function gets its arguments parsed and checked, prints its result on
// stdout (or writes its -o output), and returns 0; bad input throws
// HostError, which becomes one line on stderr and exit status 2.
#pragma once

#include <vector>

#include "cli/command_line.h"

// Every command of this build, in the order `gaugehost --help` lists them.
const std::vector<CommandSpec>& gaugehost_commands();

int run_probe(const CommandLine& line);
int run_inspect(const CommandLine& line);
int run_render(const CommandLine& line);
int run_panel(const CommandLine& line);
int run_animate(const CommandLine& line);
int run_serve(const CommandLine& line);
