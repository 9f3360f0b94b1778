// gaugehost: runs, probes, inspects and renders gauge modules without the
// simulator.
#include <cstdio>
#include <string_view>

#include "commands.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(const Arguments&);
    std::string_view usage;
};

// Each row makes a command both callable by main and listed by usage(), in this order.
constexpr Command commands[] = {
    {"probe", run_probe, "probe MODULE [STEP]...   run steps, print the gauge's state as JSON"},
    {"inspect", run_inspect, "inspect [--pe32+] FILE    print a module's records and bitmaps as JSON (.gau: PE32 unless --pe32+)"},
#ifdef GAUGEHOST_HAS_RENDER
    {"render", run_render, "render MODULE [STEP]... -o FILE.png   draw the gauge to a PNG"},
    {"panel", run_panel, "panel [STEP]... -o FILE.png   draw all eight gauges on one panel"},
#endif
};

int usage() {
    std::fputs("usage: gaugehost COMMAND ...\n", stderr);
    // The precision passes the length explicitly, because a string_view need not end in a zero
    // byte.
    for (const Command& command : commands)
        std::fprintf(stderr, "  gaugehost %.*s\n", static_cast<int>(command.usage.size()),
                     command.usage.data());
    return 2;
}

}  // namespace

// A command receives only what follows its name: with argc 2 both pointers are argv + 2, so its
// list is empty. Its return value becomes the exit status, while a missing or unknown name gives
// 2.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view name = argv[1];
    for (const Command& command : commands)
        if (command.name == name) return command.run(Arguments(argv + 2, argv + argc));
    std::fprintf(stderr, "gaugehost: unknown command '%s'\n", argv[1]);
    return usage();
}
