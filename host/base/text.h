// Text helpers every layer uses for messages and for names matched without
// regard to case.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

// Text from outside (an argument, a file) made safe for a one-line message:
// control characters and bytes that are not printable ASCII as \xNN.
std::string printable(std::string_view text);

// ASCII letters in lower case: panel.cfg's names, gauge names, font names and
// Windows file names match without regard to case.
std::string lowercase(std::string_view text);

// "0x1a2b", for addresses and offsets in messages.
std::string hex(unsigned long long value);

// One line on stderr, "gaugehost: LINE", for what the host reports and goes
// on after (a missing font, a gauge that cannot load), or just before it
// must stop where it cannot throw.
void print_warning(const std::string& line);

// The host's one reading of numbers in text (arguments, panel.cfg, scenarios):
// the whole text and nothing else, no spaces, no '+'.

// A whole number in decimal digits ('-' first for a negative one) within
// Integer's range; nothing otherwise.
template <std::integral Integer>
std::optional<Integer> parse_whole(std::string_view text) {
    Integer result{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return result;
}

// A finite decimal number ("12", "-0.5", "1e3"); nothing otherwise.
std::optional<double> parse_decimal(std::string_view text);
