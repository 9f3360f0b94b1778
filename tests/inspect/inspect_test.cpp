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
#include <vector>

#include "support/probe.h"

namespace {

using nlohmann::json;

const std::vector<std::string> deliverables = {"monoread",      "upper-eicas", "lower-eicas",   "goaround-button",
                                               "fuel-synoptic", "fuel-strip",  "trim-quadrant", "egt-dial"};

CommandResult inspect(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAUGEHOST, "inspect"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv);
}

// The records and bitmaps, without the container's own facts (format,
// imports), which differ between a PE file and a loaded ELF module.
json records_of(const CommandResult& result) {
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
    CommandResult twin = inspect({"--pe32+", win64_gau(GetParam())});
    ASSERT_EQ(native.exit_code, 0) << native.err;
    ASSERT_EQ(twin.exit_code, 0) << twin.err;
    EXPECT_EQ(records_of(twin), records_of(native));
    EXPECT_EQ(json::parse(twin.out).at("module").at("format"), "PE32+");
}

INSTANTIATE_TEST_SUITE_P(Gauges, EveryDeliverable, testing::ValuesIn(deliverables),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(Inspect, EgtDialNeedleTableAsDeclared) {
    CommandResult result = inspect({win32_gau("egt-dial")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    json parsed = json::parse(result.out);
    const json& needle = parsed.at("elements").at(2);
    EXPECT_EQ(needle.at("kind"), "needle");
    EXPECT_EQ(needle.at("position"), json::array({151, 151}));
    EXPECT_EQ(needle.at("image_origin"), json::array({6, 8}));
    EXPECT_EQ(needle.at("needle_tip"), json::array({111, 9}));
    EXPECT_EQ(needle.at("max_degrees_per_tick"), 6);
    EXPECT_EQ(needle.at("nonlinearity_count"), 7);
    const json rows = json::parse(R"([
        {"point": [36, 115], "value": 0.0},
        {"point": [83, 56], "value": 3810.0},
        {"point": [150, 34], "value": 7620.0},
        {"point": [225, 59], "value": 11430.0},
        {"point": [263, 118], "value": 15240.0},
        {"point": [263, 188], "value": 19050.0},
        {"point": [246, 222], "value": 20955.0}])");
    EXPECT_EQ(needle.at("nonlinearity"), rows);
    // One table row per line, as a reader looks for them.
    EXPECT_NE(result.out.find("\n      {\"point\": [36, 115], \"value\": 0.0},\n"), std::string::npos) << result.out;
}

// A gauge DLL built byte by byte: headers, one writable section holding the
// export directory and the records of a one-element gauge (32-bit layout),
// and its mouse list. Tests change single fields to make each fault.
class CraftedModule {
public:
    static constexpr std::uint32_t IMAGE_BASE = 0x10000000;
    static constexpr std::uint32_t SECTION_RVA = 0x1000;
    static constexpr std::uint32_t SECTION_FILE = 0x200;
    static constexpr std::uint32_t SECTION_SIZE = 0x400;
    static constexpr std::uint32_t OPTIONAL_HEADER = 0x58;
    // Records, by RVA.
    static constexpr std::uint32_t EXPORTS = 0x1000;
    static constexpr std::uint32_t LINKAGE = 0x1100;
    static constexpr std::uint32_t IMPORT_TABLE = 0x1140;
    static constexpr std::uint32_t GAUGE = 0x1180;
    static constexpr std::uint32_t NAME = 0x1240;
    static constexpr std::uint32_t ROOT_VARIABLE = 0x1250;
    static constexpr std::uint32_t ROOT = 0x1260;
    static constexpr std::uint32_t SPARE = 0x12C0;
    static constexpr std::uint32_t MOUSE = 0x1300;

    explicit CraftedModule(bool pe32_plus = false) : bytes_(SECTION_FILE + SECTION_SIZE, 0) {
        bytes_[0] = 'M';
        bytes_[1] = 'Z';
        put32(0x3C, 0x40);
        put32(0x40, 0x00004550);  // "PE\0\0"
        std::uint32_t optional_size = pe32_plus ? 240 : 224;
        put16(0x44, pe32_plus ? 0x8664 : 0x014C);
        put16(0x46, 1);  // one section
        put16(0x54, static_cast<std::uint16_t>(optional_size));
        put16(0x56, 0x2102);  // DLL, executable, 32-bit words
        std::uint32_t o = OPTIONAL_HEADER;
        put16(o, pe32_plus ? 0x020B : 0x010B);
        if (pe32_plus) {
            put32(o + 24, IMAGE_BASE);
        } else {
            put32(o + 28, IMAGE_BASE);
        }
        put32(o + 32, 0x1000);
        put32(o + 36, 0x200);
        put32(o + 56, 0x2000);  // size of image
        put32(o + 60, 0x200);   // size of headers
        std::uint32_t directories = o + (pe32_plus ? 112 : 96);
        put32(directories - 4, 16);
        put32(directories, EXPORTS);  // export directory
        put32(directories + 4, 0x60);
        std::uint32_t section = o + optional_size;
        std::memcpy(&bytes_[section], ".data", 5);
        put32(section + 8, SECTION_SIZE);
        put32(section + 12, SECTION_RVA);
        put32(section + 16, SECTION_SIZE);
        put32(section + 20, SECTION_FILE);
        put32(section + 36, 0xC0000040);  // initialised data, read, write

        // Exports, names in order: ImportTable, Linkage.
        put_rva(EXPORTS + 20, 2);
        put_rva(EXPORTS + 24, 2);
        put_rva(EXPORTS + 28, 0x1028);
        put_rva(EXPORTS + 32, 0x1030);
        put_rva(EXPORTS + 36, 0x1038);
        put_rva(0x1028, IMPORT_TABLE);
        put_rva(0x102C, LINKAGE);
        put_rva(0x1030, 0x1040);
        put_rva(0x1034, 0x1050);
        put_rva(0x1038, 0x00010000);  // ordinals 0 and 1
        put_text(0x1040, "ImportTable");
        put_text(0x1050, "Linkage");

        put_rva(LINKAGE, 0x13);
        put_rva(LINKAGE + 24, va(GAUGE));
        put_rva(IMPORT_TABLE, 0x0F);
        put_rva(GAUGE, 610);
        put_rva(GAUGE + 4, va(NAME));
        put_rva(GAUGE + 8, va(ROOT_VARIABLE));
        put_rva(GAUGE + 44, 10);
        put_text(NAME, "crafted");
        put_rva(ROOT_VARIABLE, va(ROOT));
        put_rva(ROOT, 0);                // static image
        put_rva(ROOT + 4, 4096);         // bitmap
        put_rva(ROOT + 32, va(GAUGE));   // gauge
        put_rva(ROOT + 48, 1);           // image flags
        for (std::uint32_t i = 0; i < 3; ++i) {
            std::uint32_t record = MOUSE + 44 * i;
            put_rva(record, i == 0 ? 1 : i == 1 ? 3 : 0);  // parent, end of parent, end of list
            put_rva(record + 20, 0xFFFFFFFF);              // no cursor
        }
    }

    static std::uint32_t va(std::uint32_t rva) { return IMAGE_BASE + rva; }

    void put(std::uint32_t offset, const void* data, std::size_t size) {
        if (offset + size > bytes_.size()) throw std::out_of_range("crafted write past the file");
        std::memcpy(bytes_.data() + offset, data, size);
    }
    void put16(std::uint32_t offset, std::uint16_t value) { put(offset, &value, 2); }
    void put32(std::uint32_t offset, std::uint32_t value) { put(offset, &value, 4); }
    void put_rva(std::uint32_t rva, std::uint32_t value) { put32(rva - SECTION_RVA + SECTION_FILE, value); }
    void put_text(std::uint32_t rva, const char* text) {
        put(rva - SECTION_RVA + SECTION_FILE, text, std::strlen(text));
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    std::string write(const std::string& name) const {
        std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / "inspect_crafted";
        std::filesystem::create_directories(directory);
        std::filesystem::path path = directory / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                    static_cast<std::streamsize>(bytes_.size()));
        return path.string();
    }

private:
    std::vector<std::uint8_t> bytes_;
};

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
    std::function<void(CraftedModule&)> damage;
    std::vector<std::string> options;
    std::string message;  // part of the one line printed
    bool pe32_plus = false;
};

TEST(Inspect, BadFilesGiveOneLineAndExit2) {
    using M = CraftedModule;
    const std::vector<BadFile> cases = {
        {"cut in the DOS header", [](M& m) { m.bytes().resize(0x20); }, {}, "truncated"},
        {"cut before the PE signature", [](M& m) { m.bytes().resize(0x42); }, {}, "truncated"},
        {"cut in the section table", [](M& m) { m.bytes().resize(0x150); }, {}, "truncated"},
        {"cut in the section data", [](M& m) { m.bytes().resize(0x300); }, {}, "truncated"},
        {"text, not PE", [](M& m) { m.bytes().assign({'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}); }, {},
         "not a PE file"},
        {"one byte", [](M& m) { m.bytes().resize(1); }, {}, "not a PE file"},
        {"no PE signature", [](M& m) { m.put32(0x3C, 0x100); }, {}, "no PE signature"},
        {"signature offset past the end", [](M& m) { m.put32(0x3C, 0xFFFFFFF0); }, {}, "truncated"},
        {"PE32+ where PE32 expected", [](M&) {}, {}, "PE32+ file where a PE32 module was expected", true},
        {"PE32 where PE32+ expected", [](M&) {}, {"--pe32+"}, "PE32 file where a PE32+ module was expected"},
        {"PE32 header on an x86-64 machine", [](M& m) { m.put16(0x44, 0x8664); }, {}, "not i386"},
        {"not a DLL", [](M& m) { m.put16(0x56, 0x0102); }, {}, "not a DLL"},
        {"no export directory", [](M& m) { m.put32(M::OPTIONAL_HEADER + 96, 0); }, {}, "exports no 'Linkage'"},
        {"Linkage not exported", [](M& m) { m.put_text(0x1050, "Linkagx"); }, {}, "exports no 'Linkage'"},
        {"export names outside the image", [](M& m) { m.put_rva(M::EXPORTS + 32, 0x9000); }, {},
         "outside every section"},
        {"export count without end", [](M& m) { m.put_rva(M::EXPORTS + 24, 0x7FFFFFFF); }, {}, "exports"},
        {"section beyond the image", [](M& m) { m.put32(M::OPTIONAL_HEADER + 56, 0x1200); }, {},
         "past the image size"},
        {"gauge header outside the image",
         [](M& m) { m.put_rva(M::LINKAGE + 24, M::va(0x00F00000)); }, {}, "outside"},
        {"gauge header below the image base", [](M& m) { m.put_rva(M::LINKAGE + 24, 0x1000); }, {},
         "outside the image"},
        {"name outside the image", [](M& m) { m.put_rva(M::GAUGE + 4, M::va(0x5000)); }, {}, "outside"},
        {"name without its end", [](M& m) { m.put_rva(M::GAUGE + 4, M::va(0x13FC)); m.put_text(0x13FC, "abcd"); },
         {}, "outside every section"},
        {"root element across the section end", [](M& m) { m.put_rva(M::ROOT_VARIABLE, M::va(0x13D6)); }, {},
         "runs past the end"},
        {"element of unknown kind", [](M& m) { m.put_rva(M::ROOT, 9); }, {}, "kind 9"},
        {"children outside the image", [](M& m) { m.put_rva(M::ROOT + 40, M::va(0x7000)); }, {}, "outside"},
        {"element its own child",
         [](M& m) {
             m.put_rva(M::ROOT + 40, M::va(M::SPARE));
             m.put_rva(M::SPARE, M::va(M::ROOT));
         },
         {}, "reached twice"},
        {"failure list outside the image", [](M& m) { m.put_rva(M::ROOT + 44, M::va(0x1FFFC)); }, {}, "outside"},
        {"no mouse list", [](M& m) { m.put_rva(M::MOUSE, 5); }, {}, "no mouse list"},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        CraftedModule module(bad.pe32_plus);
        bad.damage(module);
        std::string path = module.write("bad.gau");
        std::vector<std::string> arguments = bad.options;
        arguments.push_back(path);
        CommandResult result = inspect(arguments);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    }
}

TEST(Inspect, BadLoadedModulesGiveOneLineAndExit2) {
    std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / "inspect_crafted";
    std::filesystem::create_directories(directory);
    std::filesystem::path text_file = directory / "not-a-module.so";
    std::ofstream(text_file) << "not a module\n";
    // A real shared object that is no gauge module.
    std::filesystem::path library = std::filesystem::path(GAUGEHOST).parent_path().parent_path() / "native" /
                                    "monoread.so";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{text_file.string()}, "not a PE file"},
        {{(directory / "missing.gau").string()}, "no such file"},
        {{"no-such-deliverable"}, "no such file"},
        {{"--pe32", library.string()}, "an ELF module, not a PE file"},
        {{"--bogus", library.string()}, "unexpected argument"},
        {{}, "no FILE given"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(testing::PrintToString(bad.arguments));
        CommandResult result = inspect(bad.arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        // One line of fault; the usage text may precede it.
        EXPECT_EQ(result.err.rfind("gaugehost inspect: "), result.err.find("gaugehost inspect: ")) << result.err;
    }
    // A shared object without the records: the loader refuses it.
    CommandResult no_records = inspect({"/lib/x86_64-linux-gnu/libm.so.6"});
    EXPECT_EQ(no_records.exit_code, 2);
    EXPECT_EQ(std::count(no_records.err.begin(), no_records.err.end(), '\n'), 1) << no_records.err;
    EXPECT_NE(no_records.err.find("Linkage"), std::string::npos) << no_records.err;
}

}  // namespace
