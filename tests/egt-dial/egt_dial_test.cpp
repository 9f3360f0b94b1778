// The EGT dial: the readout shows variable 179 in whole degrees (19.05 units
// each, truncated toward zero, dashes where four characters do not hold it),
// and the needle's callback keeps its own copy within 0 to 20955.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/probe.h"
#include "support/table.h"

namespace {

using nlohmann::json;

constexpr int READOUT = 1;
constexpr int NEEDLE = 2;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

json probe_egt(const std::string& value) {
    return probe("egt-dial", {"--set", "179=" + value, "--update", "1"});
}

// Each row is named by variable 179's value as --set takes it.
struct ReadoutCase : table::NamedRow {
    double x;
    std::string text;
};

class EgtReadout : public testing::TestWithParam<ReadoutCase> {};

TEST_P(EgtReadout, ShowsWholeDegrees) {
    const ReadoutCase& c = GetParam();
    json state = probe_egt(c.name);
    const json& readout = element(state, READOUT);
    EXPECT_EQ(readout.at("text"), c.text);
    // The result is the degrees before truncation.
    expect_same_double(probe_number(readout.at("result")), c.x / 19.05);
    // The readout's own source is never clamped.
    expect_same_double(probe_number(readout.at("sources").at(0)), c.x);
}

INSTANTIATE_TEST_SUITE_P(
    EgtDial, EgtReadout,
    testing::Values(ReadoutCase{"0", 0.0, "   0"}, ReadoutCase{"-0", -0.0, "   0"}, ReadoutCase{"19", 19.0, "   0"},
                    ReadoutCase{"19.05", 19.05, "   1"}, ReadoutCase{"12212", 12212.0, " 641"},
                    // 12211.05 / 19.05 falls just below 641 in double
                    // arithmetic: truncated, never rounded.
                    ReadoutCase{"12211.05", 12211.05, " 640"}, ReadoutCase{"20955", 20955.0, "1100"},
                    ReadoutCase{"30000", 30000.0, "1574"}, ReadoutCase{"-10", -10.0, "   0"},
                    ReadoutCase{"-19.05", -19.05, "  -1"}, ReadoutCase{"-19030.95", -19030.95, "-999"},
                    ReadoutCase{"190499", 190499.0, "9999"},
                    // Five characters or more do not fit the four cells: dashes.
                    ReadoutCase{"190500", 190500.0, "----"}, ReadoutCase{"-19050", -19050.0, "----"},
                    ReadoutCase{"1e308", 1e308, "----"}, ReadoutCase{"-1e308", -1e308, "----"},
                    ReadoutCase{"inf", INF, "----"}, ReadoutCase{"-inf", -INF, "----"},
                    ReadoutCase{"nan", NaN, "----"}),
    table::RowName());

// Each row is named by variable 179's value as --set takes it.
struct NeedleCase : table::NamedRow {
    double needle;
};

class EgtNeedle : public testing::TestWithParam<NeedleCase> {};

TEST_P(EgtNeedle, IsClampedInPlace) {
    const NeedleCase& c = GetParam();
    json state = probe_egt(c.name);
    const json& needle = element(state, NEEDLE);
    EXPECT_EQ(needle.at("kind"), "needle");
    expect_same_double(probe_number(needle.at("result")), c.needle);
    expect_same_double(probe_number(needle.at("sources").at(0)), c.needle);
}

INSTANTIATE_TEST_SUITE_P(
    EgtDial, EgtNeedle,
    testing::Values(NeedleCase{"0", 0.0}, NeedleCase{"10000", 10000.0}, NeedleCase{"20955", 20955.0},
                    NeedleCase{"20955.000000000004", 20955.0}, NeedleCase{"30000", 20955.0},
                    NeedleCase{"1e308", 20955.0}, NeedleCase{"inf", 20955.0}, NeedleCase{"-5", 0.0},
                    NeedleCase{"-1e308", 0.0}, NeedleCase{"-inf", 0.0}, NeedleCase{"nan", 0.0},
                    NeedleCase{"4.9406564584124654e-324", 4.9406564584124654e-324},
                    NeedleCase{"-0", -0.0}),  // not below zero: kept as it is
    table::RowName());

// The clamp holds on every pass, not only the first.
TEST(EgtDial, NeedleFollowsAfterAClamp) {
    json state = probe("egt-dial", {"--set", "179=30000", "--update", "1", "--set", "179=7620", "--update", "1"});
    EXPECT_EQ(probe_number(element(state, NEEDLE).at("result")), 7620.0);
    EXPECT_EQ(element(state, READOUT).at("text"), " 400");
}

// The needle is a child of the readout and sits at the dial centre.
TEST(EgtDial, ElementTree) {
    json state = probe("egt-dial");
    ASSERT_EQ(state.at("elements").size(), 3u);
    EXPECT_EQ(element(state, 0).at("kind"), "static");
    EXPECT_EQ(element(state, READOUT).at("kind"), "string");
    EXPECT_EQ(element(state, NEEDLE).at("kind"), "needle");
    EXPECT_EQ(state.at("gauge"), json::parse(R"({"name": "VXR EGT", "default_size": 63})"));
}

}  // namespace
