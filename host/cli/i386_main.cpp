// gaugehost-i386: runs `probe` on a PE32 module, the shipped .gau itself.
// gaugehost starts it under qemu-i386; it parses, prints and fails exactly
// as gaugehost does for a native module.
//
// `run FILE` runs one module for the 64-bit host, which draws it
// (runner_loop.h).
//
// `probe-lines FILE` runs many probes in one start, for tests and
// benchmarks that would otherwise pay for qemu's start-up on each: every line
// of FILE is one probe's arguments (MODULE and steps, separated by tabs), and
// each probe's result is printed as "EXIT OUT_BYTES ERR_BYTES\n", then its
// stdout and its stderr.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/probe_command.h"
#include "pe32/call_guard.h"
#include "pe32/runner_loop.h"

namespace {

int run_probe_lines(const std::string& file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "gaugehost-i386 probe-lines: %s: cannot read\n", printable(file).c_str());
        return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> arguments;
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            arguments.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        ProbeOutcome outcome = probe_captured(arguments);
        std::printf("%d %zu %zu\n", outcome.exit_code, outcome.out.size(), outcome.err.size());
        std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
        std::fwrite(outcome.err.data(), 1, outcome.err.size(), stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    install_call_guard();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "probe-lines") return run_probe_lines(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "run") return run_module_for_host(arguments[1]);
    return run_gaugehost({probe_command()}, arguments, "(32-bit host)");
}
