/*
 * Turns text, addresses and numbers into forms fit for one-line messages, and reads numbers back
 * from text. Apart from print_warning, which writes to stderr, the functions share no state and
 * hand back new values, so they can be called in any order.
 */
#include "base/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>

std::string lowercase(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char comes first because std::tolower is undefined for the negative
    // values a signed char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char byte) {
        static constexpr char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    };
    std::size_t index = 0;
    while (index < text.size()) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            // Escaping line feed (as \x0a) keeps a message on one line. A backslash passes
            // unchanged, so a second pass over the result alters nothing.
            if (byte < 0x20 || byte == 0x7F)
                escape(byte);
            else
                out += static_cast<char>(byte);
            ++index;
            continue;
        }
        // Well-formed UTF-8 of a printable character passes; anything else,
        // including the C1 controls U+0080 to U+009F, shows as bytes.
        std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte <= 0xDF ? 2 : 0;
        bool whole = length > 0 && index + length <= text.size();
        // The lead byte gives the top bits and each continuation byte adds six: E2 82 AC gives 2,
        // then 0x82, then 0x20AC.
        std::uint32_t code = length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        for (std::size_t k = 1; whole && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[index + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (whole) {
            bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            bool surrogate = code >= 0xD800 && code <= 0xDFFF;
            bool control = code >= 0x80 && code <= 0x9F;
            whole = !overlong && !surrogate && !control && code <= 0x10FFFF;
        }
        if (whole) {
            out.append(text.substr(index, length));
            index += length;
        } else {
            escape(byte);
            ++index;
        }
    }
    return out;
}

std::string hex(unsigned long long value) {
    // The longest result is "0x", 16 digits and the terminator, 19 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

void print_warning(const std::string& line) { std::fprintf(stderr, "gaugehost: %s\n", line.c_str()); }

std::optional<double> parse_decimal(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan" and stops quietly at trailing text, hence the isfinite
    // and end tests; "12px" and "1e999" both give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
