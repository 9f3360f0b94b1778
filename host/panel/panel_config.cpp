/*
 * Turns the text of a panel.cfg into a PanelConfig, and writes new gauge places back into such a
 * text. Reading goes line by line through Reader: a section line chooses where the keys under it
 * go, and a key line is handed to a helper that checks its value. A value a helper refuses is
 * thrown as a PassOver, which the loop in `read` turns into a warning before going on with the
 * next line; a text with no window section at all ends in a HostError. Writing shares the comment,
 * comma and blank cutting with reading, so both see the same fields in a line, but it reports
 * trouble as a HostError and leaves the rest of the text as it was.
 */
#include "panel/panel_config.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/error.h"
#include "base/input_file.h"
#include "base/text.h"

namespace {

// `trimmed` does not strip these bytes. Left at the start of the text, they would hide the '[' of
// a section on the first line, which would then be passed over as standing before any section.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Keys of a window that the simulator reads and the host has no use for:
// passed over without a word. Any other key is named in a warning.
constexpr std::array<std::string_view, 16> QUIET_KEYS = {
    "file_640",  "file_800",         "file_1280",  "file_1600",   "zorder",   "nomenu",
    "nodefault", "child_3d",         "alpha_blend", "no_luminous", "type",     "window_pos",
    "window_size", "render_3d_window", "hidden",    "sizeable",
};

// The result is a view into the caller's text, not a copy; `written_field` relies on that to
// measure the blanks around it. '\r' counts as a blank, so the lines of a CR LF file need no other
// handling when read.
std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its comment: `//` or `;` to the end of the line.
std::string_view without_comment(std::string_view line) {
    // npos is the largest value of its type, so the minimum is the earlier of the two marks, or
    // npos when the line has neither. The result is always a leading part of `line`, which
    // `place_gauge_line` uses to find the comment again.
    std::size_t cut = std::min(line.find("//"), line.find(';'));
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

// "window07" -> 7; "gauge12" -> 12 (one to three digits after the prefix).
std::optional<int> numbered(std::string_view key, std::string_view prefix) {
    // At most three digits means at most 999, so the sum below cannot overflow. The prefix is
    // compared as it stands: callers lower the key's case first. "window7" and "window07" give the
    // same number.
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 3 || !key.starts_with(prefix)) return std::nullopt;
    int number = 0;
    for (char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// `text` cut at its commas, as written (blanks and all); at most `most`
// fields, the last one holding the rest of the text (commas included).
std::vector<std::string_view> raw_fields_of(std::string_view text, std::size_t most) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        // Once `most` - 1 fields are cut, no further comma is looked for. With `most` 2, "a,b,c"
        // gives "a" and "b,c". An empty text still gives one empty field, so callers may use
        // fields[0] unasked, and a comma at the end gives an empty last field.
        std::size_t comma = fields.size() + 1 < most ? text.find(',', start) : std::string_view::npos;
        fields.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// The same, trimmed.
std::vector<std::string_view> fields_of(std::string_view text, std::size_t most) {
    std::vector<std::string_view> fields = raw_fields_of(text, most);
    for (std::string_view& field : fields) field = trimmed(field);
    return fields;
}

// A line the reader passes over, and why.
struct PassOver {
    std::string why;
};
// Never returns, so a helper can go on after its check as if the value were good, as
// `whole_number` does when it reads *number. The throw must happen under `Reader::read`, where
// PassOver is caught.
[[noreturn]] void pass_over(std::string why) { throw PassOver{std::move(why)}; }

// Both bounds are allowed values. `what` names the value in the warning, such as "gauge03 width".
int whole_number(std::string_view field, const std::string& what, int low, int high) {
    // A '+' is taken, as the simulator takes it.
    std::optional<int> number = parse_whole<int>(field.starts_with('+') ? field.substr(1) : field);
    if (!number) pass_over("bad number '" + printable(field) + "' for " + what + " (a whole number is needed)");
    int value = *number;
    if (value < low || value > high)
        pass_over(what + " " + std::to_string(value) + " is out of range (" + std::to_string(low) + " to " +
                  std::to_string(high) + ")");
    return value;
}

double decimal(std::string_view field, const std::string& what) {
    std::string text(field);
    // strtod stops at the first character it cannot use, so `stop` must have reached the end of
    // the text: "1.5x" is refused rather than read as 1.5. It also accepts "inf" and "nan", which
    // the isfinite test turns away.
    char* stop = nullptr;
    double value = text.empty() ? 0 : std::strtod(text.c_str(), &stop);
    if (text.empty() || stop != text.c_str() + text.size() || !std::isfinite(value))
        pass_over("bad number '" + printable(field) + "' for " + what);
    return value;
}

// A module path as a gauge line writes it ("Avionics\Radios.gau"): folders
// under the gauges folder, joined with '/', without the .gau. A path that
// could leave that folder is passed over.
std::string module_path(std::string_view written, const std::string& key) {
    std::string path(written);
    // Backslashes go first, so that the checks below have one separator to look for.
    std::replace(path.begin(), path.end(), '\\', '/');
    // The ending is cut in any letter case, but not when nothing stands before it:
    // "Avionics\Radios.GAU" becomes "Avionics/Radios", while ".gau" alone stays.
    if (path.size() > 4 && lowercase(std::string_view(path).substr(path.size() - 4)) == ".gau") path.resize(path.size() - 4);
    if (path.empty()) pass_over(key + ": the module name is empty");
    // A leading '/' would make the path absolute, and a ':' could name a drive. Control characters
    // are refused with them.
    bool escapes = path.front() == '/' || std::any_of(path.begin(), path.end(), [](char c) {
                       return c == ':' || static_cast<unsigned char>(c) < 0x20;
                   });
    std::size_t start = 0;
    // Looks at the path part by part. The loop runs while `start` equals the size too, so that the
    // empty part after a closing slash is seen: "a/" has the parts "a" and "", and is passed over
    // like "a//b" or "a/../b".
    while (!escapes && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view part = std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start);
        escapes = part.empty() || part == "." || part == "..";
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (escapes) pass_over(key + ": module path '" + printable(written) + "' does not name a file under the gauges folder");
    return path;
}

// Reads the text after '=' of a gauge line. In "Radios!Clock, 10, 20,,40" the fourth field is
// empty, so the width is left unset while the height becomes 40. Any refused field throws, so the
// caller gets a whole gauge or none.
GaugeLine gauge_line(int line, int number, std::string_view value) {
    GaugeLine gauge;
    gauge.number = number;
    gauge.line = line;
    std::string key = "gauge" + std::string(number < 10 ? "0" : "") + std::to_string(number);
    // NAME, x, y, w, h and the parameter: the rest of the line, commas and all.
    std::vector<std::string_view> fields = fields_of(value, 6);
    if (fields.size() < 3 || fields[1].empty() || fields[2].empty())
        pass_over(key + ": expected MODULE[!GAUGE], x, y[, w[, h[, PARAMETER]]] but x and y are not both given");
    std::string_view name = fields[0];
    std::size_t bang = name.find('!');
    gauge.label = std::string(name);
    // Without a '!', `bang` is npos and substr takes the whole name. The label above keeps the
    // name as written, with its '!' and any .gau.
    gauge.module = module_path(trimmed(name.substr(0, bang)), key);
    if (bang != std::string_view::npos) {
        std::string_view inner = trimmed(name.substr(bang + 1));
        if (!inner.empty()) gauge.gauge = std::string(inner);  // "MODULE!" names no gauge: its first one
    }
    gauge.x = whole_number(fields[1], key + " x", -PANEL_MAX_COORDINATE, PANEL_MAX_COORDINATE);
    gauge.y = whole_number(fields[2], key + " y", -PANEL_MAX_COORDINATE, PANEL_MAX_COORDINATE);
    if (fields.size() > 3 && !fields[3].empty()) gauge.width = whole_number(fields[3], key + " width", 1, PANEL_MAX_COORDINATE);
    if (fields.size() > 4 && !fields[4].empty()) gauge.height = whole_number(fields[4], key + " height", 1, PANEL_MAX_COORDINATE);
    if (fields.size() > 5 && !fields[5].empty()) gauge.parameter = std::string(fields[5]);
    return gauge;
}

// "W" or "W, H".
void read_size(WindowConfig& window, std::string_view value) {
    std::vector<std::string_view> fields = fields_of(value, SIZE_MAX);
    if (fields.size() > 2) pass_over("size_mm takes a width and at most a height, not " + std::to_string(fields.size()) + " values");
    // Both numbers are checked before either is stored, so a line with a good width and a bad
    // height changes nothing. "640," counts as a width alone.
    int width = whole_number(fields[0], "size_mm width", 1, PANEL_MAX_COORDINATE);
    std::optional<int> height;
    if (fields.size() == 2 && !fields[1].empty()) height = whole_number(fields[1], "size_mm height", 1, PANEL_MAX_COORDINATE);
    window.size_mm = width;
    window.size_mm_height = height;
}

ColorRgb read_color(std::string_view value) {
    std::vector<std::string_view> fields = fields_of(value, SIZE_MAX);
    if (fields.size() != 3) pass_over("background_color takes R,G,B, not '" + printable(value) + "'");
    // The range 0 to 255 is checked before the cast, so no value is cut short by it.
    return {static_cast<std::uint8_t>(whole_number(fields[0], "background_color red", 0, 255)),
            static_cast<std::uint8_t>(whole_number(fields[1], "background_color green", 0, 255)),
            static_cast<std::uint8_t>(whole_number(fields[2], "background_color blue", 0, 255))};
}

// Reads one text, once: the result is moved out of it at the end. Its state between lines is the
// current section, the window that section fills and the keys taken in it; titles and file_1024=
// names are kept aside until the whole text is read.
class Reader {
public:
    explicit Reader(const std::string& file) : file_(file) {}

    PanelConfig read(std::string_view text) {
        config_.file = file_;
        if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
        int line_number = 0;
        std::size_t start = 0;
        // Runs for `start` equal to the size too: a text that ends in a line break has one more,
        // empty line, which `read_line` ignores. After the last line `start` is one past the size,
        // and the loop ends.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view raw = text.substr(start, end - start);
            start = end + 1;
            ++line_number;
            // Caught line by line, so one bad line costs only itself. What state it leaves matters
            // to the lines after it: see `read_section`, which sets the section before it throws.
            try {
                read_line(line_number, raw);
            } catch (const PassOver& skipped) {
                warn(line_number, skipped.why);
            }
        }
        if (more_warnings_ > 0)
            config_.warnings.push_back(file_ + ": " + std::to_string(more_warnings_) + " more lines passed over");
        // Checked after all lines, as a window section may come anywhere. One section line is
        // enough, even if nothing under it was taken.
        if (config_.windows.empty()) throw HostError(file_ + ": no [WindowNN] section");
        for (auto& [number, each] : config_.windows) {
            // Gauges end up in the order of their numbers, not of their lines. "gauge1" and
            // "gauge01" are different keys with the same number, so both can be there; the stable
            // sort keeps them in file order.
            std::stable_sort(each.gauges.begin(), each.gauges.end(),
                             [](const GaugeLine& a, const GaugeLine& b) { return a.number < b.number; });
            // Titles are joined to their windows only now, because [Window Titles] may stand
            // before or after the sections it names. A title for a window the text does not have
            // is dropped.
            if (auto title = titles_.find(number); title != titles_.end()) each.title = title->second;
            if (auto other = file_1024_.find(number); other != file_1024_.end() && !each.background_file) {
                each.background_file = other->second.first;
                each.background_line = other->second.second;
            }
        }
        return std::move(config_);
    }

private:
    // Adds the place to the reason, as in "panel.cfg:12: unknown key 'foo'; the line is passed
    // over". What goes beyond the limit ends up in the one summary line `read` adds, so the list
    // can hold one more than the limit.
    void warn(int line, const std::string& why) {
        // Past the limit only counted: a file of nothing but bad lines costs
        // no more than its size.
        bool says_so = why.ends_with("passed over");  // a section's lines, passed over with it
        if (config_.warnings.size() < PANEL_CONFIG_MAX_WARNINGS)
            config_.warnings.push_back(file_ + ":" + std::to_string(line) + ": " + why +
                                       (says_so ? "" : "; the line is passed over"));
        else
            ++more_warnings_;
    }

    void read_line(int line_number, std::string_view raw) {
        // Tested on the raw line, so a NUL inside a comment has the line passed over as well.
        if (raw.find('\0') != std::string_view::npos) pass_over("a NUL byte");
        std::string_view line = trimmed(without_comment(raw));
        if (line.empty()) return;
        if (line.front() == '[') return read_section(line_number, line);
        // This also silences the lines under a malformed or repeated section line: the warning for
        // that line already covers them.
        if (section_ == Section::other) return;  // views and the like: not the host's
        if (section_ == Section::none) pass_over("'" + printable(line) + "' stands before any [section]");
        // The first '=' divides the line, so a value may hold more of them. The key is lowered for
        // comparing, while the value keeps its letter case.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) pass_over("malformed line '" + printable(line) + "' (expected key=value)");
        std::string key = lowercase(trimmed(line.substr(0, equals)));
        std::string_view value = trimmed(line.substr(equals + 1));
        if (key.empty()) pass_over("malformed line '" + printable(line) + "' (no key before '=')");
        if (auto seen = keys_seen_.find(key); seen != keys_seen_.end())
            pass_over("key '" + printable(key) + "' given again in this section (the first, at line " +
                      std::to_string(seen->second) + ", holds)");
        // Keys here other than windowNN are ignored without a warning, but still count as seen.
        if (section_ == Section::titles) {
            keys_seen_.emplace(key, line_number);
            if (auto number = numbered(key, "window")) titles_[*number] = std::string(value);
            return;
        }
        // Throws when the value is refused, and the key is then not recorded: after "visible=5", a
        // later "visible=1" in the same section is taken.
        read_window_key(line_number, key, value);
        keys_seen_.emplace(key, line_number);  // only once it was taken
    }

    // Everything is reset before the checks. If one of them throws, `section_` is already `other`,
    // and the lines below cannot land in the window before.
    void read_section(int line_number, std::string_view line) {
        keys_seen_.clear();
        window_ = nullptr;
        section_ = Section::other;
        if (line.back() != ']')
            pass_over("malformed section line '" + printable(line) + "' (no ']'); the lines under it are passed over");
        // The line starts with '[' and ends with ']', so it has at least two characters and the
        // length cannot wrap below zero.
        std::string_view written = trimmed(line.substr(1, line.size() - 2));
        std::string name = lowercase(written);
        if (name == "window titles") {
            section_ = Section::titles;
        } else if (auto number = numbered(name, "window")) {
            // For a number already present try_emplace leaves the first window untouched, and its
            // line goes into the warning. "[Window1]" and "[Window01]" are the same window here.
            auto [it, fresh] = config_.windows.try_emplace(*number);
            if (!fresh)
                pass_over("section [" + printable(written) + "] given again (the first, at line " +
                          std::to_string(it->second.line) + ", holds); the lines under it are passed over");
            section_ = Section::window;
            window_ = &it->second;
            window_->number = *number;
            window_->line = line_number;
        }
    }

    // Needs `window_` set, which holds because `read_section` sets it together with
    // Section::window, and `read_line` gets here in no other section.
    void read_window_key(int line_number, const std::string& key, std::string_view value) {
        WindowConfig& window = *window_;
        if (key == "file" || key == "file_1024") {
            if (value.empty()) pass_over(key + "= names no bitmap");
            // file= is the window's bitmap; file_1024= stands in when there
            // is no file=.
            if (key == "file") {
                window.background_file = std::string(value);
                window.background_line = line_number;
            } else {
                // Kept aside, as a file= may still follow in this section; `read` decides once all
                // lines are in.
                file_1024_[window.number] = {std::string(value), line_number};
            }
        } else if (key == "size_mm") {
            read_size(window, value);
            window.size_line = line_number;
        } else if (key == "background_color") {
            window.background_color = read_color(value);
        } else if (key == "window_size_ratio") {
            double ratio = decimal(value, "window_size_ratio");
            if (!(ratio > 0 && ratio <= 100))
                pass_over("window_size_ratio " + printable(value) + " is out of range (above 0, at most 100)");
            window.window_size_ratio = ratio;
        } else if (key == "position") {
            window.position = whole_number(value, "position", 0, 8);
        } else if (key == "visible") {
            window.visible = whole_number(value, "visible", 0, 1) == 1;
        } else if (key == "ident") {
            if (value.empty()) pass_over("ident= is empty");
            window.ident = std::string(value);
        } else if (auto number = numbered(key, "gauge")) {
            // `gauge_line` runs before the push, so a refused line adds no gauge.
            window.gauges.push_back(gauge_line(line_number, *number, value));
        } else if (std::find(QUIET_KEYS.begin(), QUIET_KEYS.end(), key) == QUIET_KEYS.end()) {
            pass_over("unknown key '" + printable(key) + "'");
        }
    }

    // `none` and `other` differ in what happens to a line: before the first section it is warned
    // about, while in a section the host does not use it is skipped silently.
    enum class Section { none, titles, window, other };

    std::string file_;
    PanelConfig config_;
    Section section_ = Section::none;
    WindowConfig* window_ = nullptr;
    std::map<int, std::string> titles_;
    std::map<std::string, int> keys_seen_;  // in the current section, with their line
    std::map<int, std::pair<std::string, int>> file_1024_;  // by window: the name and its line
    std::size_t more_warnings_ = 0;  // beyond PANEL_CONFIG_MAX_WARNINGS
};

}  // namespace

// `file` is not opened here: it names the text in the result, the warnings and the error.
PanelConfig parse_panel_config(std::string_view text, const std::string& file) { return Reader(file).read(text); }

PanelConfig read_panel_config(const std::filesystem::path& path) {
    return parse_panel_config(read_regular_file(path, PANEL_CONFIG_MAX_BYTES, "panel.cfg"), path.string());
}

namespace {

// A gauge line's field as written: the blanks before it, its text, the
// blanks after.
struct WrittenField {
    // The three views follow one another in the line, so `whole` gives back exactly what was
    // written.
    std::string_view before, text, after;
    std::string whole() const { return std::string(before) + std::string(text) + std::string(after); }
};

WrittenField written_field(std::string_view raw) {
    std::string_view text = trimmed(raw);
    // `text` lies inside `raw`, so the distance between their starts is the number of blanks
    // before it: "  12 " gives two blanks, "12" and one blank.
    std::size_t start = static_cast<std::size_t>(text.data() - raw.data());
    if (text.empty()) start = raw.size();  // all blanks: before it
    return {raw.substr(0, start), text, raw.substr(start + text.size())};
}

// Takes a '+' as `whole_number` does, but answers nullopt instead of throwing. A field "+10" thus
// already holds 10 and keeps its sign when 10 is wanted.
std::optional<int> written_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_whole<int>(text);
}

// A field with `wanted` in it (or emptied), as written when it already
// holds that.
std::string renumbered(const WrittenField& field, std::optional<int> wanted) {
    if (wanted ? written_number(field.text) == wanted : field.text.empty()) return field.whole();
    std::string number = wanted ? std::to_string(*wanted) : std::string();
    std::string before(field.before);
    if (!before.empty() && before.find_first_not_of(' ') == std::string::npos) {
        // Right-aligned columns stay aligned: the number ends where it ended.
        std::ptrdiff_t room = static_cast<std::ptrdiff_t>(before.size() + field.text.size()) -
                              static_cast<std::ptrdiff_t>(number.size());
        // "   5" set to 120 has 4 places and needs 3, so one blank stays: " 120". With " 5" the
        // room would be -1, hence the signed sum; one blank is kept and the field grows. Blanks
        // that include a tab are left alone, since their width is not known here.
        before.assign(static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, room)), ' ');
    }
    return before + number + std::string(field.after);
}

}  // namespace

// Rewrites the place in one gauge line and keeps the rest as written: key, name, parameter,
// spacing and comment. The line comes without its line end. Throws HostError if it is no gauge
// line or lacks x or y.
std::string place_gauge_line(std::string_view line, const GaugePlace& place) {
    std::string_view content = without_comment(line);
    std::string_view comment = line.substr(content.size());
    std::size_t equals = content.find('=');
    if (equals == std::string_view::npos || !numbered(lowercase(trimmed(content.substr(0, equals))), "gauge"))
        throw HostError("not a gauge line (gaugeNN=...)");
    std::vector<WrittenField> fields;
    // The same limit of 6 as in `gauge_line`, so commas in the parameter do not count as field
    // borders.
    for (std::string_view raw : raw_fields_of(content.substr(equals + 1), 6)) fields.push_back(written_field(raw));
    if (fields.size() < 3 || fields[1].text.empty() || fields[2].text.empty())
        throw HostError("a gauge line without x and y");

    // x, y, width, height are fields 1 to 4; the name and the parameter
    // string stay as written.
    const std::optional<int> numbers[] = {place.x, place.y, place.width, place.height};
    std::string out(content.substr(0, equals + 1));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += i >= 1 && i <= 4 ? renumbered(fields[i], numbers[i - 1]) : fields[i].whole();
    }
    // A width or height the line lacks goes after its last field, before
    // the blanks that end it, written as the line writes its y.
    std::size_t wanted = place.height ? 5 : place.width ? 4 : 0;
    if (wanted > fields.size()) {
        std::string tail(fields.back().after);
        // The closing blanks are taken off and put back after the new fields, so a comment keeps
        // its distance from the last value.
        out.resize(out.size() - tail.size());
        std::string separator = fields[2].before.empty() ? "," : ", ";
        for (std::size_t i = fields.size(); i < wanted; ++i) {
            out += separator;
            if (numbers[i - 1]) out += std::to_string(*numbers[i - 1]);
        }
        out += tail;
    }
    return out + std::string(comment);
}

// `places` is keyed by line number, counted from 1 at each '\n' as `Reader` counts, so the lines
// it records can serve as keys. The map runs in rising order, which lets one iterator keep step
// with the lines. A failure throws before anything is returned, so there is no half-changed text.
std::string place_gauges(std::string_view text, const std::map<int, GaugePlace>& places) {
    std::string out;
    out.reserve(text.size() + 64 * places.size());
    int number = 0;
    std::size_t start = 0;
    auto next = places.begin();
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        ++number;
        if (next != places.end() && next->first == number) {
            // The line end (LF or CR LF) stays as the file has it.
            bool cr = !line.empty() && line.back() == '\r';
            // Otherwise the '\r' would count among the blanks or the comment that end the line.
            if (cr) line.remove_suffix(1);
            try {
                out += place_gauge_line(line, next->second);
            } catch (const HostError& error) {
                throw HostError("line " + std::to_string(number) + ": " + error.what());
            }
            if (cr) out += '\r';
            ++next;
        } else {
            out += line;
        }
        // Leaves before adding a line break, so a last line without one stays so. A text that ends
        // in a line break has an empty line after it, which is counted too.
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    // A key left over matched no line, so the text is not the one the places were made for, or the
    // number is wrong.
    if (next != places.end())
        throw HostError("line " + std::to_string(next->first) + ": beyond the file's " + std::to_string(number) +
                        " lines");
    return out;
}
