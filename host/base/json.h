// A small JSON writer for the host's output. Numbers print so that they read
// back exactly: the shortest text that round-trips, an integral FLOAT64 with
// ".0" (15999.0), NaN and infinities as the strings "nan", "inf", "-inf".
// Text is written as UTF-8 as it stands, escaped only where JSON requires;
// a byte that is no part of well-formed UTF-8 shows as \u00XX, its code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::nullptr_t);
    JsonWriter& value(bool flag);
    JsonWriter& value(double number);
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint32_t number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(std::int32_t number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::optional<double>& number);

    // Starts the next item of the enclosing array or object on a new line
    // with `indent` spaces, to keep long lists readable.
    JsonWriter& newline(int indent);

    const std::string& text() const { return out_; }

private:
    void separate();
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    std::string out_;
    bool need_comma_ = false;
    bool after_key_ = false;
};

// The FLOAT64 as the writer prints it (without quotes for the strings).
std::string json_number(double number);
