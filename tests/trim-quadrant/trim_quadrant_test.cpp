// The quadrant overlay: the left handle's two boxes step variable 325 on
// unsigned 32-bit arithmetic, the four other boxes fire one fixed event each,
// and the two icons light within -100..100.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"
#include "support/table.h"
#include "support/recording_host.h"

namespace {

using nlohmann::json;

const std::string STEP_DOWN_BOX = "50,5";   // above the left handle
const std::string STEP_UP_BOX = "50,50";    // below it

// Each row is named by variable 325's reading as --set takes it.
struct StepCase : table::NamedRow {
    std::int32_t sent;  // the event's value as the probe prints it: signed
};

// The reading set, then one click in the box: one event with the value sent.
void expect_step(const std::string& box, const StepCase& c) {
    json state = probe("trim-quadrant", {"--no-bindings", "--set", "325=" + c.name, "--click", box});
    json expected = {{"id", KEY_LEFT_HANDLE_SET}, {"value", c.sent}, {"by", "gauge"}};
    EXPECT_EQ(state.at("events"), json::array({expected}));
}

class LeftHandleStepDown : public testing::TestWithParam<StepCase> {};

TEST_P(LeftHandleStepDown, SendsTheLoweredReading) { expect_step(STEP_DOWN_BOX, GetParam()); }

INSTANTIATE_TEST_SUITE_P(TrimQuadrant, LeftHandleStepDown, testing::Values(
        StepCase{"0", 0},
        StepCase{"100", 0},
        StepCase{"200", 0},
        StepCase{"200.9", 0},
        StepCase{"201", 1},
        StepCase{"201.9", 1},
        StepCase{"16383", 16183},
        StepCase{"-0", 0},
        // A negative reading counts as a large unsigned number.
        StepCase{"-50", -250},
        StepCase{"-200", -400},
        StepCase{"-2147483647", 2147483449},
        // NaN and readings beyond 32 bits read as 0x80000000.
        StepCase{"nan", 2147483448},
        StepCase{"inf", 2147483448},
        StepCase{"-inf", 2147483448},
        StepCase{"1e10", 2147483448},
        StepCase{"-1e300", 2147483448}),
    table::RowName());

class LeftHandleStepUp : public testing::TestWithParam<StepCase> {};

TEST_P(LeftHandleStepUp, SendsTheRaisedReading) { expect_step(STEP_UP_BOX, GetParam()); }

INSTANTIATE_TEST_SUITE_P(TrimQuadrant, LeftHandleStepUp, testing::Values(
        StepCase{"0", 200},
        StepCase{"200.9", 400},
        StepCase{"15982", 16182},
        StepCase{"15982.99", 16182},
        // The threshold applies to the stepped value.
        StepCase{"15983", 16383},
        StepCase{"16000", 16383},
        StepCase{"16383", 16383},
        StepCase{"1e9", 16383},
        StepCase{"-50", 150},
        StepCase{"-200", 0},
        StepCase{"-201", 16383},
        StepCase{"-2147483648", 16383},
        StepCase{"nan", 16383},
        StepCase{"inf", 16383},
        StepCase{"-inf", 16383},
        StepCase{"-0", 200}),
    table::RowName());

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

// Each row is named by the point clicked, "X,Y".
struct ClickCase : table::NamedRow {
    std::uint32_t event;  // 0: nothing fires
    int value;
};

// One click after `setup`: the one event it fires, or none.
void expect_click(const std::vector<std::string>& setup, const ClickCase& c) {
    std::vector<std::string> steps = setup;
    steps.insert(steps.end(), {"--click", c.name});
    json expected = json::array();
    if (c.event != 0) expected.push_back(json{{"id", c.event}, {"value", c.value}, {"by", "gauge"}});
    EXPECT_EQ(probe("trim-quadrant", steps).at("events"), expected);
}

// Each fixed-event box fires its event once with value 1. Rows 34-50 of the
// right handle lie in both of its boxes; the upper box comes first, as the
// lever block's boxes come before the left handle's where they overlap.
// Row 52 lies between the lever block's two boxes.
class FixedEventBox : public testing::TestWithParam<ClickCase> {};

TEST_P(FixedEventBox, FiresItsEventOnce) { expect_click({"--no-bindings"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(TrimQuadrant, FixedEventBox, testing::Values(
        ClickCase{"85,0", KEY_THRUST_LEVERS_INCREASE, 1},
        ClickCase{"208,51", KEY_THRUST_LEVERS_INCREASE, 1},
        ClickCase{"100,52", 0, 0},
        ClickCase{"85,53", KEY_THRUST_LEVERS_DECREASE, 1},
        ClickCase{"208,81", KEY_THRUST_LEVERS_DECREASE, 1},
        ClickCase{"232,6", KEY_FLAPS_DECREASE, 1},
        ClickCase{"258,33", KEY_FLAPS_DECREASE, 1},
        ClickCase{"245,40", KEY_FLAPS_DECREASE, 1},
        ClickCase{"258,50", KEY_FLAPS_DECREASE, 1},
        ClickCase{"232,51", KEY_FLAPS_INCREASE, 1},
        ClickCase{"258,78", KEY_FLAPS_INCREASE, 1},
        ClickCase{"232,5", 0, 0},
        ClickCase{"231,60", 0, 0},
        ClickCase{"85,10", KEY_THRUST_LEVERS_INCREASE, 1},
        ClickCase{"86,45", KEY_THRUST_LEVERS_INCREASE, 1},
        ClickCase{"86,55", KEY_THRUST_LEVERS_DECREASE, 1}),
    table::RowName());

// The left handle's boxes as placed: the down box at (43, 1, 43, 18), the up
// box one pixel to the right at (44, 43, 43, 18). Their right edges reach
// into the lever block's boxes at x 85 and 86, which come first in the list.
class LeftHandleBoxEdge : public testing::TestWithParam<ClickCase> {};

TEST_P(LeftHandleBoxEdge, StepsOnlyInsideItsBox) {
    expect_click({"--no-bindings", "--set", "325=5000"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TrimQuadrant, LeftHandleBoxEdge, testing::Values(
        ClickCase{"43,1", KEY_LEFT_HANDLE_SET, 4800},
        ClickCase{"84,18", KEY_LEFT_HANDLE_SET, 4800},
        ClickCase{"42,1", 0, 0},
        ClickCase{"43,0", 0, 0},
        ClickCase{"84,19", 0, 0},
        ClickCase{"44,43", KEY_LEFT_HANDLE_SET, 5200},
        ClickCase{"84,60", KEY_LEFT_HANDLE_SET, 5200},
        ClickCase{"43,43", 0, 0},
        ClickCase{"84,61", 0, 0}),
    table::RowName());

// Element 5 follows variable 325 and element 6 variable 319; both bounds
// belong to the band.
// Each row is named by the variable's value as --set takes it.
struct BandCase : table::NamedRow {
    double state;
};
const BandCase band_cases[] = {
    {"-100", 1.0}, {"100", 1.0}, {"0", 1.0}, {"-0", 1.0}, {"99.999", 1.0},
    {"-100.00000000000001", 0.0}, {"100.00000000000001", 0.0}, {"101", 0.0}, {"-16383", 0.0},
    {"nan", 0.0}, {"inf", 0.0}, {"-inf", 0.0}, {"1e308", 0.0},
};

class NeutralBand : public testing::TestWithParam<std::size_t> {};

// Each row sets its value on 325 and the next row's on 319, so that each
// icon is seen to follow its own variable.
TEST_P(NeutralBand, IncludesItsBounds) {
    const BandCase& on_325 = band_cases[GetParam()];
    const BandCase& on_319 = band_cases[(GetParam() + 1) % std::size(band_cases)];
    SCOPED_TRACE("325=" + on_325.name + " 319=" + on_319.name);
    json state = probe("trim-quadrant", {"--set", "325=" + on_325.name, "--set", "319=" + on_319.name,
                                         "--update", "1"});
    EXPECT_EQ(element(state, 5).at("result").get<double>(), on_325.state);
    EXPECT_EQ(element(state, 6).at("result").get<double>(), on_319.state);
}

INSTANTIATE_TEST_SUITE_P(TrimQuadrant, NeutralBand, testing::Range<std::size_t>(0, std::size(band_cases)),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return table::test_name(band_cases[info.param].name);
                         });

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

}  // namespace
