// Files made to cost far more than their size, or to break the one line of
// an error: each is refused with one line and exit 2, and the refusal itself
// stays cheap (CPU time and peak memory of the sanitizer build are measured
// by the kernel, with a CPU limit so that a regression fails instead of
// hanging). Modules whose exports are not the records they name are refused
// by the loader in the same way, for probe and inspect alike.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/crafted_module.h"
#include "support/file_bytes.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

using M = CraftedModule;

struct LimitedRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    double cpu_seconds = 0;
    long peak_kib = 0;
};

// Runs gaugehost with a CPU limit of 10 s and reports what the kernel saw.
LimitedRun run_gaugehost(const std::vector<std::string>& arguments) {
    std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / "hostile_files";
    std::filesystem::create_directories(directory);
    std::filesystem::path out = directory / ("out." + std::to_string(getpid()));
    std::filesystem::path err = directory / ("err." + std::to_string(getpid()));
    std::vector<std::string> argv = {GAUGEHOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        rlimit cpu{10, 10};
        setrlimit(RLIMIT_CPU, &cpu);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    LimitedRun run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kib = usage.ru_maxrss;
    run.out = file_text(out);
    run.err = file_text(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

void expect_one_line_refusal(const LimitedRun& run, const std::string& message) {
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_LT(run.cpu_seconds, 1.0);
    EXPECT_LT(run.peak_kib, 256 * 1024);
}

// Room in the crafted module's section for the tables a case adds.
constexpr std::uint32_t BIG_SECTION = 0x3000;
constexpr std::uint32_t TABLES = 0x1400;  // RVA of the first free byte

// A resource tree at TABLES: a type directory of `types` entries (RT_BITMAP,
// all leading to one id directory), an id directory of `ids` entries (ids 1,
// 2, ..., all leading to one language directory), whose one entry gives
// `size` bytes at `data_rva`. Up to 64 entries of each are stored; the
// counts may claim more.
void add_bitmap_resources(M& m, std::uint16_t types, std::uint16_t ids, std::uint32_t data_rva, std::uint32_t size) {
    using namespace pe;
    const std::uint32_t root = TABLES, id_directory = TABLES + 0x400, language = TABLES + 0x800,
                        data = TABLES + 0x840;
    m.set_directory(RESOURCES, root, 0x900);
    auto directory = [&](std::uint32_t at, std::uint16_t count, std::uint32_t first_id, std::uint32_t id_step,
                         std::uint32_t target) {
        m.put_rva_field(at, FIELD(ResourceDirectory, id_entry_count), count);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 64); ++i) {
            std::uint32_t entry = at + sizeof(ResourceDirectory) + i * sizeof(ResourceEntry);
            m.put_rva_field(entry, FIELD(ResourceEntry, name_or_id), first_id + i * id_step);
            m.put_rva_field(entry, FIELD(ResourceEntry, offset), target);
        }
    };
    directory(root, types, RESOURCE_BITMAP, 0, RESOURCE_SUBDIRECTORY | (id_directory - root));
    directory(id_directory, ids, 1, 1, RESOURCE_SUBDIRECTORY | (language - root));
    directory(language, 1, 0x409, 0, data - root);
    m.put_rva_field(data, FIELD(ResourceData, rva), data_rva);
    m.put_rva_field(data, FIELD(ResourceData, size), size);
}

// A section that declares `virtual_size` bytes of which the file holds the
// crafted module's usual few hundred.
void declare_huge_section(M& m, std::uint32_t virtual_size) {
    using namespace pe;
    m.put_field(m.section_field(FIELD(SectionHeader, virtual_size)), FieldAt<std::uint32_t>{0}, virtual_size);
    m.put_field(M::OPTIONAL_HEADER, FIELD(OptionalHeader32, windows.image_size), M::SECTION_RVA + virtual_size);
}

struct HostileFile : table::NamedRow {
    std::function<void(M&)> craft;
    const char* message;  // part of the one line
    std::uint32_t section_size = M::SECTION_SIZE;
};

class HostileFiles : public testing::TestWithParam<HostileFile> {};

TEST_P(HostileFiles, RefusedWithOneLineCheaply) {
    const HostileFile& hostile = GetParam();
    CraftedModule module(false, hostile.section_size);
    hostile.craft(module);
    std::string path = module.write(std::string("hostile-") + hostile.name + ".gau");
    LimitedRun run = run_gaugehost({"inspect", path});
    expect_one_line_refusal(run, hostile.message);
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    std::filesystem::remove(path);
}

const HostileFile hostile_files[] = {
    {"section_of_4_GiB", [](M& m) { declare_huge_section(m, 0xFFFFE000); },
     "more than the 256 MiB a module may map"},
    {"relocations_as_long_as_their_section",
     [](M& m) {
         declare_huge_section(m, 0x0F000000);
         m.set_directory(pe::RELOCATIONS, 0x2000, 0x0E000000);
     },
     "base relocation directory at RVA 0x2000 (234881024 bytes) reaches past the 0 bytes"},
    {"bitmap_larger_than_its_file",
     [](M& m) {
         declare_huge_section(m, 0x0F000000);
         add_bitmap_resources(m, 1, 1, 0x2000, 0x0EF00000);
     },
     "bitmap resource 1 at RVA 0x2000 (250609664 bytes) reaches past", BIG_SECTION},
    {"resources_sharing_one_range",
     [](M& m) { add_bitmap_resources(m, 1, 64, M::SECTION_RVA, 0x2000); },
     "the bitmap resources claim more than the file's", BIG_SECTION},
    {"millions_of_resource_entries", [](M& m) { add_bitmap_resources(m, 64, 4000, M::SECTION_RVA, 0x100); },
     "the resource directories list more entries than the file's", BIG_SECTION},
    {"thousands_of_imports",
     [](M& m) {
         using namespace pe;
         // 200 DLLs, each importing the same 64 functions, all named "f".
         const std::uint32_t descriptors = TABLES, lookup = TABLES + 0x1000, name = TABLES + 0x1200;
         m.set_directory(IMPORTS, descriptors, 201 * sizeof(ImportDescriptor));
         for (std::uint32_t i = 0; i < 200; ++i) {
             std::uint32_t at = descriptors + i * sizeof(ImportDescriptor);
             m.put_rva_field(at, FIELD(ImportDescriptor, lookup_table), lookup);
             m.put_rva_field(at, FIELD(ImportDescriptor, name), name + 2);
             m.put_rva_field(at, FIELD(ImportDescriptor, address_table), lookup);
         }
         for (std::uint32_t i = 0; i < 64; ++i) m.put_rva(lookup + 4 * i, name);
         m.put_text(name + 2, "f");
     },
     "the export and import names add up to more than the file's", BIG_SECTION},
    {"section_name_with_terminal_escape",
     [](M& m) {
         using namespace pe;
         std::memcpy(&m.bytes()[m.section_header() + offsetof(SectionHeader, name)], "\n\x1b[2J\r", 6);
         m.put_field(M::OPTIONAL_HEADER, FIELD(OptionalHeader32, windows.image_size), 0x1200);
     },
     "section \\x0a\\x1b[2J\\x0d at RVA 0x1000 reaches past the image size"},
    {"export_name_with_newline",
     [](M& m) {
         m.put_text(0x1050, "Link\nage");
         m.put_rva_field(M::EXPORT_DIRECTORY, FIELD(pe::ExportDirectory, address_count), 1u);
     },
     "export Link\\x0aage has ordinal index 1"},
};

INSTANTIATE_TEST_SUITE_P(Inspect, HostileFiles, testing::ValuesIn(hostile_files), table::RowName());

// A file of 6 GiB, sparse (it takes no disk space): refused by its size
// once its signatures are checked, without reading it whole.
TEST(HostileFiles, SparseHugeFileIsNotReadWhole) {
    CraftedModule module;
    std::string path = module.write("hostile-sparse.gau");
    std::filesystem::resize_file(path, 6ull << 30);
    LimitedRun run = run_gaugehost({"inspect", path});
    expect_one_line_refusal(run, "the file has 6442450944 bytes, more than the 64 MiB a module may have");
    std::filesystem::remove(path);

    // The same size without a signature: refused as no PE file.
    std::ofstream(path) << "plain text";
    std::filesystem::resize_file(path, 6ull << 30);
    expect_one_line_refusal(run_gaugehost({"inspect", path}), "not a PE file");
    std::filesystem::remove(path);
}

// Text from the file reaches the JSON escaped by JSON's rules, and reads back
// as it was.
TEST(HostileFiles, ControlBytesInTheGaugeNameAreEscapedInTheJson) {
    CraftedModule module;
    module.put_text(M::NAME, "a\nb\x1b[2J\"c");
    std::string path = module.write("hostile-name.gau");
    LimitedRun run = run_gaugehost({"inspect", path});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.out.find(R"("a\u000ab\u001b[2J\"c")"), std::string::npos) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out).at("gauge").at("name"), "a\nb\x1b[2J\"c");
    std::filesystem::remove(path);
}

struct BadExports {
    const char* module;
    const char* message;
};

void PrintTo(const BadExports& exports, std::ostream* out) { *out << exports.module; }

class ExportsThatAreNotRecords : public testing::TestWithParam<BadExports> {};

TEST_P(ExportsThatAreNotRecords, RefusedByProbeAndInspect) {
    std::string path = std::string(TEST_MODULE_DIR) + "/" + GetParam().module + ".so";
    for (const char* command : {"probe", "inspect"}) {
        SCOPED_TRACE(command);
        LimitedRun run = run_gaugehost({command, path});
        expect_one_line_refusal(run, GetParam().message);
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ExportsThatAreNotRecords,
    testing::Values(BadExports{"plain-integers", "'Linkage' is an object of 4 bytes, not a record of 48"},
                    BadExports{"gauge-outside",
                               "the gauge header that 'Linkage' lists at 0x41414140"},
                    BadExports{"root-outside",
                               "the gauge header's root variable at 0x1000 (8 bytes) does not lie within"}),
    [](const auto& info) { return deliverable_test_name(info.param.module); });

}  // namespace
