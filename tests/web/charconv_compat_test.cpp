// The web build's own shortest text of a double and decimal reader against
// the standard library's std::to_chars and std::from_chars here: the page
// writes and reads numbers (the state's JSON, scenarios, set values) as the
// native host does only if these agree.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "support/table.h"
#include "web/compat/charconv_compat.h"

namespace {

std::string standard_text(double value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

std::string compat_text(double value) {
    char text[64];
    auto [end, error] = charconv_compat::to_chars(text, text + sizeof text, value);
    EXPECT_EQ(error, std::errc());
    return std::string(text, end);
}

// Random bit patterns cover every exponent; the rounds also take values
// near whole numbers and short decimals, where plain and scientific notation
// trade places.
TEST(CharconvCompat, ShortestTextMatchesTheStandardLibraryOn100000Doubles) {
    std::mt19937_64 random(28);
    int differing = 0;
    for (int i = 0; i < 100000 && differing < 5; ++i) {
        double value = 0;
        switch (i % 4) {
            case 0: value = std::bit_cast<double>(random()); break;
            case 1: value = static_cast<double>(random() % 2000000) / 1000.0; break;
            case 2: value = std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 140) - 70); break;
            default: value = static_cast<double>(random() >> (random() % 64)); break;
        }
        if (std::isnan(value)) continue;  // the standard library's NaN text is its own
        std::string expected = standard_text(value), got = compat_text(value);
        if (expected != got) {
            ++differing;
            ADD_FAILURE() << "to_chars of " << expected << " gave " << got;
        }
        double read = -1;
        auto [end, error] = charconv_compat::from_chars(got.data(), got.data() + got.size(), read);
        if (error == std::errc::result_out_of_range) continue;  // subnormals, as the standard library
        ASSERT_EQ(error, std::errc()) << got;
        ASSERT_EQ(end, got.data() + got.size()) << got;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(value)) << got;
    }
}

struct ReadRow : table::NamedRow {
    std::string text;
};

class CharconvCompatReads : public testing::TestWithParam<ReadRow> {};

// What is read, where reading stops and what is refused, as the standard
// library's reader does.
TEST_P(CharconvCompatReads, AsTheStandardLibrary) {
    const std::string& text = GetParam().text;
    double expected = 12345, got = 12345;
    auto standard = std::from_chars(text.data(), text.data() + text.size(), expected);
    auto compat = charconv_compat::from_chars(text.data(), text.data() + text.size(), got);
    EXPECT_EQ(compat.ptr - text.data(), standard.ptr - text.data()) << "where reading stops";
    EXPECT_EQ(compat.ec, standard.ec);
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got) && std::signbit(got) == std::signbit(expected));
    else
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << got;
}

INSTANTIATE_TEST_SUITE_P(Reads, CharconvCompatReads,
                         testing::Values(ReadRow{{"whole"}, "16000"}, ReadRow{{"negative_zero"}, "-0"},
                                         ReadRow{{"decimal"}, "1234.5"}, ReadRow{{"point_first"}, ".5"},
                                         ReadRow{{"point_last"}, "5."}, ReadRow{{"exponent"}, "1e300"},
                                         ReadRow{{"exponent_without_digits"}, "1e"},
                                         ReadRow{{"exponent_sign_only"}, "2e+"}, ReadRow{{"capital_e"}, "3E-2"},
                                         ReadRow{{"trailing_text"}, "12abc"}, ReadRow{{"plus"}, "+1"},
                                         ReadRow{{"blank_first"}, " 1"}, ReadRow{{"empty"}, ""},
                                         ReadRow{{"minus_alone"}, "-"}, ReadRow{{"point_alone"}, "."},
                                         ReadRow{{"hexadecimal"}, "0x10"}, ReadRow{{"nan"}, "nan"},
                                         ReadRow{{"minus_nan"}, "-nan"}, ReadRow{{"nan_payload"}, "nan(123)"},
                                         ReadRow{{"nan_open"}, "nan(12"}, ReadRow{{"capital_inf"}, "INF"},
                                         ReadRow{{"infinity"}, "-Infinity"}, ReadRow{{"infinit"}, "infinit"},
                                         ReadRow{{"too_large"}, "1e400"}, ReadRow{{"underflow"}, "1e-400"},
                                         ReadRow{{"subnormal"}, "4e-320"}, ReadRow{{"smallest_normal"},
                                                                                   "2.2250738585072014e-308"}),
                         table::RowName());

}  // namespace
