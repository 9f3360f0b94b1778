/*
 * Builds JSON by appending to one string, without a tree in between. Two flags carry the state
 * from call to call: need_comma_ says that an item has just ended, after_key_ that a key awaits
 * its value. Pairing brackets and giving each key a value is up to the caller.
 */
#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string json_number(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double:
    // 0.1 stays "0.1", while 2 gives "2" and becomes "2.0" below.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, end);
    // Integral values in plain notation read back as integers: mark them as
    // FLOAT64 the way the readers expect.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void JsonWriter::separate() {
    // The value after a key takes no comma, and uses the flag up.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (need_comma_) out_ += ", ";
}

JsonWriter& JsonWriter::open(char bracket) {
    separate();
    out_ += bracket;
    need_comma_ = false;
    return *this;
}

// A closed container counts as an item of the one around it, so no stack of levels is needed.
JsonWriter& JsonWriter::close(char bracket) {
    out_ += bracket;
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

// The name goes out through value(), which supplies comma, quotes and escapes.
JsonWriter& JsonWriter::key(std::string_view name) {
    value(name);
    out_ += ": ";
    after_key_ = true;
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::newline(int indent) {
    // The pending comma is written before the line break, and the flag cleared so that the next
    // item adds no second one.
    if (need_comma_) out_ += ',';
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent), ' ');
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::value(std::nullptr_t) {
    separate();
    out_ += "null";
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    // JSON has no such numbers, so they go out as strings.
    if (!std::isfinite(number)) return value(std::string_view(json_number(number)));
    separate();
    out_ += json_number(number);
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::optional<double>& number) {
    return number ? value(*number) : value(nullptr);
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    out_ += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Gauge text is ASCII; any other byte shows as its code so that
            // the output stays valid UTF-8.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out_ += escaped;
        } else {
            out_ += c;
        }
    }
    out_ += '"';
    need_comma_ = true;
    return *this;
}

