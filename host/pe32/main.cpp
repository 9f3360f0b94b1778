// gaugehost-i386: runs `probe` on a PE32 module, the shipped .gau itself.
// gaugehost starts it under qemu-i386; it prints exactly what gaugehost
// prints for a native module.
//
// `probe-lines FILE` runs many probes in one start, for tests and
// benchmarks that would otherwise pay for qemu's start-up on each: every line
// of FILE is one probe's arguments (MODULE and steps, separated by tabs), and
// each probe's result is printed as "EXIT OUT_BYTES ERR_BYTES\n", then its
// stdout and its stderr.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "commands.h"
#include "core/probe.h"

namespace {

int run_probe_lines(const char* file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "gaugehost-i386 probe-lines: %s: cannot read\n", file);
        return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
        Arguments arguments;
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            arguments.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        ProbeOutcome outcome = probe_in_process(arguments);
        std::printf("%d %zu %zu\n", outcome.exit_code, outcome.out.size(), outcome.err.size());
        std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
        std::fwrite(outcome.err.data(), 1, outcome.err.size(), stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "probe") return run_probe(Arguments(argv + 2, argv + argc));
    if (command == "probe-lines" && argc == 3) return run_probe_lines(argv[2]);
    std::fputs("usage: gaugehost-i386 probe FILE.gau [STEP]...\n"
               "       gaugehost-i386 probe-lines FILE\n", stderr);
    return 2;
}
