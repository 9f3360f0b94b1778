// Containment of module code in the 32-bit host. Every call into module code
// runs under a deadline (MODULE_CALL_DEADLINE_MS, checked every quarter of a
// second by a watchdog thread) and a watch for faults: a call that overruns, crashes, jumps
// outside any code or makes a system call the sandbox refuses is stopped
// where it is and returns to the host as a CallFault (module_call.h), which
// names what happened. The module is not called again after that, not even
// to detach it. A fault in the host's own code (never expected) ends the
// process with one line naming the module file.
#pragma once

#include <string>

// Takes the signals and starts the watchdog; once, before the first call
// into module code, on the thread that makes those calls.
void install_call_guard();

// The module file named by the last-resort line.
void set_call_guard_module(const std::string& path);

// How many calls into module code have been stopped in this process.
unsigned module_calls_stopped();
