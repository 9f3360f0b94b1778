// gaugehost: runs, probes, inspects and renders gauge modules without the
// simulator.
#include <csignal>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "gaugehost_version.h"

int main(int argc, char** argv) {
#if !defined(_WIN32)
    // A closed pipe on stdout is a failed write (one line, exit 2), not a
    // silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return run_gaugehost(gaugehost_commands(), std::vector<std::string>(argv + 1, argv + argc), GAUGEHOST_VERSION);
}
