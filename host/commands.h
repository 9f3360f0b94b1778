// The subcommands of gaugehost. Each takes the arguments after its own name,
// prints its result on stdout, and returns the exit status: 0 on success, 2
// with one line on stderr for bad input.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

int run_probe(const Arguments& arguments);
int run_inspect(const Arguments& arguments);
int run_render(const Arguments& arguments);
int run_panel(const Arguments& arguments);
