// Rows of a parameterised suite (TEST_P). A row derives from NamedRow: its
// name names its test, so that ctest lists, runs and reports each row on its
// own, and a failure prints the row by that name. Where a table is keyed by
// one text (a variable's value as --set takes it), that text is the name; a
// row keyed by one number derives from NumberRow instead.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace table {

struct NamedRow {
    std::string name;
};

template <std::derived_from<NamedRow> Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// `text` as a test name: letters and digits stay, a minus sign before a
// letter, digit or point reads "minus", anything else becomes an underscore.
inline std::string test_name(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c))
            name += static_cast<char>(c);
        else if (c == '-' && i + 1 < text.size() &&
                 (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.'))
            name += "minus";
        else
            name += '_';
    }
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: each row by its name.
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return test_name(info.param.name);
    }
};

// A row keyed by one number (the value a test sets): named by that number in
// its shortest form, "-0", "nan" and "-inf" included.
struct NumberRow {
    double raw;
};

inline std::string shortest_text(double number) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, number);
    return error == std::errc() ? std::string(text, end) : std::string("unprintable");
}

template <std::derived_from<NumberRow> Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << shortest_text(row.raw);
}

struct NumberName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return test_name(shortest_text(info.param.raw));
    }
};

}  // namespace table
