// The steps that `gaugehost probe` (and every command that runs a gauge
// before showing it) takes after MODULE, parsed and checked before anything
// runs, so that a bad step leaves no partial output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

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

struct RunPlan {
    std::string module;
    std::vector<Step> steps;
    bool bindings = true;  // false with --no-bindings
};

// Parses the step at arguments[index] (with its value) into `plan` and moves
// `index` past it. Returns false, leaving `index` alone, when the argument is
// not a step option, so that a command can take options of its own. Throws
// HostError naming the argument and why it is wrong.
bool parse_step(const std::vector<std::string>& arguments, std::size_t& index, RunPlan& plan);

// MODULE [STEP]...: every argument must be a step. Throws HostError.
RunPlan parse_probe_arguments(const std::vector<std::string>& arguments);
