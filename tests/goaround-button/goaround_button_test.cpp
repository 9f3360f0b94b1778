// The go-around switch: the lamp follows variable 124 on the bits of its
// value, the face gains its lamp only at install, and a click anywhere on the
// face makes the host fire 65861.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"
#include "support/table.h"
#include "support/recording_host.h"

namespace {

using nlohmann::json;

constexpr int LAMP = 1;

// Each row is named by variable 124's value as --set takes it.
struct LampCase : table::NamedRow {
    bool hidden;
};

class GoaroundLamp : public testing::TestWithParam<LampCase> {};

// Only positive and negative zero put the lamp out; the smallest subnormal,
// NaN and the infinities light it.
TEST_P(GoaroundLamp, IsOutOnlyForZeroOfEitherSign) {
    json state = probe("goaround-button", {"--set", "124=" + GetParam().name, "--update", "1"});
    const json& lamp = element(state, LAMP);
    EXPECT_EQ(lamp.at("hidden"), GetParam().hidden);
    EXPECT_EQ(lamp.at("image_flags").get<std::uint32_t>() & ~IMAGE_HIDDEN, 0x7u);
}

INSTANTIATE_TEST_SUITE_P(GoaroundButton, GoaroundLamp,
                         testing::Values(LampCase{"0", true}, LampCase{"-0", true}, LampCase{"1", false},
                                         LampCase{"0.5", false}, LampCase{"-1", false}, LampCase{"nan", false},
                                         LampCase{"inf", false}, LampCase{"-inf", false}, LampCase{"1e308", false},
                                         LampCase{"-1e308", false}, LampCase{"4.9406564584124654e-324", false}),
                         table::RowName());

// The result is the variable itself: the sign of zero and NaN survive.
TEST(GoaroundButton, LampReturnsTheValueUnchanged) {
    json zero = probe("goaround-button", {"--update", "1"});
    EXPECT_EQ(element(zero, LAMP).at("result").get<double>(), 0.0);
    EXPECT_FALSE(std::signbit(element(zero, LAMP).at("result").get<double>()));

    json negative_zero = probe("goaround-button", {"--set", "124=-0", "--update", "1"});
    EXPECT_TRUE(std::signbit(element(negative_zero, LAMP).at("result").get<double>()));

    json nan = probe("goaround-button", {"--set", "124=nan", "--update", "1"});
    EXPECT_EQ(element(nan, LAMP).at("result"), "nan");
}

// Each row is named by variable 124's value as --set takes it.
struct LampValue : table::NamedRow {};

class GoaroundLampResult : public testing::TestWithParam<LampValue> {};

TEST_P(GoaroundLampResult, IsTheValueUnchanged) {
    json state = probe("goaround-button", {"--set", "124=" + GetParam().name, "--update", "1"});
    EXPECT_EQ(element(state, LAMP).at("result").get<double>(), std::stod(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(GoaroundButton, GoaroundLampResult,
                         testing::Values(LampValue{"1"}, LampValue{"0.5"}, LampValue{"-1"}, LampValue{"1e308"}),
                         table::RowName());

// Lit as declared until the callback first runs; the callback runs while the
// lamp is hidden too, so it comes back on its own.
TEST(GoaroundButton, LampComesBackFromHidden) {
    json declared = probe("goaround-button");
    EXPECT_FALSE(element(declared, LAMP).at("hidden"));
    EXPECT_TRUE(element(declared, LAMP).at("result").is_null());

    json back = probe("goaround-button",
                      {"--update", "1", "--set", "124=1", "--update", "1"});
    EXPECT_FALSE(element(back, LAMP).at("hidden"));

    json out_again = probe("goaround-button",
                           {"--set", "124=1", "--update", "1", "--set", "124=-0", "--update", "2"});
    EXPECT_TRUE(element(out_again, LAMP).at("hidden"));
}

TEST(GoaroundButton, FaceGainsTheLampAtInstall) {
    GaugeHeader* gauge = recording_host::load_gauge("goaround-button");
    ASSERT_NE(gauge, nullptr);
    ElementHeader* face = *gauge->root;
    EXPECT_EQ(face->children, nullptr) << "the face has children before install";

    ElementHeader** children_seen_by_host = nullptr;
    recording_host::during_element_list_install = [&](ElementHeader* root) {
        children_seen_by_host = root->children;
    };
    gauge->routines.install(0);
    recording_host::during_element_list_install = nullptr;

    ASSERT_NE(children_seen_by_host, nullptr) << "the lamp is linked after element_list_install";
    EXPECT_EQ(face->children, children_seen_by_host);
    ASSERT_NE(face->children[0], nullptr);
    EXPECT_EQ(face->children[0]->kind, ELEMENT_ICON);
    EXPECT_EQ(face->children[0]->resource_id, 168u);
    EXPECT_EQ(face->children[0]->children, nullptr);
    EXPECT_EQ(face->children[1], nullptr);

    // The host's view after install: the face and its one lamp.
    json state = probe("goaround-button");
    ASSERT_EQ(state.at("elements").size(), 2u);
    EXPECT_EQ(element(state, 0).at("kind"), "static");
    EXPECT_EQ(element(state, LAMP).at("kind"), "icon");
}

// Corners and middle of the 26 x 26 face: one event each, fired by the host.
TEST(GoaroundButton, ClickAnywhereFiresGoAround) {
    std::vector<std::string> steps = {"--no-bindings"};
    for (const std::string point : {"0,0", "25,0", "0,25", "25,25", "13,13"})
        steps.insert(steps.end(), {"--click", point});
    json state = probe("goaround-button", steps);
    json fired = {{"id", KEY_GO_AROUND_TOGGLE}, {"value", 0}, {"by", "click"}};
    EXPECT_EQ(state.at("events"), json::array({fired, fired, fired, fired, fired}));
    // --no-bindings: the click changed nothing in the store.
    EXPECT_FALSE(state.at("vars").contains("124"));
}

// With the host's bindings the click toggles 124, and the next pass lights
// the lamp; a second click puts it out again.
TEST(GoaroundButton, ClickLightsTheLampOnTheNextPass) {
    json lit = probe("goaround-button", {"--update", "1", "--click", "13,13", "--update", "1"});
    EXPECT_EQ(lit.at("vars").at("124").get<double>(), 1.0);
    EXPECT_FALSE(element(lit, LAMP).at("hidden"));

    json out = probe("goaround-button",
                     {"--update", "1", "--click", "13,13", "--update", "1", "--click", "5,20", "--update", "1"});
    EXPECT_EQ(out.at("vars").at("124").get<double>(), 0.0);
    EXPECT_TRUE(element(out, LAMP).at("hidden"));
    EXPECT_EQ(out.at("events").size(), 2u);
}

}  // namespace
