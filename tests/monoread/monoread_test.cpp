// The single-value readout through the real host path: the module loaded as a
// file by `gaugehost probe`, its callback reached through its string record.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/probe.h"

namespace {

using nlohmann::json;

struct ReadoutCase {
    std::string step;   // --set or --set-bits
    std::string value;  // what follows "64="
    std::string text;
    json result;        // a number, or "nan", "inf", "-inf"
};

void PrintTo(const ReadoutCase& c, std::ostream* out) { *out << c.step << " 64=" << c.value; }

// What the callback returns: v / 20480 for the value that the step writes.
json quotient(double value) {
    double q = value / 20480;
    if (std::isnan(q)) return "nan";
    if (std::isinf(q)) return q > 0 ? "inf" : "-inf";
    return q;
}

json quotient_of_bits(std::uint64_t bits) { return quotient(std::bit_cast<double>(bits)); }

class ReadoutTable : public testing::TestWithParam<ReadoutCase> {};

TEST_P(ReadoutTable, ShowsTextAndReturnsQuotient) {
    const ReadoutCase& c = GetParam();
    json state = probe(module_path("monoread"), {c.step, "64=" + c.value, "--update", "1"});
    ASSERT_FALSE(state.empty());
    const json& readout = element(state, 1);
    EXPECT_EQ(readout.at("kind"), "string");
    EXPECT_EQ(readout.at("text"), c.text) << "64=" << c.value;
    EXPECT_EQ(readout.at("result"), c.result) << "64=" << c.value;
    if (c.result.is_number()) {
        // Bit for bit: negative zero must stay negative.
        EXPECT_EQ(std::signbit(readout.at("result").get<double>()), std::signbit(c.result.get<double>()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadoutTable,
    testing::Values(
        ReadoutCase{"--set", "0", "0.00", 0.0},
        ReadoutCase{"--set", "65536", "3.20", 3.2},
        ReadoutCase{"--set", "65537", "----", quotient(65537)},
        ReadoutCase{"--set", "2560", "0.13", 0.125},
        ReadoutCase{"--set", "12800", "0.63", 0.625},
        ReadoutCase{"--set", "-2048", "----", -0.1},
        ReadoutCase{"--set", "81920", "----", 4.0},
        ReadoutCase{"--set", "-1", "----", quotient(-1)},
        ReadoutCase{"--set", "-1e-300", "----", quotient(-1e-300)},
        // 2969.6 / 20480 prints as 0.145 but lies just below it: rounds down.
        ReadoutCase{"--set", "2969.6", "0.14", quotient(2969.6)},
        // 1331.2 / 20480 lies just above 0.065: rounds up.
        ReadoutCase{"--set", "1331.2", "0.07", quotient(1331.2)},
        ReadoutCase{"--set", "2559.9999999999", "0.12", quotient(2559.9999999999)},
        ReadoutCase{"--set", "-0", "0.00", -0.0},
        ReadoutCase{"--set", "nan", "----", "nan"},
        ReadoutCase{"--set", "inf", "----", "inf"},
        ReadoutCase{"--set", "-inf", "----", "-inf"},
        ReadoutCase{"--set-bits", "0x7FF0000000000001", "----", "nan"},  // signalling NaN
        ReadoutCase{"--set-bits", "0xFFF8000000000000", "----", "nan"},  // negative quiet NaN
        ReadoutCase{"--set-bits", "0x7FF8DEADBEEF0001", "----", "nan"},  // NaN with a payload
        ReadoutCase{"--set-bits", "0x8000000000000000", "0.00", -0.0},
        ReadoutCase{"--set-bits", "0x0000000000000001", "0.00", quotient_of_bits(1)},  // least subnormal
        ReadoutCase{"--set-bits", "0x7FEFFFFFFFFFFFFF", "----", quotient_of_bits(0x7FEFFFFFFFFFFFFF)},
        ReadoutCase{"--set-bits", "0xFFEFFFFFFFFFFFFF", "----", quotient_of_bits(0xFFEFFFFFFFFFFFFF)}),
    [](const testing::TestParamInfo<ReadoutCase>& info) {
        // Test names allow letters, digits and underscores only.
        std::string name = (info.param.step == "--set" ? "set_" : "bits_") + info.param.value;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(Monoread, ProbeShowsTheGaugeAsDeclared) {
    json state = probe(module_path("monoread"), {"--set", "64=2560", "--update", "1"});
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(state.at("gauge"), (json{{"name", "monoread"}, {"default_size", 40}}));
    ASSERT_EQ(state.at("elements").size(), 2u);
    EXPECT_EQ(element(state, 0).at("kind"), "static");
    EXPECT_EQ(element(state, 0).at("image_flags"), 1);
    EXPECT_EQ(element(state, 1).at("image_flags"), 6);
    EXPECT_EQ(element(state, 1).at("sources"), (json{2560.0, 0.0, 0.0}));
    EXPECT_EQ(state.at("vars"), (json{{"64", 2560.0}}));
    EXPECT_EQ(state.at("events"), json::array());
    EXPECT_EQ(state.at("windows"), json::array());
}

TEST(Monoread, TextBeforeAnyUpdateIsEmptyAndResultNull) {
    json state = probe(module_path("monoread"), {"--set", "64=2560"});
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(element(state, 1).at("text"), "");
    EXPECT_TRUE(element(state, 1).at("result").is_null());
}

}  // namespace
