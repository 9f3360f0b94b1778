// Scenarios: plain-text files of timed steps that play on a gauge or a
// panel, for animations and the live panel alike.
//
//     # time  step                      (a '#' starts a comment)
//     0       set 341 15                 variable 341 to 15, as --set 341=15
//     0       set-bits 307 0x0000000000000001
//     0.5     ramp 128 from 0 to 16383 until 6.5
//     8       click 344,560             a pixel of the picture: the panel's, or the gauge's
//     9       update 3                  three update passes more
//     12      end                       the scenario lasts until here
//
// Times are seconds from the start and never go backwards down the file;
// steps at the same time run in file order. The values, ids and pixels take
// the same grammar as the command line's steps. A ramp writes its variable
// at every frame from its start to its end, on a straight line between the
// two values, and the last value once its end has come. A scenario lasts
// until its latest time (a step's, a ramp's end, or `end`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/rect.h"
#include "core/steps.h"

// A variable that moves on a straight line from `from` at the step's time to
// `to` at `until`.
struct Ramp {
    std::uint32_t id;
    double from;
    double to;
    double until;
};

struct ScenarioStep {
    double time;  // seconds from the start
    int line;     // where the file says it, for messages
    std::variant<Step, Ramp> action;
};

struct Scenario {
    std::string name;  // the file, as messages name it
    std::vector<ScenarioStep> steps;  // in file order, times never decreasing
    double duration = 0;
};

// Limits of what a scenario may ask for, so that reading and playing it
// cost a bounded amount (update passes in all: as one command line's).
inline constexpr std::uintmax_t MAX_SCENARIO_BYTES = 1 << 20;
inline constexpr double MAX_SCENARIO_SECONDS = 600;

// Reads and checks a scenario. Throws HostError "NAME:LINE: what is wrong"
// (or "NAME: ..." for the file as a whole).
Scenario parse_scenario(std::string_view text, const std::string& name);
Scenario read_scenario(const std::filesystem::path& file);

// Throws HostError "NAME:LINE: ..." for the first click outside `picture`
// (`space` names it in the message: "panel", "gauge").
void check_clicks(const Scenario& scenario, const Rect& picture, std::string_view space);

// What a scenario plays on.
class ScenarioTarget {
public:
    virtual ~ScenarioTarget() = default;
    virtual void run(const Step& step) = 0;
};

// Plays a scenario forward in time: every step once, when its time has come;
// ramps at every call while they last.
class ScenarioPlayer {
public:
    explicit ScenarioPlayer(const Scenario& scenario) : scenario_(scenario) {}

    // Runs what is due at `time` seconds: the steps not yet run whose time
    // has come, then the value of every ramp that has started and not yet
    // written its last value.
    void advance_to(double time, ScenarioTarget& target);
    // Frame `frame` at 18 frames per second, as animate and the live panel
    // play it: what is due at frame / 18 seconds, then one update pass (the
    // host's rate, so that needles travel at their limited rate).
    void play_frame(int frame, ScenarioTarget& target);
    // Back to the start (the target's own state is the caller's).
    void rewind();
    bool finished(double time) const { return time >= scenario_.duration && next_ == scenario_.steps.size(); }
    const Scenario& scenario() const { return scenario_; }

private:
    const Scenario& scenario_;
    std::size_t next_ = 0;  // first step not yet run
    double last_time_ = -1;  // of the call before; ramps that ended by then are done
};

// The frames of an animation: 18 per second, frame n at n / 18 seconds.
inline constexpr int FRAMES_PER_SECOND = 18;
// Frames that show a scenario from its start to its end, both included.
int scenario_frame_count(const Scenario& scenario);

// Writes what is done to a panel as a scenario that plays it back as animate
// plays it: a step done after P update passes stands at time P / 18 (so that
// it runs before pass P + 1, as it did), and the scenario ends at the frame
// of the last pass. Update passes are kept as time, not as steps.
class ScenarioRecorder {
public:
    // At most this much scenario text: beyond it, steps are no longer kept.
    static constexpr std::size_t MAX_TEXT = MAX_SCENARIO_BYTES / 2;

    // Sets, set-bits and clicks become steps; update passes move time on.
    void record(const Step& step);
    // A comment line at the time now: what was done and is not a step.
    void comment(const std::string& text);
    // Update passes so far, and whether a step was done after the last.
    std::uint64_t passes() const { return passes_; }
    bool steps_after_last_pass() const { return steps_after_last_pass_; }
    // The text has grown past MAX_TEXT or the time past the longest scenario.
    bool overflowed() const { return overflowed_; }
    // The scenario so far, ending with `end` at the frame of the last pass
    // (at least one pass is needed: frame 0 is one).
    std::string text() const;

private:
    void line(const std::string& text);

    std::string steps_;
    std::uint64_t passes_ = 0;
    bool steps_after_last_pass_ = false;
    bool overflowed_ = false;
};
