// `gaugehost-i386 run FILE`: the runner side of the protocol in
// core/runner_wire.h, on standard input and output. Loads FILE, greets, then
// answers requests until the host closes the pipe or a request fails (its
// error is the last message; the runner then exits with status 2).
#pragma once

#include <string>

int run_module_for_host(const std::string& file);
