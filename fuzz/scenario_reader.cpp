// Scenario files as animate reads them. A refused file is fine (one line
// naming the file and, past its first bytes, the line); a read one keeps its
// promises: times from 0 to the longest scenario, never going backwards,
// ramps ending at or after their start and within the scenario, and it plays
// (a few frames spread over its length) on a target that only counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "core/scenario.h"

namespace {

struct CountingTarget : ScenarioTarget {
    std::size_t steps = 0;
    void run(const Step&) override { ++steps; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Scenario scenario;
    try {
        scenario = parse_scenario(text, "fuzz.scenario");
    } catch (const HostError& error) {
        std::string_view message = error.what();
        if (!message.starts_with("fuzz.scenario:") || message.find('\n') != std::string_view::npos) std::abort();
        return 0;
    }
    double previous = 0;
    for (const ScenarioStep& step : scenario.steps) {
        if (!(step.time >= previous) || step.time > MAX_SCENARIO_SECONDS || step.time > scenario.duration) std::abort();
        if (const Ramp* ramp = std::get_if<Ramp>(&step.action))
            if (!(ramp->until >= step.time) || ramp->until > scenario.duration) std::abort();
        previous = step.time;
    }
    if (scenario.duration > MAX_SCENARIO_SECONDS) std::abort();
    try {
        check_clicks(scenario, {0, 0, 930, 716}, "panel");
    } catch (const HostError&) {
    }
    ScenarioPlayer player(scenario);
    CountingTarget target;
    const int frames = scenario_frame_count(scenario);
    for (int i = 0; i <= 16; ++i) player.advance_to(scenario.duration * i / 16, target);
    if (!player.finished(scenario.duration) || frames < 1) std::abort();
    return 0;
}
