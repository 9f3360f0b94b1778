// The eight .gau files as a user installs them, read by `gaugehost inspect`:
// a PE32 DLL exporting exactly Linkage and ImportTable, importing only from
// KERNEL32, USER32 and msvcrt, every reference fixed up on rebasing, the
// gauge's bitmaps at their sizes, and little besides the bitmaps; and, run,
// the hidden bit as the simulator reads it in their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/probe.h"
#include "support/table.h"

namespace {

using nlohmann::json;

struct ExpectedBitmap {
    std::uint32_t id;
    int width;
    int height;
    int palette_length = 0;  // 0: any 8-bit palette
};

// Each gauge's bitmaps, as its description lists them.
const std::map<std::string, std::vector<ExpectedBitmap>> gauge_bitmaps = {
    {"monoread", {{4096, 152, 59}}},
    {"upper-eicas",
     {{0x1000, 290, 370},
      {0x1100, 242, 229},
      {0x2000, 15, 126},
      {0x2003, 15, 64},
      {0x2100, 15, 126},
      {0x2103, 15, 64},
      {0x2200, 138, 6},
      {0x2700, 52, 34},
      {0x2703, 52, 34},
      {0x2800, 8, 140},
      {0x2803, 8, 70},
      {0x2900, 11, 11},
      {0x2903, 11, 11}}},
    {"lower-eicas", {{4096, 290, 370}, {4352, 242, 229}, {8192, 15, 126}, {8195, 15, 64}}},
    {"goaround-button", {{167, 26, 26}, {168, 22, 15}}},
    {"fuel-synoptic", {{4096, 290, 370}, {4352, 242, 229}}},
    {"fuel-strip",
     {{4096, 93, 140},
      {8192, 7, 152},
      {8195, 7, 76},
      {12288, 7, 152},
      {12291, 7, 76},
      {16384, 7, 152},
      {16387, 7, 76},
      {20480, 7, 152},
      {20483, 7, 76},
      {24576, 7, 152},
      {24579, 7, 76},
      {28672, 11, 20}}},
    {"trim-quadrant",
     {{4096, 288, 82},
      {4608, 169, 103},
      {5632, 37, 38},
      {5888, 26, 42},
      {6144, 29, 18},
      {6400, 13, 5, 3},
      {6403, 13, 5, 3}}},
    {"egt-dial", {{4096, 302, 302}, {4352, 112, 17}}},
};

// Each gauge's mouse list: its number of records and the key event of each
// child in order (0 where the child runs a callback instead).
struct ExpectedMouseList {
    std::size_t records;
    std::vector<std::uint32_t> child_events;
};
const std::map<std::string, ExpectedMouseList> gauge_mouse_lists = {
    {"monoread", {3, {}}},
    {"upper-eicas", {7, {0, 0, 0, 0}}},
    {"lower-eicas", {3, {}}},
    {"goaround-button", {4, {65861}}},
    {"fuel-synoptic", {3, {}}},
    {"fuel-strip", {12, {65955, 65959, 65957, 65961, 65958, 65960, 65956}}},
    {"trim-quadrant", {9, {0, 0, 0, 0, 0, 0}}},
    {"egt-dial", {3, {}}},
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

class ShippedGauge : public testing::TestWithParam<std::string> {
protected:
    // `gaugehost inspect` of the win32 build's file, as make copies it to dist/.
    json inspect_shipped() {
        std::string file = std::string(WIN32_DIR) + "/native/" + GetParam() + ".gau";
        CommandResult result = run_command({GAUGEHOST, "inspect", file});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        if (result.exit_code != 0) return json::object();
        return json::parse(result.out);
    }
};

TEST_P(ShippedGauge, IsAPe32DllWithOnlyTheFrameExportsAndSystemImports) {
    json shipped = inspect_shipped();
    ASSERT_FALSE(shipped.empty());
    const json& module = shipped.at("module");
    EXPECT_EQ(module.at("format"), "PE32");
    EXPECT_EQ(module.at("machine"), "i386");
    EXPECT_EQ(module.at("exports"), json::array({"ImportTable", "Linkage"}));
    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
    for (const auto& [dll, functions] : module.at("imports").items())
        EXPECT_TRUE(allowed.contains(lower(dll))) << dll << " imports " << functions;
    EXPECT_TRUE(module.at("imports").contains("USER32.dll")) << module.at("imports");
    // A reference the loader would not fix up breaks when Windows maps the
    // DLL anywhere but its preferred base.
    EXPECT_EQ(module.at("unrelocated_references"), json::array());
}

TEST_P(ShippedGauge, CarriesItsBitmapsAtTheirSizes) {
    json shipped = inspect_shipped();
    ASSERT_FALSE(shipped.empty());
    std::map<std::uint32_t, json> present;
    for (const json& bitmap : shipped.at("bitmaps")) present[bitmap.at("id").get<std::uint32_t>()] = bitmap;

    std::set<std::uint32_t> expected_ids;
    for (const ExpectedBitmap& expected : gauge_bitmaps.at(GetParam())) {
        SCOPED_TRACE("bitmap " + std::to_string(expected.id));
        expected_ids.insert(expected.id);
        ASSERT_TRUE(present.contains(expected.id));
        const json& bitmap = present[expected.id];
        EXPECT_EQ(bitmap.at("width"), expected.width);
        EXPECT_EQ(bitmap.at("height"), expected.height);
        EXPECT_EQ(bitmap.at("bit_depth"), 8);
        int palette = bitmap.at("palette_length").get<int>();
        if (expected.palette_length != 0)
            EXPECT_EQ(palette, expected.palette_length);
        else
            EXPECT_TRUE(palette >= 1 && palette <= 256) << palette;
    }
    std::set<std::uint32_t> present_ids;
    for (const auto& [id, bitmap] : present) present_ids.insert(id);
    EXPECT_EQ(present_ids, expected_ids) << "the module carries other bitmaps than the gauge's";

    // What the elements name, and the second bitmap of every two-state icon
    // and moving image.
    for (const json& element : shipped.at("elements")) {
        int id = element.at("bitmap").get<int>();
        if (id == -1) continue;
        EXPECT_TRUE(present.contains(static_cast<std::uint32_t>(id))) << element;
        bool has_partner = element.at("kind") == "moving" ||
                           (element.at("kind") == "icon" && element.at("state_count").get<int>() >= 2);
        if (has_partner) EXPECT_TRUE(present.contains(static_cast<std::uint32_t>(id + 3))) << element;
    }
}

// The mouse list is found in the module's data, not through the records:
// it must be the gauge's own.
TEST_P(ShippedGauge, CarriesItsMouseList) {
    json shipped = inspect_shipped();
    ASSERT_FALSE(shipped.empty());
    const ExpectedMouseList& expected = gauge_mouse_lists.at(GetParam());
    const json& list = shipped.at("mouse");
    EXPECT_EQ(list.size(), expected.records) << list;
    std::vector<std::uint32_t> child_events;
    for (const json& record : list)
        if (record.at("type") == "child") {
            child_events.push_back(record.at("event_id").get<std::uint32_t>());
            // A child acts by its event or by its callback.
            EXPECT_NE(record.at("event_id") != 0, record.at("function").get<bool>()) << record;
        }
    EXPECT_EQ(child_events, expected.child_events);
}

TEST_P(ShippedGauge, IsLittleMoreThanItsBitmaps) {
    json shipped = inspect_shipped();
    ASSERT_FALSE(shipped.empty());
    std::int64_t bitmap_bytes = 0;
    for (const json& bitmap : shipped.at("bitmaps")) bitmap_bytes += bitmap.at("bytes").get<std::int64_t>();
    std::int64_t file_size = shipped.at("module").at("file_size").get<std::int64_t>();
    EXPECT_LE(file_size, bitmap_bytes + 16 * 1024) << "bitmaps " << bitmap_bytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Gauges, ShippedGauge, testing::ValuesIn(DELIVERABLES), DeliverableName());

// The simulator leaves out an element whose image_flags carry 0x40000000, the
// one bit the gauges change at run time. The shipped file itself runs here
// (the 32-bit host under qemu-i386), and the flags are read from its records
// as the simulator would read them: the number is written out, so that a
// wrong value of the bit in the gauges' own code fails here.
struct HiddenBitCase : table::NamedRow {
    const char* deliverable;
    std::vector<std::string> steps;
    std::vector<std::pair<int, std::uint32_t>> image_flags;  // by element
};

class ShippedHiddenBit : public testing::TestWithParam<HiddenBitCase> {};

TEST_P(ShippedHiddenBit, IsSetInTheRecordsAs0x40000000) {
    const HiddenBitCase& row = GetParam();
    json probed = probe(shipped_module(row.deliverable), row.steps);
    for (auto [index, flags] : row.image_flags) {
        const json& record = element(probed, index);
        EXPECT_EQ(record.at("image_flags").get<std::uint32_t>(), flags) << "element " << index;
        EXPECT_EQ(record.at("hidden").get<bool>(), (flags & 0x40000000) != 0) << "element " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gauges, ShippedHiddenBit,
    testing::Values(
        // The go-around lamp (element 1, declared 0x7) follows variable 124.
        HiddenBitCase{"go_around_lamp_off", "goaround-button", {"--set", "124=0", "--update", "1"}, {{1, 0x40000007}}},
        HiddenBitCase{"go_around_lamp_on", "goaround-button", {"--set", "124=1", "--update", "1"}, {{1, 0x7}}},
        // Engine 1's red and white N1 bars (elements 6 and 10, declared 0x6)
        // against the reference 107 of 15 degrees: 50 % shows the white bar,
        // then about 110 % the red one.
        HiddenBitCase{"n1_bars_below_the_reference",
                      "upper-eicas",
                      {"--set", "341=15", "--set", "136=8192", "--update", "1"},
                      {{6, 0x40000006}, {10, 0x6}}},
        HiddenBitCase{"n1_bars_above_the_reference",
                      "upper-eicas",
                      {"--set", "341=15", "--set", "136=8192", "--update", "1", "--set", "136=18000", "--update", "1"},
                      {{6, 0x6}, {10, 0x40000006}}}),
    table::RowName());

}  // namespace
