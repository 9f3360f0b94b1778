// gaugehost inspect: the records of a .gau read as a file are those of the
// same gauge loaded natively, for the shipped 32-bit files and the 64-bit
// twins alike; bad files give one line and exit 2, never a read outside the
// file (the host under test is the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/crafted_module.h"
#include "support/probe.h"

namespace {

using nlohmann::json;

// Runs the built host as a child process with `inspect` in front of the given arguments, so every
// test here sees just what a user would: an exit code, standard output and standard error. Options
// have to come before the file in the list the caller passes.
CommandResult inspect(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAUGEHOST, "inspect"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv);
}

// The records and bitmaps, without the container's own facts (format,
// imports), which differ between a PE file and a loaded ELF module.
json records_of(const CommandResult& result) {
    // json::parse throws on text that is not JSON, and a refused file prints nothing to standard
    // output. Callers therefore assert exit code 0 first; ASSERT_EQ leaves the test before this
    // line can throw.
    json parsed = json::parse(result.out);
    parsed.erase("module");
    return parsed;
}

std::string win32_gau(const std::string& deliverable) {
    return std::string(WIN32_DIR) + "/native/" + deliverable + ".gau";
}

std::string win64_gau(const std::string& deliverable) {
    return std::string(WIN64_DIR) + "/native/" + deliverable + ".gau";
}

// The parameter is a deliverable's name, from which each test derives both the native module's
// path and the Windows file's path. The fixture holds no state, and each test starts its own host
// processes.
class EveryDeliverable : public testing::TestWithParam<std::string> {};

TEST_P(EveryDeliverable, ShippedFileReadsAsTheLoadedModule) {
    CommandResult native = inspect({module_path(GetParam())});
    CommandResult shipped = inspect({win32_gau(GetParam())});
    ASSERT_EQ(native.exit_code, 0) << native.err;
    ASSERT_EQ(shipped.exit_code, 0) << shipped.err;
    json expected = records_of(native);
    EXPECT_EQ(records_of(shipped), expected);
    EXPECT_EQ(json::parse(shipped.out).at("module").at("format"), "PE32");
    // Inspect shows the records as declared, before any install.
    for (const json& element : expected.at("elements"))
        if (element.at("kind") == "string") EXPECT_EQ(element.at("text"), false) << element;
}

TEST_P(EveryDeliverable, Win64TwinReadsAsTheLoadedModule) {
    CommandResult native = inspect({module_path(GetParam())});
    // The option is required: without it a 64-bit file is refused with "PE32+ file where a PE32
    // module was expected", as the bad-file table below checks.
    CommandResult twin = inspect({"--pe32+", win64_gau(GetParam())});
    ASSERT_EQ(native.exit_code, 0) << native.err;
    ASSERT_EQ(twin.exit_code, 0) << twin.err;
    EXPECT_EQ(records_of(twin), records_of(native));
    EXPECT_EQ(json::parse(twin.out).at("module").at("format"), "PE32+");
}

// Runs both comparisons above for each name in DELIVERABLES, so a gauge added to that list is
// covered without a new test here.
INSTANTIATE_TEST_SUITE_P(Gauges, EveryDeliverable, testing::ValuesIn(DELIVERABLES), DeliverableName());

TEST(Inspect, EgtDialNeedleTableAsDeclared) {
    CommandResult result = inspect({win32_gau("egt-dial")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    json parsed = json::parse(result.out);
    // Elements are looked up by their place in the printed list, so a change in the gauge's
    // element order moves the needle away from index 2. The kind check that follows reports this
    // first.
    const json& needle = parsed.at("elements").at(2);
    EXPECT_EQ(needle.at("kind"), "needle");
    EXPECT_EQ(needle.at("position"), json::array({151, 151}));
    EXPECT_EQ(needle.at("image_origin"), json::array({6, 8}));
    EXPECT_EQ(needle.at("needle_tip"), json::array({111, 9}));
    EXPECT_EQ(needle.at("max_degrees_per_tick"), 6);
    EXPECT_EQ(needle.at("nonlinearity_count"), 7);
    // The values rise by 3810 from 0.0 to 19050.0, then by half a step, 1905, to 20955.0. That
    // makes seven rows, the same number as nonlinearity_count.
    const json rows = json::parse(R"([
        {"point": [36, 115], "value": 0.0},
        {"point": [83, 56], "value": 3810.0},
        {"point": [150, 34], "value": 7620.0},
        {"point": [225, 59], "value": 11430.0},
        {"point": [263, 118], "value": 15240.0},
        {"point": [263, 188], "value": 19050.0},
        {"point": [246, 222], "value": 20955.0}])");
    // JSON comparison ignores spacing and takes 0 and 0.0 as equal, so it can't pin how a row is
    // printed. The text search after it does that.
    EXPECT_EQ(needle.at("nonlinearity"), rows);
    // One table row per line, as a reader looks for them.
    EXPECT_NE(result.out.find("\n      {\"point\": [36, 115], \"value\": 0.0},\n"), std::string::npos) << result.out;
}

// The undamaged module is the baseline for the bad-file table: since it reads with exit code 0, a
// refusal there comes from the one change or option of that case.
TEST(Inspect, CraftedModuleReads) {
    CraftedModule module;
    CommandResult result = inspect({module.write("good.gau")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    json parsed = json::parse(result.out);
    EXPECT_EQ(parsed.at("gauge").at("name"), "crafted");
    EXPECT_EQ(parsed.at("gauge").at("default_size"), 10);
    ASSERT_EQ(parsed.at("elements").size(), 1u);
    EXPECT_EQ(parsed.at("elements").at(0).at("bitmap"), 4096);
    EXPECT_EQ(parsed.at("mouse").size(), 3u);
    // The crafted file has no base relocations, so every stored reference
    // would break if the DLL were moved.
    EXPECT_FALSE(parsed.at("module").at("unrelocated_references").empty());
}

struct BadFile {
    std::string name;
    // Edits the module's bytes in place before they are written. It does nothing in the cases
    // where only the options or the file's width are wrong.
    std::function<void(CraftedModule&)> damage;
    std::vector<std::string> options;
    std::string message;  // part of the one line printed
    // Chooses the width of the module that is built, separately from the options, so a file and
    // the option it is read with can disagree. The default lets most cases leave it out.
    bool pe32_plus = false;
};

TEST(Inspect, BadFilesGiveOneLineAndExit2) {
    using M = CraftedModule;
    // References in the records are absolute addresses, hence M::va() around most offsets; the
    // bare 0x1000 falls below the image base for that reason. Offset 0x1400 is the end of the
    // section data. A name at 0x13FC fills the last four bytes with "abcd", so its terminator
    // would be sought at 0x1400, outside every section. A root element at 0x13D6 has only 42 bytes
    // left, fewer than the record needs.
    const std::vector<BadFile> cases = {
        {"cut in the DOS header", [](M& m) { m.bytes().resize(0x20); }, {}, "truncated"},
        {"cut before the PE signature", [](M& m) { m.bytes().resize(0x42); }, {}, "truncated"},
        {"cut in the section table", [](M& m) { m.bytes().resize(0x150); }, {}, "truncated"},
        {"cut in the section data", [](M& m) { m.bytes().resize(0x300); }, {}, "truncated"},
        {"text, not PE", [](M& m) { m.bytes().assign({'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}); }, {},
         "not a PE file"},
        {"one byte", [](M& m) { m.bytes().resize(1); }, {}, "not a PE file"},
        {"no PE signature", [](M& m) { m.put_field(0, FIELD(pe::DosHeader, pe_offset), 0x100); }, {}, "no PE signature"},
        {"signature offset past the end", [](M& m) { m.put_field(0, FIELD(pe::DosHeader, pe_offset), 0xFFFFFFF0); },
         {}, "truncated"},
        {"PE32+ where PE32 expected", [](M&) {}, {}, "PE32+ file where a PE32 module was expected", true},
        {"PE32 where PE32+ expected", [](M&) {}, {"--pe32+"}, "PE32 file where a PE32+ module was expected"},
        {"PE32 header on an x86-64 machine",
         [](M& m) { m.put_field(M::COFF_HEADER, FIELD(pe::CoffHeader, machine), pe::MACHINE_AMD64); }, {},
         "not i386"},
        {"not a DLL", [](M& m) { m.put_field(M::COFF_HEADER, FIELD(pe::CoffHeader, characteristics), 0x0102); }, {},
         "not a DLL"},
        {"no export directory", [](M& m) { m.set_directory(pe::EXPORTS, 0, 0); }, {}, "exports no 'Linkage'"},
        {"Linkage not exported", [](M& m) { m.put_text(0x1050, "Linkagx"); }, {}, "exports no 'Linkage'"},
        {"export names outside the image",
         [](M& m) { m.put_rva_field(M::EXPORT_DIRECTORY, FIELD(pe::ExportDirectory, name_table), 0x9000); }, {},
         "outside every section"},
        {"export count without end",
         [](M& m) { m.put_rva_field(M::EXPORT_DIRECTORY, FIELD(pe::ExportDirectory, name_count), 0x7FFFFFFF); }, {},
         "exports"},
        {"section beyond the image",
         [](M& m) { m.put_field(M::OPTIONAL_HEADER, FIELD(pe::OptionalHeader32, windows.image_size), 0x1200); }, {},
         "past the image size"},
        {"gauge header outside the image",
         [](M& m) { m.put_rva(M::LINKAGE + layout_32.linkage.gauges, M::va(0x00F00000)); }, {}, "outside"},
        {"gauge header below the image base", [](M& m) { m.put_rva(M::LINKAGE + layout_32.linkage.gauges, 0x1000); }, {},
         "outside the image"},
        {"name outside the image", [](M& m) { m.put_rva(M::GAUGE + layout_32.gauge.name, M::va(0x5000)); }, {}, "outside"},
        {"name without its end", [](M& m) { m.put_rva(M::GAUGE + layout_32.gauge.name, M::va(0x13FC)); m.put_text(0x13FC, "abcd"); },
         {}, "outside every section"},
        {"root element across the section end", [](M& m) { m.put_rva(M::ROOT_VARIABLE, M::va(0x13D6)); }, {},
         "runs past the end"},
        {"element of unknown kind", [](M& m) { m.put_rva(M::ROOT, 9); }, {}, "kind 9"},
        {"children outside the image", [](M& m) { m.put_rva(M::ROOT + layout_32.element.children, M::va(0x7000)); }, {}, "outside"},
        {"element its own child",
         [](M& m) {
             // Makes a loop: the root's child list is placed at SPARE, and its first entry points
             // back to the root. The reader has to notice the second visit, or its walk down the
             // tree would not end.
             m.put_rva(M::ROOT + layout_32.element.children, M::va(M::SPARE));
             m.put_rva(M::SPARE, M::va(M::ROOT));
         },
         {}, "reached twice"},
        {"failure list outside the image", [](M& m) { m.put_rva(M::ROOT + layout_32.element.failures, M::va(0x1FFFC)); }, {}, "outside"},
        {"no mouse list", [](M& m) { m.put_rva(M::MOUSE, 5); }, {}, "no mouse list"},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        // A new module for each case, so damage from one never carries over into the next.
        CraftedModule module(bad.pe32_plus);
        bad.damage(module);
        std::string path = module.write("bad.gau");
        std::vector<std::string> arguments = bad.options;
        arguments.push_back(path);
        CommandResult result = inspect(arguments);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        // Nothing may reach standard output, not even the records read before the fault was found.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        // The line must also name the file, so that a user who inspects several can tell which one
        // failed.
        EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    }
}

TEST(Inspect, BadLoadedModulesGiveOneLineAndExit2) {
    std::filesystem::path directory = CraftedModule::crafted_directory();
    // No CraftedModule is written in this test, so the directory may not exist yet. The call
    // succeeds when it already does.
    std::filesystem::create_directories(directory);
    std::filesystem::path text_file = directory / "not-a-module.so";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // host is started.
    std::ofstream(text_file) << "not a module\n";
    // A real shared object that is no gauge module.
    std::filesystem::path library = std::filesystem::path(GAUGEHOST).parent_path().parent_path() / "native" /
                                    "monoread.so";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A plain text file falls through to the PE reader's message, while `--pe32` on a real shared
    // object is told that the file is ELF. The last case passes an empty argument list.
    const std::vector<Case> cases = {
        {{text_file.string()}, "not a PE file"},
        {{(directory / "missing.gau").string()}, "no such file"},
        {{"no-such-deliverable"}, "no such file"},
        {{"--pe32", library.string()}, "an ELF module, not a PE file"},
        {{"--bogus", library.string()}, "argument '--bogus': unknown option"},
        {{}, "missing FILE"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(testing::PrintToString(bad.arguments));
        CommandResult result = inspect(bad.arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        // Newlines are not counted here as they are in the test above, because usage text may add
        // lines of its own.
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        // One line of fault; the usage text may precede it.
        EXPECT_EQ(result.err.rfind("gaugehost inspect: "), result.err.find("gaugehost inspect: ")) << result.err;
    }
    // A shared object without the records: the loader refuses it.
    CommandResult no_records = inspect({"/lib/x86_64-linux-gnu/libm.so.6"});
    // The path is that of the C maths library on Debian-style x86-64 systems. It is a valid shared
    // object, so the refusal comes from the absent `Linkage` symbol, which the message must name.
    EXPECT_EQ(no_records.exit_code, 2);
    EXPECT_EQ(std::count(no_records.err.begin(), no_records.err.end(), '\n'), 1) << no_records.err;
    EXPECT_NE(no_records.err.find("Linkage"), std::string::npos) << no_records.err;
}

}  // namespace
