// The 32-bit host's loader and call checks, through `gaugehost probe FILE`
// as a user runs it (the 64-bit host hands the file to gaugehost-i386 under
// qemu-i386). Loader faults come from small PE32 files made here, one fault
// each; the call checks from PE32 test modules that break a calling rule.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

// A PE32 DLL of three sections: .text (DllMain, which reads a flag through
// an absolute address and returns it), .data (the flag, an import of USER32
// wvsprintfA) and .reloc (the fix-up of that address). Preferred base
// 0x10000000; the image is 0x4000 bytes, the file 0x800.
class Pe32Builder {
public:
    static constexpr std::uint32_t IMAGE_BASE = 0x10000000;
    static constexpr std::uint32_t OPTIONAL = 0x58;   // optional header
    static constexpr std::uint32_t SECTIONS = 0x138;  // section table
    static constexpr std::uint32_t DATA = 0x2000;     // .data RVA
    static constexpr std::uint32_t IMPORTS = DATA + 0x10;
    static constexpr std::uint32_t RELOCATIONS = 0x3000;

    Pe32Builder() : bytes_(0x800, 0) {
        put16(0, 0x5A4D);  // "MZ"
        put32(0x3C, 0x40);
        put32(0x40, 0x00004550);  // "PE\0\0"
        put16(0x44, 0x014C);      // i386
        put16(0x46, 3);           // sections
        put16(0x54, 0xE0);        // optional header size
        put16(0x56, 0x2102);      // DLL, 32-bit, executable
        put16(OPTIONAL, 0x010B);  // PE32
        put32(OPTIONAL + 16, 0x1000);  // entry point
        put32(OPTIONAL + 28, IMAGE_BASE);
        put32(OPTIONAL + 32, 0x1000);  // section alignment
        put32(OPTIONAL + 36, 0x200);   // file alignment
        put16(OPTIONAL + 48, 4);       // subsystem version
        put32(OPTIONAL + 56, 0x4000);  // image size
        put32(OPTIONAL + 60, 0x200);   // headers size
        put16(OPTIONAL + 68, 2);
        put32(OPTIONAL + 92, 16);  // data directories
        directory(1, IMPORTS, 40);
        directory(5, RELOCATIONS, 12);
        section(0, ".text", 0x1000, 0x200, 0x200, 0x60000020);
        section(1, ".data", DATA, 0x200, 0x400, 0xC0000040);
        section(2, ".reloc", RELOCATIONS, 0x200, 0x600, 0x42000040);

        // DllMain: mov eax, [IMAGE_BASE + DATA]; ret 12.
        bytes_[0x200] = 0xA1;
        put32(0x201, IMAGE_BASE + DATA);
        bytes_[0x205] = 0xC2;
        bytes_[0x206] = 0x0C;
        put32(file_offset(DATA), 1);  // the flag: TRUE

        // One import descriptor and the null one after it.
        put32(file_offset(IMPORTS), DATA + 0x40);       // lookup table
        put32(file_offset(IMPORTS + 12), DATA + 0x60);  // DLL name
        put32(file_offset(IMPORTS + 16), DATA + 0x50);  // address table
        put32(file_offset(DATA + 0x40), DATA + 0x70);
        put32(file_offset(DATA + 0x50), DATA + 0x70);
        import("USER32.dll", "wvsprintfA");

        // One block for the page of .text: the mov's address, then padding.
        relocation_block(0x1000, 0x3001);
    }

    void put16(std::uint32_t offset, std::uint16_t value) { std::memcpy(&bytes_.at(offset + 1) - 1, &value, 2); }
    void put32(std::uint32_t offset, std::uint32_t value) { std::memcpy(&bytes_.at(offset + 3) - 3, &value, 4); }
    static std::uint32_t file_offset(std::uint32_t rva) {
        return rva >= RELOCATIONS ? rva - RELOCATIONS + 0x600 : rva >= DATA ? rva - DATA + 0x400 : rva - 0x1000 + 0x200;
    }
    void directory(int index, std::uint32_t rva, std::uint32_t size) {
        put32(OPTIONAL + 96 + 8 * index, rva);
        put32(OPTIONAL + 100 + 8 * index, size);
    }
    void section(int index, const char* name, std::uint32_t rva, std::uint32_t size, std::uint32_t raw,
                 std::uint32_t characteristics) {
        std::uint32_t at = SECTIONS + 40 * index;
        std::memcpy(&bytes_[at], name, std::strlen(name));
        put32(at + 8, size);
        put32(at + 12, rva);
        put32(at + 16, size);
        put32(at + 20, raw);
        put32(at + 36, characteristics);
    }
    void import(const std::string& dll, const std::string& function) {
        std::memcpy(&bytes_[file_offset(DATA + 0x60)], dll.c_str(), dll.size() + 1);
        std::memcpy(&bytes_[file_offset(DATA + 0x72)], function.c_str(), function.size() + 1);
    }
    void relocation_block(std::uint32_t page, std::uint16_t entry) {
        put32(file_offset(RELOCATIONS), page);
        put32(file_offset(RELOCATIONS + 4), 12);
        put16(file_offset(RELOCATIONS + 8), entry);
    }
    // A second block of `size` bytes after the first, for the page of .text,
    // without entries; the directory is now 24 bytes.
    void second_relocation_block(std::uint32_t size) {
        directory(5, RELOCATIONS, 24);
        put32(file_offset(RELOCATIONS + 12), 0x1000);
        put32(file_offset(RELOCATIONS + 16), size);
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct LoaderCase : table::NamedRow {
    void (*craft)(Pe32Builder& file);
    const char* fault;  // what the error line says
};

const LoaderCase loader_cases[] = {
    // Loads (relocated, imports bound, entry routine run) and stops only at
    // what a gauge module must export: the read through the relocated
    // address would fault at the preferred base, which is never used.
    {"rebased_load", [](Pe32Builder&) {}, "module exports no 'Linkage'"},
    {"entry_refuses", [](Pe32Builder& f) { f.put32(Pe32Builder::file_offset(Pe32Builder::DATA), 0); },
     "the entry routine refused DLL_PROCESS_ATTACH"},
    {"not_pe", [](Pe32Builder& f) { f.put32(0x40, 0x12345678); }, "not a PE file"},
    {"pe32_plus",
     [](Pe32Builder& f) {
         f.put16(0x44, 0x8664);
         f.put16(Pe32Builder::OPTIONAL, 0x020B);
         f.put32(Pe32Builder::OPTIONAL + 108, 0);
     },
     "PE32+"},
    {"unknown_import", [](Pe32Builder& f) { f.import("KERNEL32.dll", "GetTickCount"); },
     "imports GetTickCount from KERNEL32.dll, which the 32-bit host does not provide"},
    {"tls_directory", [](Pe32Builder& f) { f.directory(9, Pe32Builder::DATA + 0x100, 24); }, "TLS directory"},
    {"section_outside_file", [](Pe32Builder& f) { f.put32(Pe32Builder::SECTIONS + 2 * 40 + 20, 0x700); },
     "truncated: section .reloc"},
    {"relocation_block_outside_its_page", [](Pe32Builder& f) { f.relocation_block(0x9000, 0x3001); },
     "names page 0x9000"},
    {"relocation_outside_image", [](Pe32Builder& f) { f.relocation_block(0x3000, 0x3FFE); },
     "base relocation at RVA 0x3ffe reaches past the end of the image"},
    {"truncated_section_table", [](Pe32Builder& f) { f.bytes().resize(0x150); }, "section table"},
    {"overlapping_sections", [](Pe32Builder& f) { f.put32(Pe32Builder::SECTIONS + 8, 0x1200); },
     "section .data at RVA 0x2000 overlaps .text"},
    {"section_over_headers", [](Pe32Builder& f) { f.put32(Pe32Builder::OPTIONAL + 60, 0x1400); },
     "overlaps the headers"},
    {"imports_outside_image", [](Pe32Builder& f) { f.put32(Pe32Builder::file_offset(Pe32Builder::IMPORTS + 16), 0x8000); },
     "import slot of USER32.dll wvsprintfA at RVA 0x8000 lies outside the image"},
    // The image is 0x4000 bytes: a four-byte slot at 0x3FFC is its last
    // word and is bound; one at 0x3FFE would be written past the mapping.
    {"import_slot_in_the_last_four_bytes",
     [](Pe32Builder& f) { f.put32(Pe32Builder::file_offset(Pe32Builder::IMPORTS + 16), 0x3FFC); },
     "module exports no 'Linkage'"},
    {"import_slot_across_the_image_end",
     [](Pe32Builder& f) { f.put32(Pe32Builder::file_offset(Pe32Builder::IMPORTS + 16), 0x3FFE); },
     "import slot of USER32.dll wvsprintfA at RVA 0x3ffe lies outside the image (0x4000 bytes)"},
    // Two blocks in a directory of 24 bytes: the second, at 12, may take the
    // 12 bytes left and no more.
    {"relocation_blocks_filling_their_directory", [](Pe32Builder& f) { f.second_relocation_block(12); },
     "module exports no 'Linkage'"},
    {"relocation_block_longer_than_the_rest_of_its_directory", [](Pe32Builder& f) { f.second_relocation_block(16); },
     "base relocation block at RVA 0x300c has size 16"},
    {"import_directory_outside_image", [](Pe32Builder& f) { f.directory(1, 0x7000, 40); },
     "import descriptor at RVA 0x7000 lies outside every section"},
    {"entry_outside_code", [](Pe32Builder& f) { f.put32(Pe32Builder::OPTIONAL + 16, Pe32Builder::DATA); },
     "not in an executable section"},
};

class Pe32Loader : public testing::TestWithParam<LoaderCase> {};

TEST_P(Pe32Loader, RefusesWithOneLineNamingFileAndFault) {
    const LoaderCase& row = GetParam();
    Pe32Builder file;
    row.craft(file);
    std::filesystem::path path = std::filesystem::path(testing::TempDir()) / (std::string(row.name) + ".gau");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes().data()), static_cast<std::streamsize>(file.bytes().size()));
    }
    CommandResult result = probe_raw(path.string(), {"--update", "1"});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("gaugehost probe: " + path.string() + ": ")) << result.err;
    EXPECT_NE(result.err.find(row.fault), std::string::npos) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Files, Pe32Loader, testing::ValuesIn(loader_cases), table::RowName());

// Test modules that break one calling rule each; the thunk catches the
// break and names the callee.
struct ConventionCase : table::NamedRow {
    const char* module;
    std::vector<std::string> steps;
    const char* error;
};

const ConventionCase convention_cases[] = {
    {"cdecl_needle_callback", "host-cdecl-needle", {"--set", "21=5", "--update", "1"},
     "the needle callback of element 1 of wrong-convention left ESP 4 bytes below where a stdcall "
     "function taking 4 bytes of arguments leaves it (a cdecl function where stdcall is required?)\n"},
    {"cdecl_mouse_function", "host-cdecl-mouse", {"--update", "1", "--click", "5,5"},
     "the mouse function of mouse record 1 of wrong-convention left ESP 8 bytes below where a "
     "stdcall function taking 8 bytes of arguments leaves it (a cdecl function where stdcall is required?)\n"},
    {"string_callback_changes_ebx", "host-clobbers-ebx", {"--update", "1"},
     "the string callback of element 2 of wrong-convention did not preserve EBX\n"},
};

class CallingRules : public testing::TestWithParam<ConventionCase> {};

TEST_P(CallingRules, BrokenRuleIsAnErrorNamingTheCallee) {
    const ConventionCase& row = GetParam();
    std::string module = std::string(WIN32_DIR) + "/test-modules/" + row.module + ".gau";
    CommandResult result = probe_raw(module, row.steps);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "gaugehost probe: " + module + ": " + row.error);
    // Before the broken call, the same module runs cleanly.
    CommandResult installed = probe_raw(module, {});
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
}

INSTANTIATE_TEST_SUITE_P(Modules, CallingRules, testing::ValuesIn(convention_cases), table::RowName());

// Test modules whose code misbehaves, one way each: every run ends within
// its deadline as one line naming the file, the gauge (once there is one)
// and the fault, exit 2, and leaves no core file, no process and no file
// the module made.
struct ContainedCase : table::NamedRow {
    const char* module;
    std::vector<std::string> steps;
    const char* fault;
    bool take_away_read_access = false;  // of the module's .noread section
};

const char* const CREATED_FILE = "/tmp/gaugehost-contained-module-file";  // as misbehaving.cpp names it

const ContainedCase contained_cases[] = {
    {"loop_in_entry_routine", "host-entry-loop", {},
     "the entry routine, called with DLL_PROCESS_ATTACH, did not return within 1 s"},
    {"loop_in_callback", "host-needle-loop", {"--update", "1"},
     "the needle callback of element 1 of misbehaving did not return within 1 s"},
    {"crash_in_callback", "host-needle-crash", {"--update", "1"},
     "the needle callback of element 1 of misbehaving crashed: a memory access fault at 0x10"},
    {"wild_routine_pointer", "host-wild-update", {"--update", "1"},
     "the update routine of misbehaving crashed: a memory access fault at 0xbadc0de"},
    {"records_in_unreadable_section", "host-unreadable-records", {"--update", "1"},
     "in the tree of misbehaving does not lie within the module's readable image", true},
    {"direction_flag_left_set", "host-direction-flag", {"--update", "1"},
     "the string callback of element 2 of misbehaving returned with the direction flag set"},
    {"gs_cleared", "host-clears-gs", {"--update", "1"},
     "the string callback of element 2 of misbehaving did not preserve GS"},
    {"file_created_by_system_call", "host-creates-file", {"--update", "1"},
     "the needle callback of element 1 of misbehaving made a system call that module code may not make"},
};

// The module with its ".noread" section's access taken away, as a linker
// cannot make it.
std::string without_read_access(const std::string& module, const std::filesystem::path& folder) {
    std::vector<std::uint8_t> bytes = file_bytes(module);
    auto get = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        std::memcpy(&value, &bytes.at(at + size - 1) - (size - 1), size);
        return value;
    };
    std::uint32_t pe = get(0x3C, 4);
    std::uint32_t sections = pe + 24 + get(pe + 20, 2);
    for (std::uint32_t i = 0; i < get(pe + 6, 2); ++i) {
        std::size_t header = sections + 40 * i;
        if (std::memcmp(&bytes.at(header), ".noread", 7) != 0) continue;
        std::uint32_t characteristics = get(header + 36, 4) & ~0xC0000000u;  // neither read nor write
        std::memcpy(&bytes.at(header + 36), &characteristics, 4);
        std::filesystem::path patched = folder / "host-unreadable-records.gau";
        std::ofstream(patched, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return patched.string();
    }
    ADD_FAILURE() << module << " has no .noread section";
    return module;
}

// Processes whose command line names `text`.
int processes_naming(const std::string& text) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        try {
            if (file_text(entry.path() / "cmdline").find(text) != std::string::npos) ++count;
        } catch (const std::exception&) {
            // gone while it was being read
        }
    }
    return count;
}

class Containment : public testing::TestWithParam<ContainedCase> {};

TEST_P(Containment, EndsBoundedAsOneLineLeavingNothingBehind) {
    const ContainedCase& row = GetParam();
    std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / ("contained-" + row.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string module = std::string(WIN32_DIR) + "/test-modules/" + row.module + ".gau";
    std::filesystem::path patched_folder = folder.string() + "-module";
    std::filesystem::create_directories(patched_folder);
    if (row.take_away_read_access) module = without_read_access(module, patched_folder);
    std::filesystem::remove(CREATED_FILE);

    // Run where a core file would land, with core files allowed.
    std::vector<std::string> command = {"/bin/sh", "-c", "ulimit -c unlimited; cd \"$1\" && shift && exec \"$@\"",
                                        "sh", folder.string(), GAUGEHOST, "probe", module};
    command.insert(command.end(), row.steps.begin(), row.steps.end());
    auto start = std::chrono::steady_clock::now();
    CommandResult result = run_command(command);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Each ends in about a second and a half on a quiet machine (the
    // deadline is 1 s); the bound leaves room for a loaded one. Without the
    // deadline the loops would never end.
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("gaugehost probe: " + module + ": ")) << result.err;
    EXPECT_NE(result.err.find(row.fault), std::string::npos) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a core file or other leftover in " << folder;
    EXPECT_EQ(processes_naming(module), 0) << "a process still runs " << module;
    EXPECT_FALSE(std::filesystem::exists(CREATED_FILE));
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(patched_folder);
}

INSTANTIATE_TEST_SUITE_P(Modules, Containment, testing::ValuesIn(contained_cases), table::RowName());

TEST(I386Handoff, MissingQemuNamesItsPackage) {
    CommandResult result = run_command({GAUGEHOST, "probe", shipped_module("monoread")}, {"PATH=/nonexistent"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "gaugehost probe: a .gau runs in the 32-bit host under qemu-i386, which is not installed "
              "(Debian package qemu-user)\n");
}

}  // namespace
