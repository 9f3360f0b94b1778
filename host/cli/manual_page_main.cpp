// manual_page_source TEMPLATE OUTPUT: writes the manual page's scdoc, the
// template with the command table's synopses, options, steps and examples
// filled in (see manual_page.h). The build runs it; a template that leaves a
// command out, or names one gaugehost has not, stops the build.
#include <cstdio>
#include <exception>

#include "base/files.h"
#include "base/input_file.h"
#include "cli/commands.h"
#include "cli/manual_page.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: manual_page_source TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    try {
        std::string page = manual_page_source(read_regular_file(argv[1], 1 << 20, "manual page template"),
                                              gaugehost_commands());
        OutputFile(argv[2]).write([&](std::FILE* stream) { std::fwrite(page.data(), 1, page.size(), stream); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "manual_page_source: %s: %s\n", argv[1], error.what());
        return 2;
    }
    return 0;
}
