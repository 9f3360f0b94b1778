// The scenario reader and player: what a file says, what is wrong with a bad
// one (file, line and fault), and what playing it writes when.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "core/scenario.h"
#include "support/table.h"

namespace {

std::string failure_of(const std::string& text) {
    try {
        parse_scenario(text, "plan.scenario");
    } catch (const HostError& error) {
        return error.what();
    }
    return "(read without an error)";
}

struct BadScenario {
    const char* name;
    std::string text;
    std::string message;  // the whole line, or its start when it ends in "..."
};

void PrintTo(const BadScenario& c, std::ostream* out) { *out << c.name; }

class BadScenarios : public testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarios, NameFileLineAndFault) {
    const BadScenario& c = GetParam();
    std::string message = failure_of(c.text);
    if (c.message.ends_with("..."))
        EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
    else
        EXPECT_EQ(message, c.message);
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Scenario, BadScenarios,
    testing::Values(
        BadScenario{"TimeGoingBackwards", "1 set 64 1\n# a comment\n0.5 set 64 2\n",
                    "plan.scenario:3: time 0.5 goes backwards: the step before is at 1"},
        BadScenario{"UnknownStep", "0 set 64 1\n0 jump 3\n",
                    "plan.scenario:2: unknown step 'jump' (the steps are set, set-bits, click, update, ramp or end)"},
        BadScenario{"BadNumber", "0 set 64 fast\n",
                    "plan.scenario:1: set: 'fast' is not a decimal number, nan, inf or -inf"},
        BadScenario{"BadInteger", "0 set 307 1.5\n",
                    "plan.scenario:1: set: variable 307 takes a 32-bit integer, not '1.5'"},
        BadScenario{"BadBits", "0 set-bits 64 0x12\n", "plan.scenario:1: set-bits: expected 0x and 16 ..."},
        BadScenario{"BadClick", "0 click 10;20\n", "plan.scenario:1: click: expected X,Y in whole ..."},
        BadScenario{"BadTime", "soon set 64 1\n",
                    "plan.scenario:1: 'soon' is not a time in seconds (a decimal number 0 or more)"},
        BadScenario{"NegativeTime", "-1 set 64 1\n", "plan.scenario:1: '-1' is not a time in seconds..."},
        BadScenario{"TimeNotANumber", "nan set 64 1\n", "plan.scenario:1: 'nan' is not a time in seconds..."},
        BadScenario{"TimeBeyondTheLongest", "601 set 64 1\n",
                    "plan.scenario:1: time 601 is beyond the longest scenario, 600 seconds"},
        BadScenario{"TimeWithoutStep", "3\n", "plan.scenario:1: a time without a step..."},
        BadScenario{"WrongWordCount", "0 set 64\n", "plan.scenario:1: set takes ID VALUE, not 1 word"},
        BadScenario{"RampEndingBeforeItStarts", "2 ramp 128 from 0 to 100 until 1\n",
                    "plan.scenario:1: ramp: until '1' is not a time at or after the ramp's start, 2"},
        BadScenario{"RampWithoutItsWords", "0 ramp 128 0 100 1 2 3 4\n",
                    "plan.scenario:1: ramp takes ID from VALUE to VALUE until TIME"},
        BadScenario{"RampBadValue", "0 ramp 128 from 0 to lots until 2\n",
                    "plan.scenario:1: ramp: 'lots' is not a decimal number"},
        BadScenario{"RampVariableZero", "0 ramp 0 from 0 to 1 until 2\n",
                    "plan.scenario:1: ramp: variable id '0' is not a whole number 1 to 4294967295"},
        BadScenario{"StepAfterEnd", "0 set 64 1\n5 end\n6 set 64 2\n", "plan.scenario:3: a step after 'end'"},
        BadScenario{"TooManyUpdatePasses", "0 update 999999\n1 update 2\n",
                    "plan.scenario:2: update: the steps ask for 1000001 update passes; at most 1000000 in one run"},
        // Lines count from 1 through comments, blank lines and CRLF ends;
        // bytes from the file are shown escaped.
        BadScenario{"LineCountAndEscapes", "# title\r\n\r\n0 set 64 1\r\n0 z\x01p\r\n",
                    "plan.scenario:4: unknown step 'z\\x01p' (the steps are ..."},
        // A NUL or CR-only line ends are named as what they are, at their line.
        BadScenario{"NulByte", std::string("0 set 64 1\n1 set 6\0 4 2\n", 24),
                    "plan.scenario:2: a NUL byte: a scenario is a text file"},
        BadScenario{"CarriageReturnsOnly", "0 set 64 1\r1 set 64 2\r",
                    "plan.scenario:1: a carriage return that ends no line: lines end in LF or CR LF, not CR alone"},
        BadScenario{"ByteOrderMarkThenAFault", "\xEF\xBB\xBF" "0 set 64 1\n0 jump\n", "plan.scenario:2: unknown step 'jump'..."}),
    [](const testing::TestParamInfo<BadScenario>& info) { return std::string(info.param.name); });

TEST(Scenario, ReadsEachStepWithItsTimeAndLine) {
    Scenario scenario = parse_scenario(
        "# comment only\n"
        "0     set 64 2.5      # trailing comment\n"
        "0     set 307 -2\n"
        "0.25  set-bits 64 0x7FF8000000000001\n"
        "1\tclick 12,34\n"
        "1     update 3\n"
        "1.5   ramp 128 from 0 to 16383 until 4.5\n"
        "2     end\n",
        "plan.scenario");
    ASSERT_EQ(scenario.steps.size(), 6u);
    EXPECT_EQ(scenario.duration, 4.5);  // the ramp's end is the latest time
    auto step = [&](std::size_t i) { return std::get<Step>(scenario.steps[i].action); };
    EXPECT_EQ(std::get<SetVariable>(step(0)).slot, std::bit_cast<std::uint64_t>(2.5));
    EXPECT_EQ(std::get<SetVariable>(step(1)).slot, 0xFFFFFFFEu);  // 307: the 32-bit integer
    EXPECT_EQ(std::get<SetVariable>(step(2)).slot, 0x7FF8000000000001u);
    EXPECT_EQ(scenario.steps[2].time, 0.25);
    EXPECT_EQ(std::get<Click>(step(3)).x, 12);
    EXPECT_EQ(std::get<Click>(step(3)).y, 34);
    EXPECT_EQ(scenario.steps[3].line, 5);
    EXPECT_EQ(std::get<UpdatePasses>(step(4)).count, 3u);
    const Ramp& ramp = std::get<Ramp>(scenario.steps[5].action);
    EXPECT_EQ(ramp.id, 128u);
    EXPECT_EQ(ramp.to, 16383);
    EXPECT_EQ(ramp.until, 4.5);
    EXPECT_EQ(scenario_frame_count(scenario), 82);  // 0 to 4.5 s at 18 per second, both ends
}

// A UTF-8 byte-order mark before the first line is skipped, so that line
// is read as the first step.
TEST(Scenario, AByteOrderMarkIsSkipped) {
    Scenario scenario = parse_scenario("\xEF\xBB\xBF" "0.5 set 64 2\r\n1 end\r\n", "plan.scenario");
    ASSERT_EQ(scenario.steps.size(), 1u);
    EXPECT_EQ(scenario.steps[0].time, 0.5);
    EXPECT_EQ(scenario.steps[0].line, 1);
}

TEST(Scenario, ClicksOutsideThePictureNameTheirLine) {
    Scenario scenario = parse_scenario("0 click 0,0\n1 click 929,715\n2 click 930,10\n", "plan.scenario");
    EXPECT_NO_THROW(check_clicks(scenario, {0, 0, 931, 716}, "panel"));
    try {
        check_clicks(scenario, {0, 0, 930, 716}, "panel");
        ADD_FAILURE() << "a click outside the panel passed";
    } catch (const HostError& error) {
        EXPECT_STREQ(error.what(), "plan.scenario:3: click 930,10 is outside the panel (930 x 716 pixels)");
    }
}

// Every step a player runs, with the time of the call that ran it.
struct Recorder : ScenarioTarget {
    double now = 0;
    std::vector<std::pair<double, Step>> runs;
    void run(const Step& step) override { runs.emplace_back(now, step); }
    std::vector<double> values_of(std::uint32_t id) const {
        std::vector<double> values;
        for (const auto& [time, step] : runs)
            if (const auto* set = std::get_if<SetVariable>(&step); set != nullptr && set->id == id)
                values.push_back(std::bit_cast<double>(set->slot));
        return values;
    }
};

TEST(ScenarioPlayer, StepsRunOnceWhenDueAndRampsFollowTheirLine) {
    Scenario scenario = parse_scenario(
        "0 set 64 1\n"
        "0 ramp 128 from 100 to 200 until 1\n"
        "0.5 set 64 2\n"
        "0.5 update 2\n"
        "2 ramp 129 from 7 to 9 until 2\n",  // no length: its last value at once
        "plan.scenario");
    ScenarioPlayer player(scenario);
    Recorder target;
    for (double time : {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0}) {
        target.now = time;
        player.advance_to(time, target);
    }
    EXPECT_EQ(target.values_of(64), (std::vector<double>{1, 2}));
    EXPECT_EQ(target.values_of(128), (std::vector<double>{100, 125, 150, 175, 200}));  // then no more
    EXPECT_EQ(target.values_of(129), (std::vector<double>{9}));
    EXPECT_TRUE(player.finished(3.0));
    // At 0.5: the set and the update passes in file order, then the ramp.
    ASSERT_EQ(target.runs.size(), 9u);
    EXPECT_EQ(target.runs[3].first, 0.5);
    EXPECT_TRUE(std::holds_alternative<SetVariable>(target.runs[3].second));
    ASSERT_TRUE(std::holds_alternative<UpdatePasses>(target.runs[4].second));
    EXPECT_EQ(std::get<UpdatePasses>(target.runs[4].second).count, 2u);
    EXPECT_EQ(std::get<SetVariable>(target.runs[5].second).id, 128u);

    player.rewind();
    Recorder again;
    player.advance_to(1.0, again);  // steps, then ramps at their value for that time
    EXPECT_EQ(again.values_of(64), (std::vector<double>{1, 2}));
    EXPECT_EQ(again.values_of(128), (std::vector<double>{200}));
}

TEST(ScenarioPlayer, RampOfTheIntegerVariableWritesItsTruncatedInteger) {
    Scenario scenario = parse_scenario("0 ramp 307 from 0 to 3 until 1\n", "plan.scenario");
    ScenarioPlayer player(scenario);
    Recorder target;
    player.advance_to(0.6, target);  // 1.8, truncated
    ASSERT_EQ(target.runs.size(), 1u);
    EXPECT_EQ(std::get<SetVariable>(target.runs[0].second).slot, 1u);
}

}  // namespace

// What a target was asked to do, as text: passes counted together, so that
// a recording and its playback compare line for line.
std::vector<std::string> done_by(const std::vector<Step>& steps) {
    std::vector<std::string> lines;
    std::uint64_t passes = 0;
    auto flush = [&] {
        if (passes > 0) lines.push_back(std::to_string(passes) + " passes");
        passes = 0;
    };
    for (const Step& step : steps) {
        if (const auto* update = std::get_if<UpdatePasses>(&step)) {
            passes += update->count;
            continue;
        }
        flush();
        if (const auto* set = std::get_if<SetVariable>(&step))
            lines.push_back("set " + std::to_string(set->id) + " " + std::to_string(set->slot));
        else if (const auto* click = std::get_if<Click>(&step))
            lines.push_back("click " + std::to_string(click->x) + "," + std::to_string(click->y));
    }
    flush();
    return lines;
}

struct RecordedRun : table::NamedRow {
    std::vector<Step> steps;  // ending with a pass, as the live panel makes sure
};

class RecordedRuns : public testing::TestWithParam<RecordedRun> {};

// Played as animate plays it (steps due, then one pass a frame), the
// recording does the same steps between the same passes, and lasts exactly
// as many frames as there were passes.
TEST_P(RecordedRuns, PlayBackStepForStepBetweenTheSamePasses) {
    ScenarioRecorder recorder;
    for (const Step& step : GetParam().steps) recorder.record(step);
    Scenario scenario = parse_scenario(recorder.text(), "recorded.scenario");
    ScenarioPlayer player(scenario);
    Recorder target;
    int frames = scenario_frame_count(scenario);
    for (int frame = 0; frame < frames; ++frame) player.play_frame(frame, target);
    std::vector<Step> played;
    for (const auto& [time, step] : target.runs) played.push_back(step);
    EXPECT_EQ(done_by(played), done_by(GetParam().steps)) << recorder.text();
    EXPECT_EQ(static_cast<std::uint64_t>(frames), recorder.passes());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordedRuns,
    testing::Values(
        RecordedRun{{"OnePassOnly"}, {UpdatePasses{1}}},
        RecordedRun{{"StepsBeforeTheFirstPass"}, {SetVariable{64, 7}, Click{3, 4}, UpdatePasses{1}}},
        // Times of 1/18 s steps must read back due at their own frame, not the next.
        RecordedRun{{"StepsAtEveryFrame"},
                    {UpdatePasses{1}, SetVariable{64, 1}, UpdatePasses{1}, SetVariable{64, 2}, UpdatePasses{1},
                     SetVariable{64, 3}, UpdatePasses{1}, Click{1, 1}, UpdatePasses{7}, SetVariable{64, 4},
                     UpdatePasses{1}}},
        RecordedRun{{"ManyPassesAtOnce"}, {SetVariable{307, 3}, UpdatePasses{1000}, Click{9, 9}, UpdatePasses{1}}},
        RecordedRun{{"ExactBitsOfNan"}, {SetVariable{179, 0x7ff8000000000001}, UpdatePasses{2}}}),
    table::RowName());
