// The steps that `gaugehost probe` (and every command that runs a gauge
// before showing it) takes after MODULE, parsed and checked before anything
// runs, so that a bad step leaves no partial output. The table of steps is
// the one grammar every command parses and prints in its help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

// --set and --set-bits both come down to the eight bytes of a variable's slot.
struct SetVariable {
    std::uint32_t id;
    std::uint64_t slot;
};
struct UpdatePasses {
    std::uint32_t count;
};
struct Click {
    std::int32_t x;
    std::int32_t y;
};
struct Kill {};
struct Install {};

using Step = std::variant<SetVariable, UpdatePasses, Click, Kill, Install>;

// Work that arguments may ask for: update passes per --update step and in
// one run, and a click's coordinates (a long way beyond any picture, and far
// from where sums with a gauge's position could overflow).
inline constexpr std::uint32_t MAX_UPDATE_PASSES_PER_STEP = 1'000'000;
inline constexpr std::uint64_t MAX_UPDATE_PASSES_PER_RUN = 1'000'000;
inline constexpr std::int32_t MAX_CLICK_COORDINATE = 1'000'000;

struct RunPlan {
    std::string module;
    std::vector<Step> steps;
    bool bindings = true;  // false with --no-bindings
    std::uint64_t update_passes = 0;  // the sum over the steps
};

struct StepSpec {
    std::string_view name;        // "--set"
    std::string_view value_name;  // "ID=VALUE"; empty for a step without a value
    std::string help;             // one line; "{space}" stands for the click's pixel space
};

// A variable id as steps, scenarios and the live panel's API write it: a
// whole number 1 to 4294967295 in decimal digits; nothing otherwise.
std::optional<std::uint32_t> parse_variable_id(std::string_view text);

// Every step, in the order the help lists them.
const std::vector<StepSpec>& step_specs();

// A step that cannot be taken: the reason alone ("variable id 0 names no
// variable"), for the reader of the step to say where it stood.
struct StepError : HostError {
    using HostError::HostError;
};

// Adds the step `name` with its `value` (ignored for steps without one) to
// `plan`. Throws StepError saying why the value is wrong.
void add_step(RunPlan& plan, std::string_view name, std::string_view value,
              std::string_view click_space = "gauge");
