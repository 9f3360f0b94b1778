// Seeded random step lists, each probed on the native module and on the
// shipped .gau (the 32-bit host under qemu-i386): the same bytes and exit
// status every time. The native probes run in this process and the 32-bit
// host runs all of a gauge's lists in one start, so that a few hundred lists
// cost seconds, not minutes. The steps write every variable a gauge reads with NaN,
// infinities, -0, values about the 32-bit boundaries and ordinary readings,
// click inside every mouse area, kill and install. A failure prints the step
// list so that it can be probed by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/probe_command.h"
#include "support/probe.h"

namespace {

using nlohmann::json;

// The final check divides this as well: 40 / 4 is 10, so at most 9 of a gauge's lists may end in a
// native error. Changing it moves both the running time and that limit.
constexpr int SEQUENCES_PER_GAUGE = 40;

// Variables a gauge reads through lookup_var, outside its elements' sources.
const std::map<std::string, std::vector<int>> looked_up_variables = {
    {"fuel-strip", {290, 292, 294, 298, 300, 307}},
    {"goaround-button", {124}},  // its lamp joins the tree at install
    {"trim-quadrant", {325}},
    {"upper-eicas", {128, 136}},
};

// A click rectangle with the offsets of its enclosing parents already added. Width and height come
// straight from the record and may be zero.
struct Area {
    std::int64_t x, y, width, height;
};

// The variables are distinct and ascending, being copied from a set, so an index drawn from a
// given seed names the same variable each time.
struct GaugeInputs {
    std::vector<int> variables;
    std::vector<Area> areas;
};

// Takes one source object or an array of them, nested to any depth. Id 0 marks an unused slot and
// is skipped; an object without an id is not searched further.
void collect_source_ids(const json& value, std::set<int>& ids) {
    if (value.is_object() && value.contains("id")) {
        int id = value.at("id").get<int>();
        if (id != 0) ids.insert(id);
    } else if (value.is_array()) {
        for (const json& item : value) collect_source_ids(item, ids);
    }
}

// What the module's records say it reads and where it takes clicks.
GaugeInputs gauge_inputs(const std::string& deliverable) {
    json records = inspect_records(deliverable);
    std::set<int> ids;
    // The prefix test accepts both a single "source" and a "sources" array, so elements of either
    // shape give their ids.
    for (const json& element : records.at("elements"))
        for (const auto& [key, value] : element.items())
            if (key.starts_with("source")) collect_source_ids(value, ids);
    if (looked_up_variables.contains(deliverable))
        ids.insert(looked_up_variables.at(deliverable).begin(), looked_up_variables.at(deliverable).end());
    GaugeInputs inputs{{ids.begin(), ids.end()}, {}};
    // Stack of the absolute origins of the open parents. Each box is relative to the innermost
    // one: a parent at 10,20 holding a parent at 5,5 puts a child box at 0,0 at 15,25. An end
    // record with no open parent is ignored.
    std::vector<std::pair<std::int64_t, std::int64_t>> parents;
    for (const json& rect : records.at("mouse")) {
        std::int64_t x = parents.empty() ? 0 : parents.back().first;
        std::int64_t y = parents.empty() ? 0 : parents.back().second;
        const json& box = rect.at("box");
        if (rect.at("type") == "parent")
            parents.emplace_back(x + box[0].get<std::int64_t>(), y + box[1].get<std::int64_t>());
        else if (rect.at("type") == "end_parent" && !parents.empty())
            parents.pop_back();
        else if (rect.at("type") == "child")
            inputs.areas.push_back({x + box[0].get<std::int64_t>(), y + box[1].get<std::int64_t>(),
                                    box[2].get<std::int64_t>(), box[3].get<std::int64_t>()});
    }
    return inputs;
}

// Every random choice comes from the one generator, so a list depends on all draws before it.
// Adding, removing or reordering a draw changes every later list for the same seed.
class StepMaker {
public:
    StepMaker(const GaugeInputs& inputs, std::uint32_t seed) : inputs_(inputs), random_(seed) {}

    // Makes 4 to 18 random steps, then one fixed update, so that whatever the last steps set or
    // clicked is still followed by an update before the outcome is compared.
    std::vector<std::string> sequence() {
        std::vector<std::string> steps;
        int length = pick(4, 18);
        for (int i = 0; i < length; ++i) add_step(steps);
        steps.insert(steps.end(), {"--update", "1"});
        return steps;
    }

private:
    // Both ends are included and low must not exceed high, so callers that index a container pass
    // size - 1 and rule out an empty one first.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string value_text(int variable) {
        // Variable 307 gets only these eight integers through --set, never NaN or a fraction. The
        // --set-bits step does not pass through here and can still give it any bit pattern.
        if (variable == 307) {
            static const char* selector[] = {"0", "1", "3", "7", "8", "-1", "2147483647", "-2147483648"};
            return selector[pick(0, 7)];
        }
        // The integers sit on either side of conversion limits: 2147483647 is the largest 32-bit
        // signed value and 2147483648 the first too large, -2147483648 the lowest that fits and
        // -2147483649 the first that does not; 9223372036854775808 is 2^63, one past the 64-bit
        // signed range.
        static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         -0.0,
                                         0.0,
                                         2147483647.0,
                                         2147483648.0,
                                         -2147483648.0,
                                         -2147483649.0,
                                         4294967296.0,
                                         9223372036854775808.0,
                                         1e300,
                                         -1e300,
                                         4.9e-324,
                                         16383.0,
                                         16384.0};
        switch (pick(0, 3)) {
            case 0: return number_text(special[pick(0, std::size(special) - 1)]);
            case 1: return std::to_string(pick(0, 16384));
            // Rounds to hundredths: 1234.5678 becomes 123457 / 100, which is 1234.57.
            case 2: return number_text(std::round(std::uniform_real_distribution<double>(-20000, 20000)(random_) * 100) / 100);
            default: return number_text(std::uniform_real_distribution<double>(-1e7, 1e7)(random_));
        }
    }

    std::string click_point() {
        // With no areas, or one time in five otherwise, the point is taken from a wide range that
        // includes negative coordinates, so clicks can also miss every area. The empty test must
        // come first, as it keeps the index draw below from the range 0 to -1.
        if (inputs_.areas.empty() || pick(0, 4) == 0) return std::to_string(pick(-5, 300)) + "," + std::to_string(pick(-5, 380));
        const Area& area = inputs_.areas[pick(0, static_cast<int>(inputs_.areas.size()) - 1)];
        // An area at x 5 with width 10 gives 5 to 14. The clamp turns a zero width into the single
        // offset 0, where the distribution would otherwise get an invalid range.
        std::int64_t x = area.x + std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(area.width - 1, 0))(random_);
        std::int64_t y = area.y + std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(area.height - 1, 0))(random_);
        return std::to_string(x) + "," + std::to_string(y);
    }

    void add_step(std::vector<std::string>& steps) {
        // Out of 100: 45 set a value, 5 set raw bits, 20 update, 20 click, 4 kill, 4 install and 2
        // drop the bindings. The tests below are cumulative, so their order matters.
        int kind = pick(0, 99);
        int variable = inputs_.variables.empty() ? 64 : inputs_.variables[pick(0, static_cast<int>(inputs_.variables.size()) - 1)];
        if (kind < 45) {
            steps.insert(steps.end(), {"--set", set_argument(variable, value_text(variable))});
        } else if (kind < 50) {
            char bits[32];
            // Sixteen padded hex digits cover all 64 bits of a double, including NaNs with
            // arbitrary payloads. The text takes 19 bytes with its terminator.
            std::snprintf(bits, sizeof bits, "0x%016" PRIX64, std::uniform_int_distribution<std::uint64_t>()(random_));
            steps.insert(steps.end(), {"--set-bits", std::to_string(variable) + "=" + bits});
        } else if (kind < 70) {
            steps.insert(steps.end(), {"--update", std::to_string(pick(1, 3))});
        } else if (kind < 90) {
            steps.insert(steps.end(), {"--click", click_point()});
        } else if (kind < 94) {
            steps.push_back("--kill");
        } else if (kind < 98) {
            steps.push_back("--install");
        } else {
            steps.push_back("--no-bindings");
        }
    }

    // Held by reference, so the inputs must outlive the maker.
    const GaugeInputs& inputs_;
    std::mt19937 random_;
};

std::string joined(const std::vector<std::string>& steps) {
    std::string text;
    for (const std::string& step : steps) text += " " + step;
    return text;
}

// Each list's outcome from `gaugehost-i386 probe-lines`: its exit status,
// stdout and stderr, in the order of the lines.
std::vector<ProbeOutcome> probe_lines_in_i386_host(const std::vector<std::vector<std::string>>& lists,
                                                   const std::string& list_file) {
    {
        // One list per line, arguments separated by tabs, so no argument may contain a tab or
        // newline. The enclosing block closes the stream, which writes the file out before the
        // host reads it.
        std::ofstream out(list_file);
        for (const auto& arguments : lists) {
            for (std::size_t i = 0; i < arguments.size(); ++i) out << (i == 0 ? "" : "\t") << arguments[i];
            out << "\n";
        }
    }
    std::string host = std::filesystem::path(GAUGEHOST).parent_path() / "gaugehost-i386";
    CommandResult run = run_command({"qemu-i386", host, "probe-lines", list_file});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<ProbeOutcome> outcomes;
    std::size_t at = 0;
    while (at < run.out.size()) {
        ProbeOutcome outcome;
        std::size_t out_bytes = 0, err_bytes = 0;
        int header = 0;
        // Each record is a header line with the exit status and two byte counts, then exactly that
        // many bytes of stdout and stderr. With "0 120 0" the header takes 8 bytes, stdout starts
        // at 8 and the next record at 128. The %n is not counted in the result, hence 3. A
        // malformed header ends the loop, and the caller notices the missing outcomes by their
        // number.
        if (std::sscanf(run.out.c_str() + at, "%d %zu %zu\n%n", &outcome.exit_code, &out_bytes, &err_bytes, &header) != 3)
            break;
        at += static_cast<std::size_t>(header);
        outcome.out = run.out.substr(at, out_bytes);
        outcome.err = run.out.substr(at + out_bytes, err_bytes);
        at += out_bytes + err_bytes;
        outcomes.push_back(outcome);
    }
    std::filesystem::remove(list_file);
    return outcomes;
}

class RandomSteps : public testing::TestWithParam<std::string> {};

TEST_P(RandomSteps, ShippedGauProbesAsNative) {
    const std::string& deliverable = GetParam();
    GaugeInputs inputs = gauge_inputs(deliverable);
    ASSERT_FALSE(inputs.variables.empty());
    // Seeded by the name (FNV-1a), the same on every machine and run.
    std::uint32_t seed = 2166136261u;
    // The cast keeps a negative char from being sign-extended into the upper bits; the unsigned
    // product wraps modulo 2^32.
    for (char c : deliverable) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
    StepMaker maker(inputs, seed);
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < SEQUENCES_PER_GAUGE; ++i) lists.push_back(maker.sequence());

    std::vector<std::vector<std::string>> shipped_lists;
    for (const auto& steps : lists) {
        shipped_lists.push_back({shipped_module(deliverable)});
        shipped_lists.back().insert(shipped_lists.back().end(), steps.begin(), steps.end());
    }
    std::vector<ProbeOutcome> shipped =
        probe_lines_in_i386_host(shipped_lists, testing::TempDir() + "/random-steps-" + deliverable + ".txt");
    // Fatal, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(shipped.size(), lists.size());
    int errors = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<std::string> native_arguments = {module_path(deliverable)};
        native_arguments.insert(native_arguments.end(), lists[i].begin(), lists[i].end());
        ProbeOutcome native = probe_captured(native_arguments);
        SCOPED_TRACE("gaugehost probe " + deliverable + joined(lists[i]));
        EXPECT_EQ(shipped[i].exit_code, native.exit_code) << shipped[i].err;
        std::string shipped_ran, native_ran;
        // The two runs load different files, so the file key is split off before the outputs are
        // compared. The shipped run's key is checked separately, and only when the probe
        // succeeded.
        EXPECT_EQ(without_file_key(shipped[i].out, shipped_ran), without_file_key(native.out, native_ran));
        if (native.exit_code == 0) EXPECT_EQ(shipped_ran, shipped_module(deliverable));
        EXPECT_EQ(shipped[i].err, native.err);
        if (native.exit_code != 0) ++errors;
        // Stops at the first differing list, so the report shows one step list. A failure already
        // recorded by the 32-bit run also counts, and then only the first list is compared.
        if (HasFailure()) break;
    }
    // Most lists must run to the end, or the comparison says little.
    EXPECT_LT(errors, SEQUENCES_PER_GAUGE / 4);
}

INSTANTIATE_TEST_SUITE_P(Gauges, RandomSteps, testing::ValuesIn(DELIVERABLES), DeliverableName());

}  // namespace
