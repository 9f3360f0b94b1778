/*
 * Turns a text of timed steps into a checked Scenario, plays it frame by frame, and writes a live
 * session down in the same text form. parse_scenario gives line after line to one LineReader,
 * which carries the last time and the step plan along and appends to the Scenario. ScenarioPlayer
 * walks those steps forward with next_ and last_time_, so its times must not go down without a
 * rewind. ScenarioRecorder counts update passes as its clock and divides them as play_frame
 * divides frames, so a recorded step falls due at the same frame when played.
 */
#include "core/scenario.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/input_file.h"
#include "base/text.h"
#include "core/variables.h"
#include "numbers.h"

namespace {

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

constexpr std::string_view STEP_WORDS = "set, set-bits, click, update, ramp or end";

// State that lasts from line to line. parse_scenario fills it by position, so a member added or
// moved here changes that initializer too. previous_time_text keeps the time as written, for
// messages to quote.
struct LineReader {
    const std::string& name;
    double previous_time = 0;
    std::string previous_time_text = "0";
    bool ended = false;
    RunPlan plan;  // the steps in the command line's grammar, and its bound on update passes
    Scenario& scenario;

    void read(std::string_view line, int number) {
        // A '#' starts a comment even in the middle of a word. On a CR LF line the comment takes
        // the CR with it; otherwise the next line removes it.
        if (std::size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> words = words_of(line);
        if (words.empty()) return;
        auto fail = [&](const std::string& what) -> HostError {
            return HostError(name + ":" + std::to_string(number) + ": " + what);
        };
        std::optional<double> read_time = parse_decimal(words[0]);
        if (!read_time || *read_time < 0)
            throw fail("'" + printable(words[0]) + "' is not a time in seconds (a decimal number 0 or more)");
        double time = *read_time;
        if (time > MAX_SCENARIO_SECONDS)
            throw fail("time " + printable(words[0]) + " is beyond the longest scenario, " +
                       std::to_string(static_cast<int>(MAX_SCENARIO_SECONDS)) + " seconds");
        // Equal times pass, so several steps may share one moment; they run in the order of their
        // lines.
        if (time < previous_time)
            throw fail("time " + printable(words[0]) + " goes backwards: the step before is at " + previous_time_text);
        if (ended) throw fail("a step after 'end'");
        if (words.size() < 2) throw fail("a time without a step (" + std::string(STEP_WORDS) + ")");
        previous_time = time;
        previous_time_text = printable(words[0]);
        // The maximum, since an earlier ramp may end later: after a ramp at 1 until 5, a step at 2
        // leaves the duration at 5. An 'end' line counts here too, which is how it lengthens a
        // run.
        scenario.duration = std::max(scenario.duration, time);

        std::string_view word = words[1];
        std::vector<std::string_view> arguments(words.begin() + 2, words.end());
        auto expect = [&](std::size_t count, std::string_view form) {
            if (arguments.size() != count)
                throw fail(std::string(word) + " takes " + std::string(form) + ", not " +
                           std::to_string(arguments.size()) + " word" + (arguments.size() == 1 ? "" : "s"));
        };
        // Puts the step through the command line's parser, so "set 12 3.5" is checked as --set
        // 12=3.5. The one plan gathers the whole scenario's commands, and a StepError is thrown
        // again as a HostError to gain the line number.
        auto add = [&](std::string_view option, const std::string& value) {
            try {
                add_step(plan, option, value, "picture");
            } catch (const StepError& error) {
                throw fail(std::string(word) + ": " + error.what());
            }
            scenario.steps.push_back({time, number, plan.steps.back()});
        };
        if (word == "set") {
            expect(2, "ID VALUE");
            add("--set", std::string(arguments[0]) + "=" + std::string(arguments[1]));
        } else if (word == "set-bits") {
            expect(2, "ID 0xHHHHHHHHHHHHHHHH");
            add("--set-bits", std::string(arguments[0]) + "=" + std::string(arguments[1]));
        } else if (word == "click") {
            expect(1, "X,Y");
            add("--click", std::string(arguments[0]));
        } else if (word == "update") {
            expect(1, "N");
            add("--update", std::string(arguments[0]));
        } else if (word == "ramp") {
            expect(7, "ID from VALUE to VALUE until TIME");
            if (arguments[1] != "from" || arguments[3] != "to" || arguments[5] != "until")
                throw fail("ramp takes ID from VALUE to VALUE until TIME");
            Ramp ramp{};
            std::optional<std::uint32_t> id = parse_variable_id(arguments[0]);
            if (!id) throw fail("ramp: variable id '" + printable(arguments[0]) + "' is not a whole number 1 to 4294967295");
            ramp.id = *id;
            auto value = [&](std::string_view word) {
                std::optional<double> read = parse_decimal(word);
                if (!read) throw fail("ramp: '" + printable(word) + "' is not a decimal number");
                return *read;
            };
            ramp.from = value(arguments[2]);
            ramp.to = value(arguments[4]);
            // An end equal to the start is allowed: advance_to then writes the final value at once
            // and does not divide by the zero length.
            std::optional<double> until = parse_decimal(arguments[6]);
            if (!until || *until < time)
                throw fail("ramp: until '" + printable(arguments[6]) + "' is not a time at or after the ramp's start, " +
                           printable(words[0]));
            ramp.until = *until;
            if (ramp.until > MAX_SCENARIO_SECONDS)
                throw fail("ramp: until " + printable(arguments[6]) + " is beyond the longest scenario, " +
                           std::to_string(static_cast<int>(MAX_SCENARIO_SECONDS)) + " seconds");
            scenario.duration = std::max(scenario.duration, ramp.until);
            scenario.steps.push_back({time, number, ramp});
        } else if (word == "end") {
            expect(0, "nothing more");
            ended = true;
        } else {
            throw fail("unknown step '" + printable(word) + "' (the steps are " + std::string(STEP_WORDS) + ")");
        }
    }
};

}  // namespace

Scenario parse_scenario(std::string_view text, const std::string& name) {
    if (text.size() > MAX_SCENARIO_BYTES)
        throw HostError(name + ": " + std::to_string(text.size()) + " bytes, more than a scenario may have (" +
                        std::to_string(MAX_SCENARIO_BYTES) + ")");
    // A UTF-8 byte-order mark (as some Windows editors write) is no step.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Bytes no text file holds, and line ends it does not use, named as
    // such rather than as a step they happen to spoil.
    auto line_of = [&](std::size_t at) {
        return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw HostError(name + ":" + line_of(nul) + ": a NUL byte: a scenario is a text file");
    // A CR as the very last byte passes, as LineReader strips it like one before an LF.
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1))
        if (cr + 1 < text.size() && text[cr + 1] != '\n')
            throw HostError(name + ":" + line_of(cr) +
                            ": a carriage return that ends no line: lines end in LF or CR LF, not CR alone");
    Scenario scenario;
    scenario.name = name;
    LineReader reader{name, 0, "0", false, {}, scenario};
    int number = 0;
    std::size_t at = 0;
    // With <= a text that ends in a newline, or is empty, gives one more empty line, which read
    // skips.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        reader.read(text.substr(at, end - at), ++number);
        at = end + 1;
    }
    return scenario;
}

Scenario read_scenario(const std::filesystem::path& file) {
    return parse_scenario(read_regular_file(file, MAX_SCENARIO_BYTES, "scenario"), file.string());
}

void check_clicks(const Scenario& scenario, const Rect& picture, std::string_view space) {
    for (const ScenarioStep& step : scenario.steps) {
        // A ramp is no Step and most commands are no Click; both give null here and are passed
        // over.
        const Step* command = std::get_if<Step>(&step.action);
        const Click* click = command != nullptr ? std::get_if<Click>(command) : nullptr;
        if (click == nullptr || picture.contains(click->x, click->y)) continue;
        throw HostError(scenario.name + ":" + std::to_string(step.line) + ": click " + std::to_string(click->x) +
                        "," + std::to_string(click->y) + " is outside the " + std::string(space) + " (" +
                        std::to_string(picture.width) + " x " + std::to_string(picture.height) + " pixels)");
    }
}

// Runs the commands that have come due, in order, then writes each begun ramp's value for this
// time, so a ramp wins over a set of the same variable in the same call. A ramp from 0 to 10
// between seconds 1 and 3 writes 5 at second 2. The first call at or past its end writes the final
// value exactly, even if frames were skipped; after that last_time_ keeps the ramp silent.
void ScenarioPlayer::advance_to(double time, ScenarioTarget& target) {
    const std::vector<ScenarioStep>& steps = scenario_.steps;
    for (; next_ < steps.size() && steps[next_].time <= time; ++next_)
        if (const Step* step = std::get_if<Step>(&steps[next_].action)) target.run(*step);
    for (std::size_t i = 0; i < next_; ++i) {
        const Ramp* ramp = std::get_if<Ramp>(&steps[i].action);
        if (ramp == nullptr || last_time_ >= ramp->until) continue;
        double start = steps[i].time;
        double value = time >= ramp->until ? ramp->to
                                            : ramp->from + (ramp->to - ramp->from) * (time - start) / (ramp->until - start);
        // As --set writes it: variable 307 as its 32-bit integer.
        std::uint64_t slot = VariableStore::holds_integer(ramp->id)
                                 ? VariableStore::integer_slot(truncate_to_int32(value))
                                 : std::bit_cast<std::uint64_t>(value);
        target.run(SetVariable{ramp->id, slot});
    }
    last_time_ = time;
}

void ScenarioPlayer::play_frame(int frame, ScenarioTarget& target) {
    // Steps come before the pass, so the gauge's update already sees this frame's values. Frame 36
    // is second 2.
    advance_to(static_cast<double>(frame) / FRAMES_PER_SECOND, target);
    target.run(UpdatePasses{1});
}

void ScenarioPlayer::rewind() {
    next_ = 0;
    // Below any time a step can have: with 0, a ramp that starts and ends at 0 would count as
    // finished and never be written. The target keeps its variables; only the position goes back.
    last_time_ = -1;
}

int scenario_frame_count(const Scenario& scenario) {
    // One more than the last frame's number, as frame 0 counts: 1 second gives 19 frames, 1.01
    // seconds 20. The 1e-9 keeps a product that rounding left just above a whole number from
    // adding a frame.
    return static_cast<int>(std::ceil(scenario.duration * FRAMES_PER_SECOND - 1e-9)) + 1;
}

namespace {

// The time of frame `frame`, in the shortest text that reads back as the very
// double frame / 18, so that the step is due at that frame and not after.
std::string frame_time(std::uint64_t frame) {
    // The shortest form of a double has at most 24 characters, so it fits and error needs no
    // check.
    char text[32];
    double time = static_cast<double>(frame) / FRAMES_PER_SECOND;
    auto [end, error] = std::to_chars(text, text + sizeof text, time);
    return std::string(text, end);
}

}  // namespace

void ScenarioRecorder::line(const std::string& text) {
    // Once over a limit nothing more is added, so the recording is cut off at one point and has no
    // gaps.
    if (overflowed_) return;
    if (steps_.size() + text.size() > MAX_TEXT ||
        static_cast<double>(passes_) / FRAMES_PER_SECOND > MAX_SCENARIO_SECONDS) {
        overflowed_ = true;
        return;
    }
    steps_ += text;
}

void ScenarioRecorder::record(const Step& step) {
    if (const auto* passes = std::get_if<UpdatePasses>(&step)) {
        // Passes write no line but move the clock. A click after 36 of them is written at second
        // 2, and play_frame(36) runs it before the 37th pass, as it happened live.
        passes_ += passes->count;
        if (passes->count > 0) steps_after_last_pass_ = false;
        if (static_cast<double>(passes_) / FRAMES_PER_SECOND > MAX_SCENARIO_SECONDS + 1) overflowed_ = true;
        return;
    }
    std::string time = frame_time(passes_);
    if (const auto* set = std::get_if<SetVariable>(&step)) {
        // "0x", 16 digits and the closing zero make 19. The bits, unlike a decimal number, bring
        // back any slot exactly, be it an integer or a double.
        char bits[19];
        std::snprintf(bits, sizeof bits, "0x%016llx", static_cast<unsigned long long>(set->slot));
        line(time + " set-bits " + std::to_string(set->id) + " " + bits + "\n");
    } else if (const auto* click = std::get_if<Click>(&step)) {
        line(time + " click " + std::to_string(click->x) + "," + std::to_string(click->y) + "\n");
    } else {
        return;  // install and kill: not asked for by the live panel
    }
    steps_after_last_pass_ = true;
}

// The text must hold no line break, or what follows it would be read as a step.
void ScenarioRecorder::comment(const std::string& text) { line("# " + frame_time(passes_) + " " + text + "\n"); }

// The end line makes a replay run as many passes as were recorded: 36 passes end at frame 35, and
// scenario_frame_count gives 36. A step after the last pass belongs to frame 36, so the replay
// needs one pass more. With no passes, 0 is kept, as the unsigned count would wrap below it.
std::string ScenarioRecorder::text() const {
    // The frame of the last pass, or of the steps done after it.
    std::uint64_t last_frame = steps_after_last_pass_ || passes_ == 0 ? passes_ : passes_ - 1;
    return "# recorded in gaugehost's live panel: " + std::to_string(passes_) + " update passes, " +
           "18 a second\n" + steps_ + frame_time(last_frame) + " end\n";
}
