#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string json_number(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, end);
    // Integral values in plain notation read back as integers: mark them as
    // FLOAT64 the way the readers expect.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes that
// `text` starts with (no overlong forms, no surrogates, nothing past
// U+10FFFF); 0 when it starts with none.
std::size_t utf8_sequence_length(std::string_view text) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    auto continuation = [&](std::size_t at) { return at < text.size() && (byte(at) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

void JsonWriter::separate() {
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

JsonWriter& JsonWriter::close(char bracket) {
    out_ += bracket;
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
    value(name);
    out_ += ": ";
    after_key_ = true;
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::newline(int indent) {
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
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += c;
            ++at;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out_ += c;
            ++at;
        } else if (std::size_t length = utf8_sequence_length(text.substr(at)); length > 0) {
            // Titles, labels and file names are UTF-8: kept as they stand.
            out_.append(text.substr(at, length));
            at += length;
        } else {
            // A control character, or a byte that is no part of UTF-8 (gauge
            // text in a Windows code page): its code, so that the output
            // stays valid UTF-8.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out_ += escaped;
            ++at;
        }
    }
    out_ += '"';
    need_comma_ = true;
    return *this;
}

