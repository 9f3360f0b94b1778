// Shortest round-trip text of a double and the decimal reader, as C++17's
// std::to_chars(first, last, double) and std::from_chars(first, last,
// double&) do them, from the C library alone: for a standard library that
// lacks the floating-point forms (libc++ 13, the web build's). Plain
// functions in a namespace of their own, so that the native tests hold them
// against the standard library's.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace charconv_compat {

inline std::to_chars_result put(char* first, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - first) < text.size()) return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

// The fewest significant digits that read back as `value`, in plain or
// scientific notation, whichever is shorter (plain on a tie).
inline std::to_chars_result to_chars(char* first, char* last, double value) {
    if (std::isnan(value)) return put(first, last, std::signbit(value) ? "-nan" : "nan");
    if (std::isinf(value)) return put(first, last, value < 0 ? "-inf" : "inf");
    std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return put(first, last, sign + "0");
    char scientific[48];
    int precision = 0;
    for (; precision < 17; ++precision) {
        std::snprintf(scientific, sizeof scientific, "%.*e", precision, value);
        if (std::strtod(scientific, nullptr) == value) break;
    }
    std::snprintf(scientific, sizeof scientific, "%.*e", precision, std::fabs(value));
    // d.ddde±XX: the digits and the exponent.
    const char* e = std::strchr(scientific, 'e');
    std::string digits(1, scientific[0]);
    if (scientific[1] == '.') digits.append(scientific + 2, static_cast<std::size_t>(e - (scientific + 2)));
    int exponent = std::atoi(e + 1);
    int count = static_cast<int>(digits.size());

    std::string plain;
    if (exponent >= count - 1) {
        // A whole number: its exact digits, as printf's %.0f gives them.
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
        plain = whole;
    } else if (exponent >= 0) {
        plain = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    std::string exponent_text = std::to_string(std::abs(exponent));
    if (exponent_text.size() < 2) exponent_text.insert(0, "0");
    std::string science = digits.substr(0, 1) + (count > 1 ? "." + digits.substr(1) : "") + "e" +
                          (exponent < 0 ? "-" : "+") + exponent_text;
    return put(first, last, sign + (science.size() < plain.size() ? science : plain));
}

inline bool starts_with_word(const char* at, const char* last, const char* word) {
    for (; *word != 0; ++word, ++at)
        if (at == last || (*at | 0x20) != *word) return false;
    return true;
}

// A decimal number (no leading '+' or blanks, no hexadecimal), inf,
// infinity or nan[(chars)], in any case. Out of range (too large, or
// nonzero digits rounding to zero): result_out_of_range, `value` untouched.
inline std::from_chars_result from_chars(const char* first, const char* last, double& value) {
    const char* at = first;
    bool negative = at != last && *at == '-';
    if (negative) ++at;
    if (starts_with_word(at, last, "inf")) {
        at += 3;
        if (starts_with_word(at, last, "inity")) at += 5;
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return {at, std::errc()};
    }
    if (starts_with_word(at, last, "nan")) {
        at += 3;
        if (at != last && *at == '(') {
            const char* close = at + 1;
            while (close != last && (std::isalnum(static_cast<unsigned char>(*close)) || *close == '_')) ++close;
            if (close != last && *close == ')') at = close + 1;
        }
        value = std::copysign(std::nan(""), negative ? -1.0 : 1.0);
        return {at, std::errc()};
    }
    auto digit = [&](const char* p) { return p != last && *p >= '0' && *p <= '9'; };
    int mantissa_digits = 0;
    bool nonzero = false;
    while (digit(at)) nonzero |= *at != '0', ++at, ++mantissa_digits;
    if (at != last && *at == '.') {
        ++at;
        while (digit(at)) nonzero |= *at != '0', ++at, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return {first, std::errc::invalid_argument};
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (digit(exponent)) {
            while (digit(exponent)) ++exponent;
            at = exponent;
        }
    }
    std::string text(first, at);
    double result = std::strtod(text.c_str(), nullptr);
    if (std::isinf(result) || (result == 0 && nonzero)) return {at, std::errc::result_out_of_range};
    value = result;
    return {at, std::errc()};
}

}  // namespace charconv_compat
