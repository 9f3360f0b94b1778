// The quadrant overlay: the left handle's two boxes step variable 325 on
// unsigned 32-bit arithmetic, the four other boxes fire one fixed event each,
// and the two icons light within -100..100.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"
#include "support/recording_host.h"

namespace {

using nlohmann::json;

const std::string STEP_DOWN_BOX = "50,5";   // above the left handle
const std::string STEP_UP_BOX = "50,50";    // below it

struct StepCase {
    std::string reading;  // variable 325 as --set takes it
    std::int32_t sent;    // the event's value as the probe prints it: signed
};

// One probe per direction: each reading set, then one click; the events
// come back in order.
void expect_steps(const std::string& box, const std::vector<StepCase>& cases) {
    std::vector<std::string> steps = {"--no-bindings"};
    json expected = json::array();
    for (const StepCase& c : cases) {
        steps.insert(steps.end(), {"--set", "325=" + c.reading, "--click", box});
        expected.push_back(json{{"id", KEY_LEFT_HANDLE_SET}, {"value", c.sent}, {"by", "gauge"}});
    }
    json state = probe("trim-quadrant", steps);
    const json& events = state.at("events");
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(events.at(i), expected.at(i)) << "reading " << cases[i].reading;
}

TEST(TrimQuadrant, StepDown) {
    expect_steps(STEP_DOWN_BOX, {
        {"0", 0}, {"100", 0}, {"200", 0}, {"200.9", 0}, {"201", 1}, {"201.9", 1},
        {"16383", 16183}, {"-0", 0},
        // A negative reading counts as a large unsigned number.
        {"-50", -250}, {"-200", -400}, {"-2147483647", 2147483449},
        // NaN and readings beyond 32 bits read as 0x80000000.
        {"nan", 2147483448}, {"inf", 2147483448}, {"-inf", 2147483448}, {"1e10", 2147483448},
        {"-1e300", 2147483448},
    });
}

TEST(TrimQuadrant, StepUp) {
    expect_steps(STEP_UP_BOX, {
        {"0", 200}, {"200.9", 400}, {"15982", 16182}, {"15982.99", 16182},
        // The threshold applies to the stepped value.
        {"15983", 16383}, {"16000", 16383}, {"16383", 16383}, {"1e9", 16383},
        {"-50", 150}, {"-200", 0}, {"-201", 16383}, {"-2147483648", 16383},
        {"nan", 16383}, {"inf", 16383}, {"-inf", 16383}, {"-0", 200},
    });
}

// The step reads the host's current value through its own variable, not a
// value kept from before: with the bindings, repeated steps walk the handle.
TEST(TrimQuadrant, StepsFollowTheHostVariable) {
    json state = probe("trim-quadrant", {"--set", "325=15800", "--click", STEP_UP_BOX, "--click", STEP_UP_BOX,
                                         "--click", STEP_DOWN_BOX});
    json values = json::array();
    for (const json& event : state.at("events")) values.push_back(event.at("value"));
    EXPECT_EQ(values, json::parse("[16000, 16383, 16183]"));
    EXPECT_EQ(state.at("vars").at("325").get<double>(), 16183.0);
}

struct ClickCase {
    std::string point;
    std::uint32_t event;  // 0: nothing fires
    int value;
};

// All clicks of a table in one probe: the events come back in order, so a
// click that fires where it should not, or not where it should, shows.
void expect_clicks(const std::vector<std::string>& setup, const std::vector<ClickCase>& cases) {
    std::vector<std::string> steps = setup;
    json expected = json::array();
    for (const ClickCase& c : cases) {
        steps.insert(steps.end(), {"--click", c.point});
        if (c.event != 0) expected.push_back(json{{"id", c.event}, {"value", c.value}, {"by", "gauge"}});
    }
    json state = probe("trim-quadrant", steps);
    EXPECT_EQ(state.at("events"), expected);
}

// Each fixed-event box fires its event once with value 1. Rows 34-50 of the
// right handle lie in both of its boxes; the upper box comes first, as the
// lever block's boxes come before the left handle's where they overlap.
// Row 52 lies between the lever block's two boxes.
TEST(TrimQuadrant, FixedEventBoxes) {
    expect_clicks({"--no-bindings"}, {
        {"85,0", KEY_THRUST_LEVERS_INCREASE, 1}, {"208,51", KEY_THRUST_LEVERS_INCREASE, 1},
        {"100,52", 0, 0}, {"85,53", KEY_THRUST_LEVERS_DECREASE, 1},
        {"208,81", KEY_THRUST_LEVERS_DECREASE, 1}, {"232,6", KEY_FLAPS_DECREASE, 1},
        {"258,33", KEY_FLAPS_DECREASE, 1}, {"245,40", KEY_FLAPS_DECREASE, 1},
        {"258,50", KEY_FLAPS_DECREASE, 1}, {"232,51", KEY_FLAPS_INCREASE, 1},
        {"258,78", KEY_FLAPS_INCREASE, 1}, {"232,5", 0, 0},
        {"231,60", 0, 0}, {"85,10", KEY_THRUST_LEVERS_INCREASE, 1},
        {"86,45", KEY_THRUST_LEVERS_INCREASE, 1}, {"86,55", KEY_THRUST_LEVERS_DECREASE, 1},
    });
}

// The left handle's boxes as placed: the down box at (43, 1, 43, 18), the up
// box one pixel to the right at (44, 43, 43, 18). Their right edges reach
// into the lever block's boxes at x 85 and 86, which come first in the list.
TEST(TrimQuadrant, LeftHandleBoxEdges) {
    expect_clicks({"--no-bindings", "--set", "325=5000"}, {
        {"43,1", KEY_LEFT_HANDLE_SET, 4800},  {"84,18", KEY_LEFT_HANDLE_SET, 4800}, {"42,1", 0, 0},
        {"43,0", 0, 0},                   {"84,19", 0, 0},                  {"44,43", KEY_LEFT_HANDLE_SET, 5200},
        {"84,60", KEY_LEFT_HANDLE_SET, 5200}, {"43,43", 0, 0},                  {"84,61", 0, 0},
    });
}

// Element 5 follows variable 325 and element 6 variable 319; both bounds
// belong to the band.
TEST(TrimQuadrant, NeutralBandIncludesItsBounds) {
    struct Case {
        std::string value;
        double state;
    };
    const std::vector<Case> cases = {
        {"-100", 1.0}, {"100", 1.0}, {"0", 1.0}, {"-0", 1.0}, {"99.999", 1.0},
        {"-100.00000000000001", 0.0}, {"100.00000000000001", 0.0}, {"101", 0.0}, {"-16383", 0.0},
        {"nan", 0.0}, {"inf", 0.0}, {"-inf", 0.0}, {"1e308", 0.0},
    };
    // Each probe sets one case on 325 and the next on 319, so that each
    // icon is seen to follow its own variable.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& on_325 = cases[i];
        const Case& on_319 = cases[(i + 1) % cases.size()];
        SCOPED_TRACE("325=" + on_325.value + " 319=" + on_319.value);
        json state = probe("trim-quadrant", {"--set", "325=" + on_325.value, "--set", "319=" + on_319.value,
                                             "--update", "1"});
        EXPECT_EQ(element(state, 5).at("result").get<double>(), on_325.state);
        EXPECT_EQ(element(state, 6).at("result").get<double>(), on_319.state);
    }
}

// initialize_var names the gauge's own variable 325, after the host's element
// list is installed and before the mouse list.
TEST(TrimQuadrant, InstallInitializesTheLeftHandleVariable) {
    GaugeHeader* gauge = recording_host::load_gauge("trim-quadrant");
    ASSERT_NE(gauge, nullptr);
    recording_host::calls.clear();
    gauge->routines.install(7);
    EXPECT_EQ(recording_host::operations(),
              (std::vector<std::string>{"element_list_install", "initialize_var", "mouse_list_install",
                                        "mouse_list_register"}));
    ASSERT_EQ(recording_host::calls.size(), 4u);
    EXPECT_EQ(recording_host::calls[0].number, 7u);
    EXPECT_EQ(recording_host::calls[1].number, 325u);

    // Both steps look up that same variable, not the copies inside elements.
    const void* left_handle_var = recording_host::calls[1].subject;
    auto* rect = static_cast<const MouseRect*>(recording_host::calls[2].subject);
    int steps_seen = 0;
    for (; rect->type != MOUSE_END_OF_LIST; ++rect) {
        if (rect->type != MOUSE_CHILD || rect->box.x > 44 || rect->box.x < 43) continue;
        recording_host::calls.clear();
        EXPECT_EQ(rect->function(0, 0), 1);
        EXPECT_EQ(recording_host::operations(),
                  (std::vector<std::string>{"lookup_var", "trigger_key_event"}));
        if (recording_host::calls.size() == 2) {
            EXPECT_EQ(recording_host::calls[0].subject, left_handle_var);
            EXPECT_EQ(recording_host::calls[1].number, KEY_LEFT_HANDLE_SET);
        }
        ++steps_seen;
    }
    EXPECT_EQ(steps_seen, 2);
}

TEST(TrimQuadrant, Win64HostGivesTheSameState) {
    const std::vector<std::string> steps = {"--set", "325=-50", "--click", STEP_UP_BOX, "--set", "319=-100",
                                            "--click", "100,10", "--update", "1"};
    expect_win64_probe_as_native("trim-quadrant", steps);
}

}  // namespace
