// gaugehost inspect [--pe32 | --pe32+] FILE
//
// FILE is a PE file (a .gau) or a module this host loads (a .so, or a
// deliverable name looked up as for probe). A PE file is read as a file and
// never run; it must be a PE32 image (the shipped 32-bit build) unless
// --pe32+ asks for the 64-bit build. A loaded module is read in memory
// before install. Either way the output is the same JSON for the same gauge.
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "cli/commands.h"
#include "core/module.h"
#include "inspect/module_image.h"
#include "inspect/records.h"
#include "pe/inspect_error.h"

namespace {

bool starts_with_elf_magic(const std::filesystem::path& path) { return read_file_head(path, 4) == "\x7F" "ELF"; }

}  // namespace

int run_inspect(const CommandLine& line) {
    if (line.has("--pe32") && line.has("--pe32+")) throw UsageError("--pe32 and --pe32+ exclude each other");
    std::optional<PeKind> expected;
    if (line.has("--pe32")) expected = PeKind::pe32;
    if (line.has("--pe32+")) expected = PeKind::pe32_plus;
    const std::string& given = *line.operand;

    std::filesystem::path path = resolve_module(given);
    check_input_file(path, "module");
    std::string json;
    // What inspect was doing, for the one line should memory run out.
    const char* stage = "reading the file";
    try {
        std::unique_ptr<ModuleImage> image;
        if (starts_with_elf_magic(path)) {
            if (expected) throw HostError(path.string() + ": an ELF module, not a PE file");
#if defined(_WIN32)
            throw HostError(path.string() + ": ELF modules are read by the Linux build of gaugehost");
#else
            image = open_loaded_image(path.string());
#endif
        } else {
            image = open_pe_image(path.string(), expected.value_or(PeKind::pe32));
        }
        stage = "reading the records";
        json = inspect_json(*image);
    } catch (const InspectError& fault) {
        throw HostError(path.string() + ": " + fault.what());
    } catch (const std::bad_alloc&) {
        throw HostError(path.string() + ": out of memory while " + stage);
    }
    write_stdout(json);
    return 0;
}
