// gaugehost inspect [--pe32 | --pe32+] FILE
//
// FILE is a PE file (a .gau) or a module this host loads (a .so, or a
// deliverable name looked up as for probe). A PE file is read as a file and
// never run; it must be a PE32 image (the shipped 32-bit build) unless
// --pe32+ asks for the 64-bit build. A loaded module is read in memory
// before install. Either way the output is the same JSON for the same gauge.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "core/error.h"
#include "core/module.h"
#include "core/probe.h"
#include "inspect/inspect_error.h"
#include "inspect/module_image.h"
#include "inspect/records.h"

namespace {

constexpr const char* USAGE = "usage: gaugehost inspect [--pe32 | --pe32+] FILE\n"
                              "  FILE: a .gau (PE32 unless --pe32+), or a loaded module: a .so or deliverable name\n";

int bad_input(const std::string& line) {
    std::fprintf(stderr, "gaugehost inspect: %s\n", line.c_str());
    return 2;
}

bool starts_with_elf_magic(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    char magic[4] = {};
    stream.read(magic, 4);
    return stream.gcount() == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

}  // namespace

int run_inspect(const Arguments& arguments) {
    std::optional<PeKind> expected;
    std::string given;
    for (const std::string& argument : arguments) {
        if (argument == "--pe32") {
            expected = PeKind::pe32;
        } else if (argument == "--pe32+") {
            expected = PeKind::pe32_plus;
        } else if (argument.starts_with("--") || !given.empty()) {
            std::fputs(USAGE, stderr);
            return bad_input("unexpected argument '" + argument + "'");
        } else {
            given = argument;
        }
    }
    if (given.empty()) {
        std::fputs(USAGE, stderr);
        return bad_input("no FILE given");
    }

    std::filesystem::path path;
    try {
        path = resolve_module(given);
    } catch (const HostError& error) {
        return bad_input(error.what());
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return bad_input(path.string() + ": no such file");

    try {
        std::unique_ptr<ModuleImage> image;
        if (starts_with_elf_magic(path)) {
            if (expected) return bad_input(path.string() + ": an ELF module, not a PE file");
#if defined(_WIN32)
            return bad_input(path.string() + ": ELF modules are read by the Linux build of gaugehost");
#else
            image = open_loaded_image(path.string());
#endif
        } else {
            image = open_pe_image(path.string(), expected.value_or(PeKind::pe32));
        }
        write_stdout(inspect_json(*image));
        return 0;
    } catch (const InspectError& fault) {
        return bad_input(path.string() + ": " + fault.what());
    } catch (const std::exception& fault) {  // HostError, or the library's own
        return bad_input(fault.what());
    }
}
