/*
 * Turns a template into scdoc source line by line: an ordinary line is copied, and a line that is
 * only a placeholder gives way to text built from the command table. Table rows become entries
 * with a marked-up head and a sentence of text, laid out under the placeholder's own indentation.
 * Placed commands are counted on the way and the counts checked after the last line, so the caller
 * gets either the whole page or an exception.
 */
#include "cli/manual_page.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// One entry of a list: its head in bold and underline, then its text
// indented below it.
struct Entry {
    // Both fields hold finished scdoc markup: entries() writes them unchanged, so whoever fills an
    // Entry does the escaping.
    std::string head;
    std::string text;
};

// Text for scdoc: its markup characters taken literally.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A help line ("write variable ID: ...") as a sentence.
std::string sentence(std::string_view help) {
    // Escaping first means that help starting with a markup character has a backslash at text[0],
    // which toupper leaves alone. Empty help comes out as a lone full stop.
    std::string text = escaped(help);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.ends_with('.')) text += '.';
    return text;
}

// The search resumes after the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty, or the loop would never end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string entries(const std::vector<Entry>& list, const std::string& indent) {
    std::string out;
    for (const Entry& entry : list) {
        if (!out.empty()) out += "\n";
        out += indent + entry.head + "\n" + indent + "\t" + entry.text + "\n";
    }
    return out;
}

// An option without a value stays a bare name: scdoc_synopsis would carry a trailing space over
// into the head.
std::string joined(std::string_view name, std::string_view value) {
    return value.empty() ? std::string(name) : std::string(name) + " " + std::string(value);
}

std::vector<Entry> step_entries(std::string_view click_space) {
    std::vector<Entry> list;
    // {space} is filled in before sentence() runs, so the inserted words are escaped along with
    // the rest.
    for (const StepSpec& step : step_specs())
        list.push_back({scdoc_synopsis(joined(step.name, step.value_name)),
                        sentence(replaced(std::string(step.help), "{space}", click_space))});
    return list;
}

std::vector<Entry> option_entries(const CommandSpec& command) {
    std::vector<Entry> list;
    if (!command.operand.empty())
        list.push_back({scdoc_synopsis(command.operand), sentence(command.operand_help)});
    // This text has markup of its own, so it bypasses sentence(), which would escape the
    // asterisks; only click_space is escaped.
    if (command.takes_steps)
        list.push_back({scdoc_synopsis("STEP..."), "Any of the steps (see *STEPS*), run in the order given; *--click* "
                                                   "is at a pixel of the " + escaped(command.click_space) + "."});
    if (!command.output.empty())
        list.push_back({scdoc_synopsis(joined("-o", command.output)), sentence(command.output_help)});
    for (const OptionSpec& option : command.options)
        list.push_back({scdoc_synopsis(joined(option.name, option.value_name)), sentence(option.help)});
    return list;
}

}  // namespace

std::string scdoc_synopsis(std::string_view synopsis) {
    std::string out;
    std::size_t start = 0;
    while (start <= synopsis.size()) {
        std::size_t end = std::min(synopsis.find(' ', start), synopsis.size());
        std::string_view word = synopsis.substr(start, end - start);
        if (!out.empty()) out += ' ';
        // Brackets and an ellipsis stand as they are around the word's core
        // (a dot inside it, as in FILE.png, is part of the core).
        std::size_t first = word.find_first_not_of('[');
        // For `[STEP]...` first is 1 and last moves back from 9 to 5, which leaves STEP as the
        // core.
        std::size_t last = word.size();
        while (last > first && (word[last - 1] == ']' || word[last - 1] == '.')) --last;
        // A word without a core is copied as it stands: `[` alone gives npos, and `...` brings
        // last down to first.
        if (first == std::string_view::npos || last - first == 0) {
            out += word;
        } else {
            std::string_view core = word.substr(first, last - first);
            out += word.substr(0, first);
            // A leading dash makes the word literal whatever follows. Without one, a single
            // capital, digit or dot is enough to make it a value to fill in.
            bool literal = core.starts_with('-') ||
                           std::all_of(core.begin(), core.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)) || c == '-'; });
            // Tested before `literal`, since a bare | would otherwise be underlined as a value.
            if (core == "|") {
                out += core;
            } else if (literal) {
                out += "*" + escaped(core) + "*";
            } else {
                // What the user fills in: each part between = and , underlined.
                std::size_t part = 0;
                // `ID=VALUE` is cut into 0 to 2 and 3 to 8, with the = copied between them
                // unmarked. An empty part is skipped, so no pair of underscores with nothing
                // inside is written.
                while (part <= core.size()) {
                    std::size_t stop = std::min(core.find_first_of("=,", part), core.size());
                    if (stop > part) out += "_" + escaped(core.substr(part, stop - part)) + "_";
                    if (stop < core.size()) out += core[stop];
                    part = stop + 1;
                }
            }
            out += word.substr(last);
        }
        start = end + 1;
    }
    return out;
}

std::string manual_page_source(std::string_view template_text, const std::vector<CommandSpec>& commands) {
    // Counted separately because each command needs exactly one line of both kinds. std::less<>
    // lets find() take a name without building a std::string.
    std::map<std::string, int, std::less<>> commands_placed, options_placed;
    auto find_command = [&](std::string_view name, int line) -> const CommandSpec& {
        for (const CommandSpec& command : commands)
            if (command.name == name) return command;
        throw HostError("line " + std::to_string(line) + ": '" + std::string(name) + "' is no command of gaugehost");
    };
    std::string out;
    int number = 0;
    std::size_t start = 0;
    while (start < template_text.size()) {
        std::size_t end = template_text.find('\n', start);
        // A last line without a newline still counts, and is written with one.
        if (end == std::string_view::npos) end = template_text.size();
        std::string_view line = template_text.substr(start, end - start);
        start = end + 1;
        ++number;
        std::size_t text_start = line.find_first_not_of('\t');
        // A line of tabs alone is all indent; its text is then empty and the line is copied.
        std::string indent(line.substr(0, text_start == std::string_view::npos ? line.size() : text_start));
        std::string_view text = line.substr(indent.size());
        // `@@` is too short to be a placeholder and is copied. Longer text between two @ signs
        // must match a case below, so a misspelt placeholder throws instead of reaching the page.
        if (!(text.size() > 2 && text.starts_with('@') && text.ends_with('@'))) {
            out += std::string(line) + "\n";
            continue;
        }
        std::string_view placeholder = text.substr(1, text.size() - 2);
        if (placeholder == "SYNOPSIS") {
            for (const CommandSpec& command : commands)
                out += indent + "*gaugehost* " + scdoc_synopsis(command_synopsis(command)) + "\n\n";
            out += indent + "*gaugehost* *help* [_COMMAND_]\n\n";
            out += indent + "*gaugehost* *--help* | *--version*\n";
        } else if (placeholder == "STEPS") {
            out += entries(step_entries("gauge"), indent);
        } else if (placeholder == "EXAMPLES") {
            // With {share} filled in, the example `probe {share}/monoread.gau` reads `gaugehost
            // probe /usr/share/gaugehost/monoread.gau`.
            for (const CommandSpec& command : commands)
                for (std::string_view example : command.examples)
                    out += indent + "gaugehost " + replaced(std::string(example), "{share}", INSTALLED_SHARE_DIRECTORY) +
                           "\n";
        } else if (placeholder.starts_with("COMMAND ")) {
            // "COMMAND " and "OPTIONS " are both 8 characters long, so substr(8) is the name in
            // either case.
            const CommandSpec& command = find_command(placeholder.substr(8), number);
            ++commands_placed[std::string(command.name)];
            out += indent + scdoc_synopsis(command_synopsis(command)) + "\n";
        } else if (placeholder.starts_with("OPTIONS ")) {
            const CommandSpec& command = find_command(placeholder.substr(8), number);
            ++options_placed[std::string(command.name)];
            out += entries(option_entries(command), indent);
        } else {
            throw HostError("line " + std::to_string(number) + ": unknown line @" + std::string(placeholder) + "@");
        }
    }
    for (const CommandSpec& command : commands)
        for (auto* placed : {&commands_placed, &options_placed}) {
            // A command that was never placed has no map entry and counts as 0; one placed twice
            // counts as 2. Both throw.
            auto found = placed->find(command.name);
            int count = found == placed->end() ? 0 : found->second;
            std::string what = placed == &commands_placed ? "@COMMAND " : "@OPTIONS ";
            if (count != 1)
                throw HostError("the command " + std::string(command.name) + " needs one line " + what +
                                std::string(command.name) + "@, not " + std::to_string(count));
        }
    return out;
}
