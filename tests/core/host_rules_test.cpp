// The host's rules through `gaugehost probe`, on small test modules loaded as
// files: pre-order updates, hidden elements' callbacks, what a refresh leaves
// in a ModuleVar, variable 307, text-buffer guards, mouse routing through
// nested parents, bindings, windows, kill and install, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

using nlohmann::json;
using Steps = std::vector<std::string>;

// Builds the path of a test module as a file, where a plain name is looked up as a deliverable
// under native/. The BadInput rows expect refusals that begin with this same string, so a change
// to its form changes the expected messages too.
std::string test_module(const std::string& name) { return std::string(TEST_MODULE_DIR) + "/" + name + ".so"; }

// A refusal: exit 2, nothing on stdout, one line on stderr that says `what`.
void expect_refused(const CommandResult& result, const std::string& what) {
    // The message is streamed into the assertion so that an unexpected exit code shows what the
    // host printed.
    EXPECT_EQ(result.exit_code, 2) << result.err;
    // A refusal may not leave part of a state on stdout, even when it comes after steps that ran.
    EXPECT_EQ(result.out, "");
    // Counting newlines catches a message spread over two lines as well as one with no line end.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // This is a substring match, so a caller may pass only the telling part of a message.
    EXPECT_NE(result.err.find(what), std::string::npos) << "stderr: " << result.err << "expected: " << what;
}

// ---------------------------------------------------------------- update pass

// host-tree in pre-order: the face, the needle and its string child, a
// hidden icon, a slider, a moving image, then three needles/icons that show
// ModuleVar contents. The first five callbacks return a running call count.
TEST(UpdatePass, WalksTheTreeInPreOrderAndCallsHiddenElements) {
    // The call count runs on across passes. With five counted calls in a pass, the first pass uses
    // 1 to 5 and the state printed after the second shows 6 to 10.
    json state = probe(test_module("host-tree"), {"--update", "2"});
    // at() throws on a missing key, so an empty state has to end the test here.
    ASSERT_FALSE(state.empty());
    std::vector<std::string> kinds;
    for (const json& e : state.at("elements")) kinds.push_back(e.at("kind"));
    EXPECT_EQ(kinds, (std::vector<std::string>{"static", "needle", "string", "icon", "slider", "moving", "needle",
                                               "icon", "needle"}));
    // The tests below pick elements by number. This ties each number to the pre-order position
    // checked above.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(element(state, i).at("index"), i);
    // Second pass: calls 6 to 10, element by element, x before y.
    EXPECT_EQ(element(state, 1).at("result"), 6.0);
    EXPECT_EQ(element(state, 2).at("result"), 7.0);
    // The text carries the same count as the result, so both come from one callback run.
    EXPECT_EQ(element(state, 2).at("text"), "call 7");
    EXPECT_EQ(element(state, 3).at("result"), 8.0);
    EXPECT_EQ(element(state, 3).at("hidden"), true);  // hidden, and still called
    EXPECT_EQ(element(state, 4).at("result_x"), 9.0);
    EXPECT_EQ(element(state, 4).at("result_y"), 10.0);
}

// Setting variable 13 makes the icon's own callback clear its hidden flag. In the second run the
// icon is still hidden when the second pass reaches it, so this works only because hidden elements
// are called as well.
TEST(UpdatePass, HiddenElementCanShowItself) {
    json hidden = probe(test_module("host-tree"), {"--update", "1"});
    json shown = probe(test_module("host-tree"), {"--update", "1", "--set", "13=1", "--update", "1"});
    ASSERT_FALSE(hidden.empty());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(element(hidden, 3).at("hidden"), true);
    // Both bits are compared, here and in the shown state, to prove that showing the icon drops
    // IMAGE_HIDDEN alone and leaves the see-through bit in place.
    EXPECT_EQ(element(hidden, 3).at("image_flags"), IMAGE_HIDDEN | IMAGE_SEE_THROUGH_BLACK);
    EXPECT_EQ(element(shown, 3).at("hidden"), false);
    EXPECT_EQ(element(shown, 3).at("image_flags"), IMAGE_SEE_THROUGH_BLACK);
}

// Null tells an element that has never been updated from one whose callback returned 0. The --set
// step is there to show that writing a variable does not by itself touch the ModuleVars: variable
// 11 holds 5, yet the string's first source still reads 0.
TEST(UpdatePass, ResultsAreNullBeforeTheFirstPass) {
    json state = probe(test_module("host-tree"), {"--set", "11=5"});
    ASSERT_FALSE(state.empty());
    for (const json& e : state.at("elements")) {
        EXPECT_TRUE(e.at("result").is_null()) << e;
        EXPECT_TRUE(e.at("result_x").is_null()) << e;
        EXPECT_TRUE(e.at("result_y").is_null()) << e;
    }
    // Not refreshed yet either: the values as declared.
    EXPECT_EQ(element(state, 2).at("sources"), (json{0.0, 42.0, 0.0}));
}

// Each variable set here feeds one source: 10 the needle, 11 and 12 the outer two of the string,
// 16 the second axis of the moving image. The values differ, so a mix-up between sources would
// show.
TEST(UpdatePass, RefreshesEveryModuleVarExceptIdZero) {
    json state = probe(test_module("host-tree"), {"--set", "11=5", "--set", "12=-6.5", "--set", "16=3.25", "--set",
                                                  "10=1e300", "--update", "1"});
    ASSERT_FALSE(state.empty());
    // The braces build a one-element array, which is the shape of "sources" even for an element
    // with a single ModuleVar.
    EXPECT_EQ(element(state, 1).at("sources"), (json{1e300}));
    // All three string sources refreshed; the one with id 0 keeps its value.
    EXPECT_EQ(element(state, 2).at("sources"), (json{5.0, 42.0, -6.5}));
    EXPECT_EQ(element(state, 4).at("sources"), (json{0.0, 0.0}));
    // An axis without a callback takes its variable's value; id 0 keeps its own.
    EXPECT_EQ(element(state, 5).at("sources"), (json{7.5, 3.25}));
    EXPECT_EQ(element(state, 5).at("result_x"), 7.5);
    EXPECT_EQ(element(state, 5).at("result_y"), 3.25);
}

// Element 6 returns the previous value of its ModuleVar. The first pass loads 1; the second moves
// that 1 into the previous value and then loads 2, so the source reads 2 while the result is 1.
// Loading before moving would lose the 1.
TEST(UpdatePass, RefreshMovesValueIntoPreviousValue) {
    json state = probe(test_module("host-tree"), {"--set", "17=1", "--update", "1", "--set", "17=2", "--update", "1"});
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(element(state, 6).at("sources"), (json{2.0}));
    EXPECT_EQ(element(state, 6).at("result"), 1.0);
}

// Element 8 returns what it looks up by itself, so its result follows the variable store. A
// variable that was never set reads as 0.
TEST(Variables, LookupVarReadsTheStoreWithoutInitializeVar) {
    json state = probe(test_module("host-tree"), {"--set", "18=3.5", "--update", "1"});
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(element(state, 8).at("result"), 3.5);
    json unset = probe(test_module("host-tree"), {"--update", "1"});
    EXPECT_EQ(element(unset, 8).at("result"), 0.0);
}

// Variable 307 is a 32-bit integer in the low four bytes of its slot; element
// 7's callback reads those bytes.
struct IntegerVariableCase : table::NamedRow {
    // Steps that run before the update; empty leaves variable 307 unset.
    Steps steps;
    // The expected signed value, held as a double because results are printed as floating-point
    // numbers.
    double integer;
    // All 64 bits expected in the slot. The upper four bytes stay zero for negative values too: -1
    // is 0xFFFFFFFF, not sign-extended to 64 bits.
    std::uint64_t slot;
};

class Variable307 : public testing::TestWithParam<IntegerVariableCase> {};

TEST_P(Variable307, IsA32BitIntegerInTheSlot) {
    const IntegerVariableCase& c = GetParam();
    Steps steps = c.steps;
    // The update goes last, since a ModuleVar takes over the variable only when a pass refreshes
    // it.
    steps.insert(steps.end(), {"--update", "1"});
    json state = probe(test_module("host-tree"), steps);
    ASSERT_FALSE(state.empty());
    const json& icon = element(state, 7);
    EXPECT_EQ(icon.at("result"), c.integer);
    // The ModuleVar holds the raw slot, read back as a FLOAT64.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(icon.at("sources").at(0).get<double>()), c.slot);
    // A variable that nothing has written has no entry in "vars", and at() would throw, so the
    // unset row skips this check.
    if (!c.steps.empty()) EXPECT_EQ(state.at("vars").at("307"), c.integer);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, Variable307,
    testing::Values(IntegerVariableCase{"set_5", {"--set", "307=5"}, 5, 5},
                    IntegerVariableCase{"set_minus_1", {"--set", "307=-1"}, -1, 0xFFFFFFFF},
                    IntegerVariableCase{"set_largest", {"--set", "307=2147483647"}, 2147483647, 0x7FFFFFFF},
                    IntegerVariableCase{"set_bits_minus_7", {"--set-bits", "307=0x00000000FFFFFFF9"}, -7, 0xFFFFFFF9},
                    IntegerVariableCase{"unset", {}, 0, 0}),
    table::RowName());

TEST(Variables, SetBitsAndSpecialValuesPrintSoTheyReadBack) {
    CommandResult result = probe_raw(test_module("host-tree"),
                                     {"--set-bits", "10=0x3FF8000000000000", "--set", "11=-0", "--set", "12=nan",
                                      "--set", "16=-inf", "--set", "17=0.1", "--set", "18=15999"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(R"("vars": {"10": 1.5, "11": -0.0, "12": "nan", "16": "-inf", "17": 0.1, "18": 15999.0})"),
              std::string::npos)
        << result.out;
}

// ------------------------------------------------------------------- mouse

// host-mouse: children A (10,10 20x20) 1001 and B (15,15 20x20) 1002 at top
// level; (50,0 10x10) twice, first without a left click (1003), then 1009; a
// parent at (40,40) with child (5,5 10x10) 1004 and a nested parent at
// (10,10) whose child (6,6 5x5) runs a mouse callback; (100,60 20x20) with a
// repeating flag fires KEY_GO_AROUND_TOGGLE.
struct ClickCase : table::NamedRow {
    // The point as X,Y in gauge pixels, handed to --click unchanged.
    std::string at;
    std::uint32_t event;  // 0: nothing
};

class MouseClick : public testing::TestWithParam<ClickCase> {};

TEST_P(MouseClick, GoesToTheFirstChildThatContainsItAndTakesALeftClick) {
    const ClickCase& c = GetParam();
    // Bindings are switched off so that the click's own event is the only thing under test.
    json state = probe(test_module("host-mouse"), {"--click", c.at, "--no-bindings"});
    ASSERT_FALSE(state.empty());
    // Starts as an empty array, not null, because a click that hits nothing still gives an
    // "events" array.
    json expected = json::array();
    // "by" tells an event fired by the click itself from one that a gauge callback fires, which is
    // marked "gauge".
    if (c.event != 0) expected.push_back({{"id", c.event}, {"value", 0}, {"by", "click"}});
    EXPECT_EQ(state.at("events"), expected);
}

// A box holds its left edge up to left plus width minus 1. A spans 10 to 29, so 30,30 falls
// through to B, which spans 15 to 34 and misses 35. The nested child starts at 40 + 5 = 45 and
// ends at 54. At 20,20 both A and B match and the one listed first wins.
INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseClick,
    testing::Values(
        // A's corners; A over B where they overlap.
        ClickCase{"a_top_left", "10,10", 1001}, ClickCase{"a_bottom_right", "29,29", 1001},
        ClickCase{"a_over_b", "20,20", 1001},
        // B past A; right and bottom edges excluded.
        ClickCase{"b_past_a", "30,30", 1002}, ClickCase{"b_bottom_right", "34,34", 1002},
        ClickCase{"b_right_edge_excluded", "35,35", 0}, ClickCase{"left_of_a", "9,20", 0},
        // 1003 takes no left click; 1009 below it does.
        ClickCase{"no_left_click_skipped", "55,5", 1009}, ClickCase{"right_of_both", "60,5", 0},
        // A child offset by its parent.
        ClickCase{"nested_top_left", "45,45", 1004}, ClickCase{"nested_bottom_right", "54,54", 1004},
        ClickCase{"nested_left_edge", "44,45", 0},
        ClickCase{"repeating_bottom_right", "119,79", KEY_GO_AROUND_TOGGLE},
        ClickCase{"repeating_top_left", "100,60", KEY_GO_AROUND_TOGGLE}, ClickCase{"left_of_repeating", "99,60", 0}),
    table::RowName());

// The callback's child: (6,6 5x5) inside (10,10) inside (40,40). Each row
// is named by the point clicked.
struct NestedClick : table::NamedRow {
    // Whether the point hits the child, seen from outside by whether window 300 was toggled.
    bool inside;
};

class NestedParents : public testing::TestWithParam<NestedClick> {};

// The row's name doubles as the --click argument, so it has to stay in X,Y form.
TEST_P(NestedParents, OffsetTheirChildren) {
    json state = probe(test_module("host-mouse"), {"--click", GetParam().name});
    ASSERT_FALSE(state.empty());
    // The outermost braces make an array holding one window object. A window shows up in "windows"
    // once it has been toggled, so a miss expects an empty array.
    json toggled = json{{{"id", 300}, {"open", true}, {"toggles", 1}}};
    EXPECT_EQ(state.at("windows"), GetParam().inside ? toggled : json::array());
}

// Both parents' offsets add up: 40 + 10 + 6 = 56, and five pixels reach to 60. The two misses are
// one pixel off, at 55 on the left and 61 on the right, and would hit if either offset were wrong
// by one.
INSTANTIATE_TEST_SUITE_P(Mouse, NestedParents,
                         testing::Values(NestedClick{"56,56", true}, NestedClick{"60,60", true},
                                         NestedClick{"55,61", false}, NestedClick{"61,56", false}),
                         table::RowName());

// The callback does two things per click: it toggles window 300 and fires a lever event with value
// 15999, whose binding stores that value in variable 128.
TEST(Mouse, CallbackTogglesWindowAndFiresBoundEvent) {
    json once = probe(test_module("host-mouse"), {"--click", "56,56"});
    // 58,58 is another point of the same child, which covers 56 to 60 on both axes.
    json twice = probe(test_module("host-mouse"), {"--click", "56,56", "--click", "58,58"});
    ASSERT_FALSE(once.empty());
    ASSERT_FALSE(twice.empty());
    json lever = {{"id", KEY_THRUST_LEVER_1_SET}, {"value", 15999}, {"by", "gauge"}};
    EXPECT_EQ(once.at("events"), (json{lever}));
    EXPECT_EQ(once.at("vars"), (json{{"128", 15999.0}}));
    // The second click closes the window, but its entry stays and goes on counting toggles.
    EXPECT_EQ(twice.at("windows"), (json{{{"id", 300}, {"open", false}, {"toggles", 2}}}));
    EXPECT_EQ(twice.at("events"), (json{lever, lever}));
}

// The repeating flag must not turn one click into several events. The event's binding flips
// variable 124, so it goes to 1 and back to 0; an extra run per click would show in the event
// count.
TEST(Mouse, RepeatingChildRunsOncePerClickAndItsEventToggles) {
    json once = probe(test_module("host-mouse"), {"--click", "110,70"});
    json twice = probe(test_module("host-mouse"), {"--click", "110,70", "--click", "110,70"});
    ASSERT_FALSE(once.empty());
    ASSERT_FALSE(twice.empty());
    EXPECT_EQ(once.at("events").size(), 1u);
    EXPECT_EQ(once.at("vars"), (json{{"124", 1.0}}));
    EXPECT_EQ(twice.at("events").size(), 2u);
    // Once written, the variable stays listed even when it is back at 0.
    EXPECT_EQ(twice.at("vars"), (json{{"124", 0.0}}));
}

// The option covers the whole run wherever it stands, so it is tried before and after the clicks.
// The two events are the lever event fired by the callback and the toggle fired by the repeating
// child; with bindings on they would have set variables 128 and 124.
TEST(Mouse, NoBindingsAnywhereRecordsEventsButChangesNothing) {
    for (const Steps& steps : {Steps{"--no-bindings", "--click", "56,56", "--click", "110,70"},
                               Steps{"--click", "56,56", "--click", "110,70", "--no-bindings"}}) {
        json state = probe(test_module("host-mouse"), steps);
        ASSERT_FALSE(state.empty());
        EXPECT_EQ(state.at("events").size(), 2u);
        EXPECT_EQ(state.at("vars"), json::object());
        EXPECT_EQ(state.at("windows").size(), 1u);  // windows are the host's, not a binding
    }
}

// The point 20,20 lies inside child A and would fire 1001. After --kill it fires nothing, and
// --install makes the mouse list work again.
TEST(Mouse, ClicksWhileUnregisteredDoNothing) {
    json killed = probe(test_module("host-mouse"), {"--kill", "--click", "20,20"});
    json again = probe(test_module("host-mouse"), {"--kill", "--install", "--click", "20,20"});
    ASSERT_FALSE(killed.empty());
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(killed.at("events"), json::array());
    EXPECT_EQ(again.at("events").size(), 1u);
}

// No click is passed: an unbalanced parent in either direction is refused from the list itself.
TEST(Mouse, MalformedListsAreErrors) {
    expect_refused(probe_raw(test_module("host-mouse-unopened")),
                   "mouse record 2 of host-mouse ends a parent that is not open");
    expect_refused(probe_raw(test_module("host-mouse-open")),
                   "mouse record 3 of host-mouse ends the list with 1 parent(s) still open");
}

// --------------------------------------------------------------- text buffers

TEST(TextBuffer, GuardBytesCatchWritesOutsideTheBuffer) {
    struct Case {
        std::string count;  // characters the callback writes, then its zero
        std::string text;   // empty: refused
    };
    // The buffer has five bytes, the final zero included. Four characters and the zero fill it
    // exactly; five characters put the zero in a sixth byte, on the guard.
    for (const Case& c : std::vector<Case>{{"0", ""}, {"4", "xxxx"}, {"5", ""}, {"-1", ""}}) {
        CommandResult result = probe_raw(test_module("host-overrun"), {"--set", "20=" + c.count, "--update", "1"});
        // The count picks the branch, because for 0 an empty text is the valid result.
        if (c.count == "0" || c.count == "4") {
            ASSERT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(element(json::parse(result.out), 1).at("text"), c.text);
        } else {
            expect_refused(result, "element 1 of host-overrun wrote past its 5-byte text buffer");
        }
    }
}

// No update pass runs here, so the guards are also checked after a click. The message differs from
// the one for an update callback, which names the element as the writer.
TEST(TextBuffer, WriteFromAMouseCallbackIsCaughtToo) {
    expect_refused(probe_raw(test_module("host-overrun"), {"--click", "5,5"}),
                   "the text buffer of element 1 of host-overrun was written past its 5 bytes");
}

// ------------------------------------------------------------------ lifecycle

TEST(Lifecycle, GaugeStateSurvivesKillAndInstall) {
    // host-state shows "<updates>/<installs>" counted in its module data.
    json state = probe(test_module("host-state"), {"--update", "2", "--kill", "--install", "--update", "1"});
    ASSERT_FALSE(state.empty());
    // Updates are 2 + 1 = 3, and installs are the initial one plus --install = 2. Module data
    // reset by the kill would have given 1/1.
    EXPECT_EQ(element(state, 1).at("text"), "3/2");
}

// A null text means the element has no buffer at all, unlike the empty string it holds after a new
// install.
TEST(Lifecycle, KillReleasesTextAndAKilledGaugeIsNotUpdated) {
    json killed = probe(test_module("host-state"), {"--update", "1", "--kill"});
    ASSERT_FALSE(killed.empty());
    EXPECT_TRUE(element(killed, 1).at("text").is_null());
    EXPECT_EQ(element(killed, 1).at("result"), 0.0);  // the last result stays

    // The five passes requested while killed are not counted: 1 + 1 gives 2 updates, where 7 would
    // mean that they ran.
    json resumed = probe(test_module("host-state"), {"--update", "1", "--kill", "--update", "5", "--install", "--update", "1"});
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(element(resumed, 1).at("text"), "2/2");
}

// The update before the kill had written text to the old buffer. After the install the text is
// empty until a pass fills it again.
TEST(Lifecycle, NewInstallMakesAnEmptyBuffer) {
    json state = probe(test_module("host-state"), {"--update", "1", "--kill", "--install"});
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(element(state, 1).at("text"), "");
}

// ------------------------------------------------------------------ bad input

struct RefusedModule : table::NamedRow {
    // A file path, or a plain deliverable name that the host turns into a path under native/.
    std::string module;
    std::string what;
};

class ModuleThatCannotRun : public testing::TestWithParam<RefusedModule> {};

// The step is well formed, so the refusal can only come from the module.
TEST_P(ModuleThatCannotRun, IsRefused) {
    expect_refused(probe_raw(GetParam().module, {"--update", "1"}), GetParam().what);
}

// A file that exists but is no module, to keep "not a loadable module" apart from "no such file".
std::string bitmap_file() { return std::string(SOURCE_DIR) + "/gauges/monoread/bitmaps/4096.bmp"; }

// The rows go from a path that leads nowhere, through files that do not load or lack an export, to
// a module that loads but names a bitmap it does not have. Each has its own message, so the user
// can tell which of these it was.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ModuleThatCannotRun,
    testing::Values(
        RefusedModule{"missing_file", "/nonexistent/folder/gauge.so", "/nonexistent/folder/gauge.so: no such file"},
        RefusedModule{"unknown_deliverable", "no-such-deliverable", "native/no-such-deliverable.so: no such file"},
        RefusedModule{"bitmap_file", bitmap_file(), bitmap_file() + ": not a loadable module"},
        RefusedModule{"directory", TEST_MODULE_DIR, std::string(TEST_MODULE_DIR) + ": is a directory, not a module"},
        RefusedModule{"no_linkage", test_module("no-linkage"), test_module("no-linkage") + ": module exports no 'Linkage'"},
        RefusedModule{"no_import_table", test_module("no-import-table"),
                      test_module("no-import-table") + ": module exports no 'ImportTable'"},
        RefusedModule{"no_gauges", test_module("no-gauges"), test_module("no-gauges") + ": 'Linkage' lists no gauge"},
        RefusedModule{"missing_bitmap", test_module("host-missing-bitmap"),
                      "element 1 of host-missing-bitmap (icon), bitmap 6: not among the bitmaps of " +
                          test_module("host-missing-bitmap")}),
    table::RowName());

struct MalformedSteps : table::NamedRow {
    Steps steps;
    // All or part of the message. It quotes the option together with its value, as the user typed
    // them.
    std::string what;
};

class MalformedStep : public testing::TestWithParam<MalformedSteps> {};

TEST_P(MalformedStep, IsRefusedBeforeAnythingRuns) {
    const MalformedSteps& c = GetParam();
    // A module that can be found comes first, to show that the steps alone cause the refusal.
    expect_refused(probe_raw(module_path("monoread"), c.steps), c.what);
    // Steps are checked before the module is even looked for.
    expect_refused(probe_raw("/nonexistent/gauge.so", c.steps), c.what);
}

// Some rows sit right at a limit: 2147483648 is one above the largest 32-bit integer, and 1e999 is
// beyond the largest FLOAT64, about 1.8e308. Id 0 is a readable number that names no variable,
// while -5 already fails as a number, so they get different messages.
INSTANTIATE_TEST_SUITE_P(
    BadInput, MalformedStep,
    testing::Values(
        MalformedSteps{"set_without_value", {"--set", "64"}, "argument '--set 64': expected ID=VALUE"},
        MalformedSteps{"set_id_not_a_number", {"--set", "x=1"},
                       "argument '--set x=1': variable id 'x' is not a whole number"},
        MalformedSteps{"set_id_zero", {"--set", "0=1"}, "argument '--set 0=1': variable id 0 names no variable"},
        MalformedSteps{"set_id_negative", {"--set", "-5=1"},
                       "argument '--set -5=1': variable id '-5' is not a whole number"},
        MalformedSteps{"set_value_word", {"--set", "64=abc"}, "argument '--set 64=abc': 'abc' is not a decimal number"},
        MalformedSteps{"set_value_empty", {"--set", "64="}, "argument '--set 64=': '' is not a decimal number"},
        MalformedSteps{"set_value_hexadecimal", {"--set", "64=0x10"},
                       "argument '--set 64=0x10': '0x10' is not a decimal number"},
        MalformedSteps{"set_value_out_of_range", {"--set", "64=1e999"},
                       "argument '--set 64=1e999': '1e999' is out of the FLOAT64 range"},
        MalformedSteps{"set_307_fraction", {"--set", "307=1.5"},
                       "argument '--set 307=1.5': variable 307 takes a 32-bit integer"},
        MalformedSteps{"set_307_nan", {"--set", "307=nan"},
                       "argument '--set 307=nan': variable 307 takes a 32-bit integer"},
        MalformedSteps{"set_307_too_large", {"--set", "307=2147483648"},
                       "argument '--set 307=2147483648': variable 307 takes a 32-bit integer"},
        MalformedSteps{"set_bits_too_short", {"--set-bits", "64=0x123"},
                       "argument '--set-bits 64=0x123': expected 0x and 16 hexadecimal digits"},
        MalformedSteps{"set_bits_not_hexadecimal", {"--set-bits", "64=0xZZZZZZZZZZZZZZZZ"},
                       "'ZZZZZZZZZZZZZZZZ' is not 16 hexadecimal digits"},
        MalformedSteps{"set_bits_without_0x", {"--set-bits", "64=1234567890123456"},
                       "expected 0x and 16 hexadecimal digits"},
        MalformedSteps{"update_negative", {"--update", "-1"},
                       "argument '--update -1': the number of passes must be a whole number 0 or more"},
        MalformedSteps{"update_word", {"--update", "x"},
                       "argument '--update x': the number of passes must be a whole number"},
        MalformedSteps{"update_without_value", {"--update"}, "argument '--update': needs a value"},
        MalformedSteps{"click_one_number", {"--click", "5"},
                       "argument '--click 5': expected X,Y in whole gauge pixels"},
        MalformedSteps{"click_missing_y", {"--click", "5,"}, "argument '--click 5,': expected X,Y"},
        MalformedSteps{"click_fraction", {"--click", "1.5,2"}, "argument '--click 1.5,2': expected X,Y"},
        MalformedSteps{"unknown_option", {"--bogus"}, "argument '--bogus': unknown option"},
        MalformedSteps{"not_a_step", {"extra"}, "argument 'extra': not a step"},
        // A bad step after good ones: still nothing runs and nothing prints.
        MalformedSteps{"bad_step_after_good_ones", {"--set", "64=2560", "--update", "1", "--set", "64"},
                       "argument '--set 64': expected ID=VALUE"}),
    table::RowName());

// Runs the command directly, because probe_raw takes a module as its first argument and so cannot
// leave it out.
TEST(BadInput, MissingModuleArgument) {
    CommandResult result = run_command({GAUGEHOST, "probe"});
    expect_refused(result, "missing MODULE");
}

}  // namespace
