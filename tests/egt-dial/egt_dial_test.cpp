// The EGT dial: the readout shows variable 179 in whole degrees (19.05 units
// each, truncated toward zero, dashes where four characters do not hold it),
// and the needle's callback keeps its own copy within 0 to 20955.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/probe.h"

namespace {

using nlohmann::json;

constexpr int READOUT = 1;
constexpr int NEEDLE = 2;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

json probe_egt(const std::string& value) {
    return probe("egt-dial", {"--set", "179=" + value, "--update", "1"});
}

TEST(EgtDial, ReadoutShowsWholeDegrees) {
    struct Case {
        std::string value;
        double x;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"0", 0.0, "   0"},
        {"-0", -0.0, "   0"},
        {"19", 19.0, "   0"},
        {"19.05", 19.05, "   1"},
        {"12212", 12212.0, " 641"},
        // 12211.05 / 19.05 falls just below 641 in double arithmetic:
        // truncated, never rounded.
        {"12211.05", 12211.05, " 640"},
        {"20955", 20955.0, "1100"},
        {"30000", 30000.0, "1574"},
        {"-10", -10.0, "   0"},
        {"-19.05", -19.05, "  -1"},
        {"-19030.95", -19030.95, "-999"},
        {"190499", 190499.0, "9999"},
        // Five characters or more do not fit the four cells: dashes.
        {"190500", 190500.0, "----"},
        {"-19050", -19050.0, "----"},
        {"1e308", 1e308, "----"},
        {"-1e308", -1e308, "----"},
        {"inf", INF, "----"},
        {"-inf", -INF, "----"},
        {"nan", NaN, "----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("179=" + c.value);
        json state = probe_egt(c.value);
        const json& readout = element(state, READOUT);
        EXPECT_EQ(readout.at("text"), c.text);
        // The result is the degrees before truncation.
        expect_same_double(probe_number(readout.at("result")), c.x / 19.05);
        // The readout's own source is never clamped.
        expect_same_double(probe_number(readout.at("sources").at(0)), c.x);
    }
}

TEST(EgtDial, NeedleIsClampedInPlace) {
    struct Case {
        std::string value;
        double needle;
    };
    const std::vector<Case> cases = {
        {"0", 0.0},          {"10000", 10000.0}, {"20955", 20955.0},      {"20955.000000000004", 20955.0},
        {"30000", 20955.0},  {"1e308", 20955.0}, {"inf", 20955.0},        {"-5", 0.0},
        {"-1e308", 0.0},     {"-inf", 0.0},      {"nan", 0.0},            {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"-0", -0.0},  // not below zero: kept as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("179=" + c.value);
        json state = probe_egt(c.value);
        const json& needle = element(state, NEEDLE);
        EXPECT_EQ(needle.at("kind"), "needle");
        expect_same_double(probe_number(needle.at("result")), c.needle);
        expect_same_double(probe_number(needle.at("sources").at(0)), c.needle);
    }
}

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

// wsprintfA under the Windows loader pads and signs as the Linux seam does.
TEST(EgtDial, Win64HostGivesTheSameState) {
    const std::vector<std::string> steps = {"--set", "179=-19.05", "--update", "1"};
    expect_win64_probe_as_native("egt-dial", steps);
}

}  // namespace
