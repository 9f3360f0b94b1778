#include "panel/panel_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/error.h"
#include "base/input_file.h"
#include "base/text.h"

namespace {

constexpr int MAX_COORDINATE = 100000;  // panel units; far beyond any window

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its comment: `//` or `;` to the end of the line.
std::string_view without_comment(std::string_view line) {
    std::size_t cut = std::min(line.find("//"), line.find(';'));
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

// "window07" -> 7; "gauge12" -> 12 (one to three digits after the prefix).
std::optional<int> numbered(std::string_view key, std::string_view prefix) {
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 3 || !key.starts_with(prefix)) return std::nullopt;
    int number = 0;
    for (char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

class Reader {
public:
    Reader(const std::string& file) : file_(file) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw HostError(file_ + ":" + std::to_string(line) + ": " + what);
    }

    int integer(int line, std::string_view field, const std::string& what, int low, int high) const {
        field = trimmed(field);
        int value = 0;
        const char* end = field.data() + field.size();
        const char* start = field.data();
        if (!field.empty() && field.front() == '+') ++start;
        auto [stop, error] = std::from_chars(start, end, value);
        if (field.empty() || error != std::errc() || stop != end)
            fail(line, "bad number '" + printable(field) + "' for " + what + " (a whole number is needed)");
        if (value < low || value > high)
            fail(line, what + " " + std::to_string(value) + " is out of range (" + std::to_string(low) + " to " +
                           std::to_string(high) + ")");
        return value;
    }

    double decimal(int line, std::string_view field, const std::string& what) const {
        field = trimmed(field);
        std::string text(field);
        char* stop = nullptr;
        double value = text.empty() ? 0 : std::strtod(text.c_str(), &stop);
        if (text.empty() || stop != text.c_str() + text.size() || !std::isfinite(value))
            fail(line, "bad number '" + printable(field) + "' for " + what);
        return value;
    }

    GaugeLine gauge(int line, int number, std::string_view value) const {
        GaugeLine gauge;
        gauge.number = number;
        gauge.line = line;
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (true) {
            std::size_t comma = value.find(',', start);
            fields.push_back(trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        std::string key = "gauge" + std::string(number < 10 ? "0" : "") + std::to_string(number);
        if (fields.size() < 3 || fields.size() > 5)
            fail(line, key + ": expected NAME, x, y[, w[, h]] but found " + std::to_string(fields.size()) +
                           (fields.size() == 1 ? " field" : " fields"));
        std::string_view name = fields[0];
        std::size_t bang = name.find('!');
        std::string_view module = trimmed(name.substr(0, bang));
        if (module.size() > 4 && lowercase(module.substr(module.size() - 4)) == ".gau")
            module.remove_suffix(4);
        if (module.empty()) fail(line, key + ": the module name is empty");
        // A module is a file in the gauges folder, named without a folder.
        if (module == "." || module == ".." ||
            std::any_of(module.begin(), module.end(), [](char c) {
                return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
            }))
            fail(line, key + ": module name '" + printable(module) + "' is not a plain file name");
        gauge.module = std::string(module);
        if (bang != std::string_view::npos) {
            std::string_view inner = trimmed(name.substr(bang + 1));
            if (inner.empty()) fail(line, key + ": the gauge name after '!' is empty");
            gauge.gauge = std::string(inner);
        }
        gauge.x = integer(line, fields[1], key + " x", -MAX_COORDINATE, MAX_COORDINATE);
        gauge.y = integer(line, fields[2], key + " y", -MAX_COORDINATE, MAX_COORDINATE);
        if (fields.size() > 3) gauge.width = integer(line, fields[3], key + " width", 1, MAX_COORDINATE);
        if (fields.size() > 4) gauge.height = integer(line, fields[4], key + " height", 1, MAX_COORDINATE);
        return gauge;
    }

    PanelConfig read(std::string_view text) {
        PanelConfig config;
        config.file = file_;
        enum class Section { none, titles, window, other } section = Section::none;
        WindowConfig* window = nullptr;
        std::map<int, std::string> titles;
        std::map<std::string, int> keys_seen;  // in the current section, with their line
        int line_number = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view raw = text.substr(start, end - start);
            start = end + 1;
            ++line_number;
            if (raw.find('\0') != std::string_view::npos) fail(line_number, "a NUL byte; this is not a text file");
            std::string_view line = trimmed(without_comment(raw));
            if (line.empty()) continue;
            if (line.front() == '[') {
                if (line.back() != ']') fail(line_number, "malformed section line '" + printable(line) + "' (no ']')");
                std::string name = lowercase(trimmed(line.substr(1, line.size() - 2)));
                keys_seen.clear();
                window = nullptr;
                if (name == "window titles") {
                    section = Section::titles;
                } else if (auto number = numbered(name, "window")) {
                    section = Section::window;
                    auto [it, fresh] = config.windows.try_emplace(*number);
                    if (!fresh)
                        fail(line_number, "section [" + printable(trimmed(line.substr(1, line.size() - 2))) +
                                              "] given twice (first at line " + std::to_string(it->second.line) + ")");
                    window = &it->second;
                    window->number = *number;
                    window->line = line_number;
                } else {
                    section = Section::other;
                }
                continue;
            }
            if (section == Section::none || section == Section::other) continue;
            std::size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                fail(line_number, "malformed line '" + printable(line) + "' (expected key=value)");
            std::string key = lowercase(trimmed(line.substr(0, equals)));
            std::string_view value = trimmed(line.substr(equals + 1));
            if (key.empty()) fail(line_number, "malformed line '" + printable(line) + "' (no key before '=')");
            auto [seen, fresh] = keys_seen.try_emplace(key, line_number);
            if (!fresh)
                fail(line_number, "key '" + printable(key) + "' given twice in this section (first at line " +
                                      std::to_string(seen->second) + ")");
            if (section == Section::titles) {
                if (auto number = numbered(key, "window")) titles[*number] = std::string(value);
                continue;
            }
            if (key == "file") {
                if (value.empty()) fail(line_number, "file= names no bitmap");
                window->background_file = std::string(value);
                window->background_line = line_number;
            } else if (key == "size_mm") {
                window->size_mm = integer(line_number, value, "size_mm", 1, MAX_COORDINATE);
            } else if (key == "window_size_ratio") {
                double ratio = decimal(line_number, value, "window_size_ratio");
                if (!(ratio > 0 && ratio <= 100))
                    fail(line_number, "window_size_ratio " + printable(value) + " is out of range (above 0, at most 100)");
                window->window_size_ratio = ratio;
            } else if (key == "position") {
                window->position = integer(line_number, value, "position", 0, 8);
            } else if (key == "visible") {
                window->visible = integer(line_number, value, "visible", 0, 1) == 1;
            } else if (key == "ident") {
                if (value.empty()) fail(line_number, "ident= is empty");
                window->ident = std::string(value);
            } else if (auto number = numbered(key, "gauge")) {
                window->gauges.push_back(gauge(line_number, *number, value));
            }
            // Any other key (zorder, nomenu, background_color, ...) is the
            // simulator's and changes nothing the host draws.
        }
        if (config.windows.empty()) throw HostError(file_ + ": no [WindowNN] section");
        for (auto& [number, each] : config.windows) {
            if (each.gauges.empty()) fail(each.line, "window " + std::to_string(number) + " has no gauges");
            std::sort(each.gauges.begin(), each.gauges.end(),
                      [](const GaugeLine& a, const GaugeLine& b) { return a.number < b.number; });
            if (auto title = titles.find(number); title != titles.end()) each.title = title->second;
        }
        return config;
    }

private:
    std::string file_;
};

}  // namespace

PanelConfig parse_panel_config(std::string_view text, const std::string& file) { return Reader(file).read(text); }

PanelConfig read_panel_config(const std::filesystem::path& path) {
    return parse_panel_config(read_regular_file(path, PANEL_CONFIG_MAX_BYTES, "panel.cfg"), path.string());
}
