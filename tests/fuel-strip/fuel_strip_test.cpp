// The tank column gauge: each column passes its level through unless its own
// companion reads zero, the knob reads the selector as a 32-bit integer, and
// the seven selector boxes fire their events from inside the nested parent.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

using nlohmann::json;

constexpr int KNOB = 6;
constexpr double DRIVEN_BELOW = -100000.0;

struct Column {
    int element;
    int level;
    int companion;
};
constexpr std::array<Column, 5> columns = {{
    {1, 293, 294}, {2, 291, 292}, {3, 289, 290}, {4, 297, 298}, {5, 299, 300},
}};

void PrintTo(const Column& column, std::ostream* out) { *out << "element " << column.element; }

// A moving image's y value: its callback's result and what is left in its
// variable.
void expect_column(const json& state, const Column& column, double expected) {
    const json& element_json = element(state, column.element);
    EXPECT_EQ(probe_number(element_json.at("result_y")), expected) << "column " << column.element;
    EXPECT_EQ(probe_number(element_json.at("sources").at(1)), expected) << "column " << column.element;
}

// Each row is named by the companion's value as --set takes it.
struct CompanionCase : table::NamedRow {
    bool driven_below;
};

class FuelStripCompanion : public testing::TestWithParam<CompanionCase> {};

TEST_P(FuelStripCompanion, AtZeroDrivesTheColumnBelowItsRange) {
    const Column& column = columns[0];
    json state = probe("fuel-strip", {"--set", set_argument(column.level, "4194304"),
                                      "--set", set_argument(column.companion, GetParam().name), "--update", "1"});
    expect_column(state, column, GetParam().driven_below ? DRIVEN_BELOW : 4194304.0);
}

INSTANTIATE_TEST_SUITE_P(FuelStrip, FuelStripCompanion,
                         testing::Values(CompanionCase{"0", true}, CompanionCase{"-0", true},
                                         CompanionCase{"nan", true},  // unordered counts as zero
                                         CompanionCase{"1", false}, CompanionCase{"-1", false},
                                         CompanionCase{"1e-300", false},
                                         CompanionCase{"4.9406564584124654e-324", false},
                                         CompanionCase{"inf", false}, CompanionCase{"-inf", false}),
                         table::RowName());

// Levels outside the strip's range, and odd ones, pass through as delivered.
// Each row is named by the level as --set takes it.
struct LevelCase : table::NamedRow {};

class FuelStripLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(FuelStripLevel, PassesThroughUnchanged) {
    const Column& column = columns[2];
    json state = probe("fuel-strip", {"--set", set_argument(column.level, GetParam().name),
                                      "--set", set_argument(column.companion, "1"), "--update", "1"});
    expect_column(state, column, std::stod(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(FuelStrip, FuelStripLevel,
                         testing::Values(LevelCase{"0"}, LevelCase{"8388608"}, LevelCase{"1e9"}, LevelCase{"-5"},
                                         LevelCase{"-0"}, LevelCase{"1e308"}, LevelCase{"-inf"}),
                         table::RowName());

TEST(FuelStrip, NaNLevelPassesThrough) {
    const Column& column = columns[2];
    json nan = probe("fuel-strip", {"--set", set_argument(column.level, "nan"),
                                    "--set", set_argument(column.companion, "1"), "--update", "1"});
    EXPECT_EQ(element(nan, column.element).at("result_y"), "nan");
    EXPECT_EQ(element(nan, column.element).at("sources").at(1), "nan");
}

// Each column reads its own companion: with only one companion set, that
// column alone shows its level.
class FuelStripColumn : public testing::TestWithParam<Column> {};

TEST_P(FuelStripColumn, HasItsOwnCompanion) {
    const Column& lit = GetParam();
    std::vector<std::string> steps;
    for (const Column& column : columns)
        steps.insert(steps.end(), {"--set", set_argument(column.level, std::to_string(column.level * 1000))});
    steps.insert(steps.end(), {"--set", set_argument(lit.companion, "2"), "--update", "1"});
    json state = probe("fuel-strip", steps);
    for (const Column& column : columns)
        expect_column(state, column, column.element == lit.element ? column.level * 1000.0 : DRIVEN_BELOW);
}

INSTANTIATE_TEST_SUITE_P(FuelStrip, FuelStripColumn, testing::ValuesIn(columns),
                         [](const testing::TestParamInfo<Column>& info) {
                             return "element_" + std::to_string(info.param.element);
                         });

// Knob position by selector value.
constexpr std::array<double, 7> knob_position = {0.0, 6.0, 2.0, 4.0, 1.0, 5.0, 3.0};

void expect_knob(const json& state, double position) {
    EXPECT_EQ(element(state, KNOB).at("result_x").get<double>(), position);
    EXPECT_EQ(element(state, KNOB).at("sources").at(0).get<double>(), position);
}

std::string selector_name(const testing::TestParamInfo<int>& info) { return "selector_" + std::to_string(info.param); }

class FuelStripSelector : public testing::TestWithParam<int> {};

TEST_P(FuelStripSelector, MovesTheKnobByTheTable) {
    int selector = GetParam();
    expect_knob(probe("fuel-strip", {"--set", set_argument(307, std::to_string(selector)), "--update", "1"}),
                knob_position[static_cast<std::size_t>(selector)]);
}

INSTANTIATE_TEST_SUITE_P(FuelStrip, FuelStripSelector, testing::Range(0, 7), selector_name);

// Outside 0..6 the knob stays where the last call put it. Each row is named
// by the selector value as --set takes it.
struct OtherSelectorCase : table::NamedRow {};

class FuelStripOtherSelector : public testing::TestWithParam<OtherSelectorCase> {};

TEST_P(FuelStripOtherSelector, LeavesTheKnob) {
    expect_knob(probe("fuel-strip", {"--set", "307=3", "--update", "1",
                                     "--set", set_argument(307, GetParam().name), "--update", "2"}),
                knob_position[3]);
}

INSTANTIATE_TEST_SUITE_P(FuelStrip, FuelStripOtherSelector,
                         testing::Values(OtherSelectorCase{"7"}, OtherSelectorCase{"-1"},
                                         OtherSelectorCase{"2147483647"}, OtherSelectorCase{"-2147483648"}),
                         table::RowName());

// As loaded, the knob's value is 0: "OFF".
TEST(FuelStrip, KnobStartsAtOff) { expect_knob(probe("fuel-strip", {"--set", "307=7", "--update", "1"}), 0.0); }

// Only the low four bytes are the selector: a FLOAT64 3.0 has them all zero.
TEST(FuelStrip, SelectorIsReadFromTheLowHalfOfTheSlot) {
    expect_knob(probe("fuel-strip", {"--set", "307=1", "--update", "1",
                                     "--set-bits", "307=0x4008000000000000", "--update", "1"}),
                knob_position[0]);
    expect_knob(probe("fuel-strip", {"--set-bits", "307=0x4008000000000005", "--update", "1"}),
                knob_position[5]);
    expect_knob(probe("fuel-strip", {"--set", "307=1", "--update", "1",
                                     "--set-bits", "307=0x0000000500000000", "--update", "1"}),
                knob_position[0]);
}

// The seven boxes, left to right (by knob position), sit in the strip's
// parent box at y 119; each fires the event of the selector value whose knob
// position it covers, and through the host's bindings the knob moves there.
class FuelStripSelectorBox : public testing::TestWithParam<int> {};

TEST_P(FuelStripSelectorBox, FiresItsEventAndMovesTheKnob) {
    constexpr std::array<int, 7> box_left = {0, 12, 27, 42, 57, 72, 84};
    constexpr std::array<std::uint32_t, 7> selector_under = {0, 4, 2, 6, 3, 5, 1};
    auto position = static_cast<std::size_t>(GetParam());
    // The box's four corners, then one pass.
    std::vector<std::string> steps;
    for (const int x : {box_left[position], box_left[position] + 8})
        for (const int y : {119, 139}) steps.insert(steps.end(), {"--click", std::to_string(x) + "," + std::to_string(y)});
    steps.insert(steps.end(), {"--update", "1"});
    json state = probe("fuel-strip", steps);
    std::uint32_t selector = selector_under[position];
    json fired = json{{"id", KEY_TANK_SELECTOR_SET + selector}, {"value", 0}, {"by", "click"}};
    EXPECT_EQ(state.at("events"), json::array({fired, fired, fired, fired}));
    EXPECT_EQ(state.at("vars").at("307").get<double>(), selector);
    expect_knob(state, static_cast<double>(position));
}

INSTANTIATE_TEST_SUITE_P(FuelStrip, FuelStripSelectorBox, testing::Range(0, 7),
                         [](const testing::TestParamInfo<int>& info) { return "box_" + std::to_string(info.param); });

// Outside the seven boxes nothing fires: above the strip, and in the gaps.
TEST(FuelStrip, ClicksBetweenBoxesFireNothing) {
    std::vector<std::string> steps;
    for (const std::string point : {"4,118", "50,60", "92,118", "9,125", "11,125", "21,125", "26,125",
                                    "36,130", "41,130", "51,130", "56,130", "66,130", "71,130", "81,130",
                                    "83,130"})
        steps.insert(steps.end(), {"--click", point});
    EXPECT_TRUE(probe("fuel-strip", steps).at("events").empty());
}

}  // namespace
