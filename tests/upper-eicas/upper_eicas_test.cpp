// The upper engine display through the built-in host: readouts and bars, the
// red/white N1 bar choice against the reference, the derived and stepped
// reference, the thrust limiter's key events, the knobs, state across kill and
// install, and what every callback does with values no engine gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gauge_records.h"
#include "support/probe.h"
#include "support/table.h"
#include "support/recording_host.h"

namespace {

using nlohmann::json;
using Steps = std::vector<std::string>;

// The two values that no decimal reading covers. NaN compares unequal to everything, itself
// included, so a result expected to be NaN has to be tested with std::isnan, not with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Host variables of engines 1 to 4.
constexpr int n1_variables[4] = {136, 171, 206, 241};
constexpr int egt_variables[4] = {144, 179, 214, 249};
// TAT feeds two elements, its own readout and the reference readout, so a test that sets it for
// the one also moves the other. LEVER is what the limiter reads; no element has it as a source.
constexpr int TAT = 341, FLAPS = 329, GEAR = 333, LEVER = 128;

// Pre-order element numbers: the root's children 1 to 28 in their order.
constexpr int REFERENCE_MARKS = 2, GEAR_ICON = 3, MODE_ICON = 4, FLAP_BAR = 5;
// Engines count from 1 in these helpers while the variable arrays count from 0, hence the many
// `engine - 1` in the tests. The red bars are elements 6 to 9 and the white ones 10 to 13, each
// pair fed by the same N1 variable.
int red_bar(int engine) { return 5 + engine; }
int white_bar(int engine) { return 9 + engine; }
int n1_readout(int engine) { return 13 + engine; }
int egt_bar(int engine) { return 17 + engine; }
int egt_readout(int engine) { return 21 + engine; }
// The order matters as much as the number: elements are evaluated in tree order, so element 26,
// which derives the reference, runs after the marks (2) and the N1 readouts (14 to 17). Those see
// a newly derived reference one pass later.
constexpr int REFERENCE_READOUT = 26, TAT_READOUT = 27, FLAP_READOUT = 28;
constexpr int string_elements[] = {14, 15, 16, 17, 22, 23, 24, 25, 26, 27, 28};
// The width a text has to fill exactly, padding included: "005" for an engine, " 0" for the
// temperature, "--" or "---" where no number fits.
int char_count(int element) { return element == TAT_READOUT || element == FLAP_READOUT ? 2 : 3; }

// Gauge pixels inside the mouse boxes.
const std::string MODE_KNOB = "30,55";            // box 16,40 32x32
const std::string FMC_KNOB = "250,45";            // box 226,19 55x55
const std::string REFERENCE_DOWN = "210,130";     // box 206,126 22x15
const std::string REFERENCE_UP = "240,130";       // box 228,126 22x15

// In the order in which the gauge sends them. lever_values() relies on this order to check an
// event by its position.
constexpr std::uint32_t LEVER_EVENTS[] = {KEY_THRUST_LEVER_1_SET, KEY_THRUST_LEVER_2_SET, KEY_THRUST_LEVER_3_SET,
                                         KEY_THRUST_LEVER_4_SET};

// One reading as a pair of probe arguments. Steps run in the order in which they are joined, so a
// reading set after an update is first seen by the next one.
Steps set(int variable, double value) {
    return {"--set", set_argument(variable, value)};
}

Steps update(int passes) { return {"--update", std::to_string(passes)}; }
Steps click(const std::string& pixel) { return {"--click", pixel}; }

// The left operand is taken by value and extended, so a named list such as `manual` or `red` stays
// unchanged and can serve as the start of several scenarios.
Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Steps repeat(const Steps& steps, int times) {
    Steps all;
    for (int i = 0; i < times; ++i) all = all + steps;
    return all;
}

// Hands over a whole scenario from load onwards. No state carries over from an earlier call, which
// is why a test that needs a later moment repeats the steps leading up to it.
json run(const Steps& steps) { return probe("upper-eicas", steps); }

// A null text becomes "<null>", because get<std::string>() would throw on it; this way the
// comparison fails with a readable value. At six characters it also fails the width checks.
std::string text(const json& probe_json, int index) {
    const json& value = element(probe_json, index).at("text");
    return value.is_string() ? value.get<std::string>() : "<null>";
}
bool hidden(const json& probe_json, int index) {
    return element(probe_json, index).at("hidden").get<bool>();
}
// Moving images and the slider report their axes as "result_x" and "result_y"; icons and strings
// have the single "result", hence the default. The value is what the callback returned, not what
// is drawn: a readout showing "009" returns 9.99...
double result(const json& probe_json, int index, const char* field = "result") {
    return probe_number(element(probe_json, index).at(field));
}

// The events the limiter sent: four lever events per evaluation.
std::vector<std::int64_t> lever_values(const json& probe_json) {
    // The values come back in sending order, so entries 0 to 3 belong to the first evaluation that
    // sent anything and 4 to 7 to the second. A group cut short passes the checks in the loop, so
    // callers also compare the number of values.
    std::vector<std::int64_t> values;
    const json& events = probe_json.at("events");
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].at("by"), "gauge");
        EXPECT_EQ(events[i].at("id").get<std::uint32_t>(), LEVER_EVENTS[i % 4]) << "event " << i;
        values.push_back(events[i].at("value").get<std::int64_t>());
    }
    return values;
}

// Reference 100 in automatic mode: 107 - (30 - 16) / 2.
Steps reference_100() { return set(TAT, 30); }

// Gives the four engines the same reading. Engine 1's N1 also drives the thrust limiter, so in
// automatic mode a value above the reference sends lever events too; the bar tests leave those
// unexamined.
Steps all_n1(double value) {
    Steps steps;
    for (int variable : n1_variables) steps = steps + set(variable, value);
    return steps;
}

// ---- Records ----

TEST(UpperEicas, ElementKindsAndFlagsInTreeOrder) {
    // With no steps there has been no update either, so this is the state straight after loading:
    // no callback has yet hidden a bar, and the check on "hidden" holds for red and white alike.
    json loaded = run({});
    EXPECT_EQ(loaded.at("gauge").at("name"), "upper-eicas");
    EXPECT_EQ(loaded.at("gauge").at("default_size"), 290);
    const json& elements = loaded.at("elements");
    // An assertion that ends the test, since the loop below indexes 29 entries and reading past
    // the end of a const json array is undefined.
    ASSERT_EQ(elements.size(), 29u);
    const char* kinds[29] = {"static", "static", "slider", "icon",   "icon",   "moving",
                             "moving", "moving", "moving", "moving", "moving", "moving",
                             "moving", "moving", "string", "string", "string", "string",
                             "moving", "moving", "moving", "moving", "string", "string",
                             "string", "string", "string", "string", "string"};
    for (int i = 0; i < 29; ++i) {
        EXPECT_EQ(elements[i].at("index"), i);
        EXPECT_EQ(elements[i].at("kind"), kinds[i]) << "element " << i;
        // The chain is read from left to right: the root has 0, element 1 has 0x4, elements 2 and
        // 26 have 0x7 and the remaining ones 0x6.
        int flags = i == 0 ? 0 : i == 1 ? 0x4 : i == 2 || i == 26 ? 0x7 : 0x6;
        EXPECT_EQ(elements[i].at("image_flags"), flags) << "element " << i;
        EXPECT_FALSE(elements[i].at("hidden").get<bool>()) << "element " << i;
    }
}

// The root, the failures, the reference marks, the mouse list and the
// bitmaps as declared; each element's row follows.
TEST(UpperEicas, RecordsMatchTheDisplayTables) {
    json records = inspect_records("upper-eicas");
    const json& elements = records.at("elements");
    ASSERT_EQ(elements.size(), 29u);
    json children = json::array();
    // The tree is flat: the 28 elements hang directly under the root, in number order. The host
    // call test depends on this when it takes element n from children[n - 1].
    for (int i = 1; i <= 28; ++i) children.push_back(i);
    EXPECT_EQ(elements[0].at("children"), children);
    EXPECT_EQ(elements[0].at("bitmap"), 0x1000);
    EXPECT_TRUE(elements[0].at("failures").is_null());
    EXPECT_TRUE(elements[2].at("failures").is_null());
    const json display_failure = json::array({json::array({12, 1})});
    for (int i = 1; i <= 28; ++i)
        if (i != 2) EXPECT_EQ(elements[i].at("failures"), display_failure) << "element " << i;

    const json& marks = elements[REFERENCE_MARKS];
    EXPECT_EQ(marks.at("bitmap"), 0x2200);
    EXPECT_EQ(marks.at("position"), json::array({37, 215}));
    // Both sources have id 0, so the marks follow no host variable. Their height comes from
    // callback_y, which returns the gauge's own reference and runs the limiter on the way.
    EXPECT_EQ(marks.at("source_x").at("id"), 0);
    EXPECT_EQ(marks.at("source_y").at("id"), 0);
    EXPECT_EQ(marks.at("callback_x"), false);
    EXPECT_EQ(marks.at("callback_y"), true);
    EXPECT_EQ(marks.at("scale_x"), 0.0);
    // Compared exactly, so the record has to hold the very double that this division gives. 107 is
    // both the reference at load and its upper limit; multiplied by the scale it gives -50.
    EXPECT_EQ(marks.at("scale_y"), -50.0 / 107.0);

    // The order is a contract with the host call test, which indexes the list: 1 lowers the
    // reference, 2 raises it, 3 is the mode knob and 4 the FMC knob. The step boxes touch without
    // a gap, since 206 + 22 = 228, and their flags differ from the knobs' by one more bit,
    // 2097152.
    const json expected_mouse = json::parse(R"([
        {"type": "parent", "box": [0, 0, 0, 0], "cursor": -1, "help_id": 0, "flags": 0, "event_id": 0, "function": false},
        {"type": "child", "box": [206, 126, 22, 15], "cursor": 2, "help_id": 0, "flags": 538968064, "event_id": 0, "function": true},
        {"type": "child", "box": [228, 126, 22, 15], "cursor": 1, "help_id": 0, "flags": 538968064, "event_id": 0, "function": true},
        {"type": "child", "box": [16, 40, 32, 32], "cursor": 5, "help_id": 0, "flags": 536870912, "event_id": 0, "function": true},
        {"type": "child", "box": [226, 19, 55, 55], "cursor": 5, "help_id": 0, "flags": 536870912, "event_id": 0, "function": true},
        {"type": "end_parent", "box": [0, 0, 0, 0], "cursor": -1, "help_id": 0, "flags": 0, "event_id": 0, "function": false},
        {"type": "end", "box": [0, 0, 0, 0], "cursor": -1, "help_id": 0, "flags": 0, "event_id": 0, "function": false}])");
    EXPECT_EQ(records.at("mouse"), expected_mouse);

    // Every bitmap by number and size; the second bitmaps of icons and moving
    // images lie 3 above the first.
    const int bitmaps[][3] = {{0x1000, 290, 370}, {0x1100, 242, 229}, {0x2000, 15, 126}, {0x2003, 15, 64},
                              {0x2100, 15, 126},  {0x2103, 15, 64},   {0x2200, 138, 6},  {0x2700, 52, 34},
                              {0x2703, 52, 34},   {0x2800, 8, 140},   {0x2803, 8, 70},   {0x2900, 11, 11},
                              {0x2903, 11, 11}};
    const json& listed = records.at("bitmaps");
    // The sizes have to agree before the loop indexes both lists. The comparison goes by position,
    // so a bitmap that is added, dropped or moved shows up here even if the others are unchanged.
    ASSERT_EQ(listed.size(), std::size(bitmaps));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].at("id"), bitmaps[i][0]);
        EXPECT_EQ(listed[i].at("width"), bitmaps[i][1]) << bitmaps[i][0];
        EXPECT_EQ(listed[i].at("height"), bitmaps[i][2]) << bitmaps[i][0];
        EXPECT_EQ(listed[i].at("bit_depth"), 8) << bitmaps[i][0];
    }
}

// Each element's record, against its row of the display's tables.
struct DisplayRow {
    // The index is the pre-order number, with the root as 0. The bitmap is -1 for strings, which
    // have none.
    int index, bitmap, x, y;
    int variable_x, variable_y;  // the string's or icon's one source as y
    // True for the flap bar and the EGT bars. Their x callback returns 1, which the bar tests see
    // as a result_x of 1.0; the N1 bars have no such callback and report 0.
    bool callback_x;
    double max_y;
};

// Found by gtest through the row's namespace. Without it a failing row would be printed as raw
// bytes.
void PrintTo(const DisplayRow& row, std::ostream* out) { *out << "element " << row.index; }

// Element 2 is left out because the test above checks its record in full, and so is the root. For
// element 1, a static image, just the bitmap, position and origin are compared, as its kind has no
// branch in the test.
const DisplayRow display_rows[] = {
    {1, 0x1100, 22, 117, 0, 0, false, 0},
    {3, 0x2700, 205, 190, 0, 333, false, 0},
    {4, 0x2900, 49, 70, 0, 1, false, 0},
    {5, 0x2800, 215, 247, 0, 329, true, 16383},
    {6, 0x2100, 37, 163, 0, 136, false, 20480},   {7, 0x2100, 79, 163, 0, 171, false, 20480},
    {8, 0x2100, 120, 163, 0, 206, false, 20480},  {9, 0x2100, 162, 163, 0, 241, false, 20480},
    {10, 0x2000, 37, 163, 0, 136, false, 20480},  {11, 0x2000, 79, 163, 0, 171, false, 20480},
    {12, 0x2000, 120, 163, 0, 206, false, 20480}, {13, 0x2000, 162, 163, 0, 241, false, 20480},
    {14, -1, 30, 145, 0, 136, false, 0},          {15, -1, 71, 145, 0, 171, false, 0},
    {16, -1, 112, 145, 0, 206, false, 0},         {17, -1, 153, 145, 0, 241, false, 0},
    {18, 0x2000, 37, 260, 0, 144, true, 19960},   {19, 0x2000, 79, 260, 0, 179, true, 19960},
    {20, 0x2000, 120, 260, 0, 214, true, 19960},  {21, 0x2000, 162, 260, 0, 249, true, 19960},
    {22, -1, 30, 242, 0, 144, false, 0},          {23, -1, 71, 242, 0, 179, false, 0},
    {24, -1, 112, 242, 0, 214, false, 0},         {25, -1, 153, 242, 0, 249, false, 0},
    {26, -1, 205, 126, 0, 341, false, 0},
    {27, -1, 55, 118, 0, 341, false, 0},
    {28, -1, 230, 265, 0, 329, false, 0},
};

class DisplayRecord : public testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayRecord, MatchesItsRow) {
    const DisplayRow& row = GetParam();
    const json e = inspect_records("upper-eicas").at("elements").at(row.index);
    std::string where = "element " + std::to_string(row.index);
    EXPECT_EQ(e.at("bitmap"), row.bitmap) << where;
    EXPECT_EQ(e.at("position"), json::array({row.x, row.y})) << where;
    EXPECT_EQ(e.at("image_origin"), json::array({0, 0})) << where;
    // The kind decides which fields are compared. Columns that do not apply to a row's kind hold 0
    // and are not looked at, such as max_y for a string.
    std::string kind = e.at("kind");
    if (kind == "moving") {
        EXPECT_EQ(e.at("source_x").at("id"), row.variable_x) << where;
        EXPECT_EQ(e.at("source_y").at("id"), row.variable_y) << where;
        EXPECT_EQ(e.at("callback_x"), row.callback_x) << where;
        EXPECT_EQ(e.at("callback_y"), true) << where;
        EXPECT_EQ(e.at("min_x"), 0.0) << where;
        EXPECT_EQ(e.at("max_x"), 0.0) << where;
        EXPECT_EQ(e.at("min_y"), 0.0) << where;
        EXPECT_EQ(e.at("max_y"), row.max_y) << where;
    } else if (kind == "icon") {
        EXPECT_EQ(e.at("source").at("id"), row.variable_y) << where;
        EXPECT_EQ(e.at("state_count"), 2) << where;
    } else if (kind == "string") {
        // A string record has three sources and these readouts use the first; the other two have
        // to stay at id 0. Elements 26 and 27 both name variable 341 here, one deriving the
        // reference from it and the other showing it.
        EXPECT_EQ(e.at("sources").at(0).at("id"), row.variable_y) << where;
        EXPECT_EQ(e.at("sources").at(1).at("id"), 0) << where;
        EXPECT_EQ(e.at("sources").at(2).at("id"), 0) << where;
        expect_display_string_style(e, where);
        // Strings 14 to 25 are the N1 and EGT digits of the four engines and share one size. The
        // three readouts after them each have their own.
        bool engine_digits = row.index <= 25;
        EXPECT_EQ(e.at("size"), engine_digits ? json::array({34, 13})
                                : row.index == 26 ? json::array({33, 14})
                                : row.index == 27 ? json::array({21, 13})
                                                  : json::array({28, 16}))
            << where;
        EXPECT_EQ(e.at("text_color"), row.index == 26 ? 0x0000FF : row.index == 28 ? 0x00FF00 : 0xFFFFFF)
            << where;
        EXPECT_EQ(e.at("char_count"), char_count(row.index)) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, DisplayRecord, testing::ValuesIn(display_rows),
                         [](const testing::TestParamInfo<DisplayRow>& info) {
                             // gtest wants parameter names that are unique and made of letters,
                             // digits and underscores. The index ensures the first, and the fixed
                             // prefix says what the number is.
                             return "element_" + std::to_string(info.param.index);
                         });

// What a probe cannot show: the host calls themselves. The module is loaded
// into this test with a panel that only records.
std::int32_t window_toggle_result = 0;
// Stands in for the host's toggle. A plain function pointer can carry no state, so the result to
// return sits in a variable outside; the window number is recorded so that the test can check
// which window was asked for.
std::int32_t GAUGE_CALL toggle_returning_set_result(std::uint32_t window) {
    recording_host::calls.push_back({"panel_window_toggle", nullptr, window});
    return window_toggle_result;
}

TEST(UpperEicas, HostCallsOfInstallLimiterAndKnobs) {
    GaugeHeader* gauge = recording_host::load_gauge("upper-eicas");
    ASSERT_NE(gauge, nullptr);
    using recording_host::calls;
    using recording_host::operations;
    using Operations = std::vector<std::string>;

    // Drops what loading recorded. The positions 0 to 4 used below count from the install call.
    calls.clear();
    gauge->routines.install(0);
    // Has to end the test on failure: the casts below rely on calls 1 and 2 being the two
    // variables and call 3 the mouse list.
    ASSERT_EQ(operations(), (Operations{"element_list_install", "initialize_var", "initialize_var",
                                        "mouse_list_install", "mouse_list_register"}));
    EXPECT_EQ(calls[1].number, 128u);
    EXPECT_EQ(calls[2].number, 136u);
    // The recorded subjects are the gauge's own records. Writing to `value` takes the place of a
    // host that refreshes the variable on lookup; the cast removes the const that the recorder put
    // on the pointer.
    auto* lever_var = static_cast<ModuleVar*>(const_cast<void*>(calls[1].subject));
    auto* n1_var = static_cast<ModuleVar*>(const_cast<void*>(calls[2].subject));
    auto* rects = static_cast<MouseRect*>(const_cast<void*>(calls[3].subject));

    // The root is element 0 and is not in its own list of children, hence the `- 1` wherever an
    // element number is used as an index here.
    ElementHeader** children = (*gauge->root)->children;
    auto* marks = reinterpret_cast<SliderElement*>(children[REFERENCE_MARKS - 1]);

    // Automatic mode: the limiter looks both variables up, N1 first, and sends
    // the four lever events while N1 exceeds the reference of 107.
    n1_var->value = 18000;
    // 18000 / 163.83 is about 109.9, above the 107 held since load. No readout callback has run in
    // this test, so no other reference has been derived yet.
    lever_var->value = 16000;
    calls.clear();
    EXPECT_EQ(marks->callback_y(&marks->source_y), 107.0);
    ASSERT_EQ(operations(), (Operations{"lookup_var", "lookup_var", "trigger_key_event", "trigger_key_event",
                                        "trigger_key_event", "trigger_key_event"}));
    EXPECT_EQ(calls[0].subject, n1_var);
    EXPECT_EQ(calls[1].subject, lever_var);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[2 + i].number, LEVER_EVENTS[i]);

    // Manual mode: no host call at all.
    EXPECT_EQ(rects[3].function(0, 0), 1);
    calls.clear();
    EXPECT_EQ(marks->callback_y(&marks->source_y), 107.0);
    EXPECT_TRUE(calls.empty());

    // The FMC knob hands back what the host's toggle returned.
    auto recorded_toggle = recording_host::services.panel_window_toggle;
    // The module is already loaded at this point, so the swap works because the knob takes the
    // toggle from the services table when it is clicked. The recorder's own function goes back in
    // after the loop.
    recording_host::services.panel_window_toggle = toggle_returning_set_result;
    // The value -7 tells a result passed through unchanged from one reduced to 0 or 1.
    for (std::int32_t host_result : {0, 1, -7}) {
        window_toggle_result = host_result;
        calls.clear();
        EXPECT_EQ(rects[4].function(0, 0), host_result);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].number, 300u);
    }
    recording_host::services.panel_window_toggle = recorded_toggle;
    // These clicks also leave a known state for the bar checks. Still in manual mode, the
    // reference goes from 107 to 106 and back to 107, and the third click returns to automatic.
    for (int box = 1; box <= 3; ++box) EXPECT_EQ(rects[box].function(0, 0), 1) << "box " << box;

    // The bar choice touches the flags only when the engine's state changes:
    // flags someone else set stay while the reading keeps to its side.
    auto* readout = reinterpret_cast<StringElement*>(children[n1_readout(1) - 1]);
    ElementHeader* red = children[red_bar(1) - 1];
    ElementHeader* white = children[white_bar(1) - 1];
    // The callback writes its text through readout->text, so the test lends it three digits and a
    // terminator. The pointer is reset at the end because the gauge's record outlives this local
    // buffer.
    char text_buffer[4] = {};
    readout->text = text_buffer;
    // 0 is below the reference of 107. It is the first such reading since load, so the state
    // changes and the red bar is hidden.
    readout->callback(0);
    EXPECT_EQ(std::string(text_buffer), "000");
    EXPECT_NE(red->image_flags & IMAGE_HIDDEN, 0u);
    EXPECT_EQ(white->image_flags & IMAGE_HIDDEN, 0u);
    // Both flags are turned against the state. If the callback set them on each call, the second
    // reading of 0 would undo this, and the two checks after it would fail.
    red->image_flags &= ~IMAGE_HIDDEN;
    white->image_flags |= IMAGE_HIDDEN;
    readout->callback(0);
    EXPECT_EQ(red->image_flags & IMAGE_HIDDEN, 0u);
    EXPECT_NE(white->image_flags & IMAGE_HIDDEN, 0u);
    red->image_flags |= IMAGE_HIDDEN;  // back as the state has it
    white->image_flags &= ~IMAGE_HIDDEN;
    readout->callback(20000);  // crossing upwards: red shown, white hidden
    EXPECT_EQ(red->image_flags & IMAGE_HIDDEN, 0u);
    EXPECT_NE(white->image_flags & IMAGE_HIDDEN, 0u);
    // The same trial on the other side: 20000 / 163.84 is about 122, still above 107, so the
    // second call finds no crossing and leaves the reversed flags alone.
    red->image_flags |= IMAGE_HIDDEN;
    white->image_flags &= ~IMAGE_HIDDEN;
    readout->callback(20000);
    EXPECT_NE(red->image_flags & IMAGE_HIDDEN, 0u);
    EXPECT_EQ(white->image_flags & IMAGE_HIDDEN, 0u);
    readout->text = nullptr;
}

// ---- Readouts and bars ----

struct EngineReadoutCase : table::NumberRow {
    const char* shown;
};

// A number set, and the one number that follows from it.
struct NumberPair : table::NumberRow {
    double expected;
};

// The reading is raw / 163.84, cut towards zero: 1638 gives 9.998 and "009", 1639 gives 10.004 and
// "010". 163839 is the last whole number that fits three digits. -1 gives -0.006, which cuts to 0,
// while -163.84 gives -1 and needs a minus sign.
const EngineReadoutCase engine_readout_cases[] = {
    {0, "000"},     {1638, "009"},   {1639, "010"},   {16383, "099"},   {16384, "100"},
    {20480, "125"}, {934.0, "005"},  {13959.2, "085"}, {163839, "999"},
    // Beyond three digits, or a minus sign: no valid reading.
    {163840, "---"}, {-163.84, "---"}, {-1, "000"},
};

class EngineReadout : public testing::TestWithParam<EngineReadoutCase> {};

TEST_P(EngineReadout, TruncatesAndPadsToThreeDigits) {
    const EngineReadoutCase& c = GetParam();
    Steps steps;
    for (int engine = 1; engine <= 4; ++engine)
        steps = steps + set(n1_variables[engine - 1], c.raw) + set(egt_variables[engine - 1], c.raw);
    // One run covers the eight readouts, since N1 and EGT share the conversion. A readout wired to
    // another engine's variable would not show here, as they all hold the same number; the record
    // test checks the wiring.
    json after = run(steps + update(1));
    for (int engine = 1; engine <= 4; ++engine) {
        std::string where = "raw " + number_text(c.raw) + " engine " + std::to_string(engine);
        EXPECT_EQ(text(after, n1_readout(engine)), c.shown) << "N1 " << where;
        EXPECT_EQ(text(after, egt_readout(engine)), c.shown) << "EGT " << where;
        // The callback returns the uncut quotient although the text is cut. The divisor is 163.84
        // here, while the limiter divides the same N1 variable by 163.83.
        EXPECT_EQ(result(after, n1_readout(engine)), c.raw / 163.84) << "N1 " << where;
        EXPECT_EQ(result(after, egt_readout(engine)), c.raw / 163.84) << "EGT " << where;
    }
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, EngineReadout, testing::ValuesIn(engine_readout_cases), table::NumberName());

// Raw values are held to 0..20480 and otherwise passed through with their fraction. 20480 is also
// the max_y of the bars' records and reads 125 on the readout.
const NumberPair bar_cases[] = {
    {-5, 0}, {20481, 20480}, {12345.5, 12345.5}, {0, 0}, {20480, 20480},
    {1e300, 20480}, {-INF, 0}
};

class BarValue : public testing::TestWithParam<NumberPair> {};

TEST_P(BarValue, IsClampedAndStaysInPlaceSideways) {
    const NumberPair& c = GetParam();
    json after = run(all_n1(c.raw) + set(egt_variables[0], c.raw) + update(1));
    std::string where = "raw " + number_text(c.raw);
    for (int engine = 1; engine <= 4; ++engine) {
        // Red and white are compared alike because a hidden bar still gets its value. Hiding
        // changes a flag, not the callback's result.
        EXPECT_EQ(result(after, red_bar(engine), "result_y"), c.expected) << where;
        EXPECT_EQ(result(after, white_bar(engine), "result_y"), c.expected) << where;
        EXPECT_EQ(result(after, red_bar(engine), "result_x"), 0) << where;
    }
    EXPECT_EQ(result(after, egt_bar(1), "result_y"), c.expected) << where;
    EXPECT_EQ(result(after, egt_bar(1), "result_x"), 1.0) << where;
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, BarValue, testing::ValuesIn(bar_cases), table::NumberName());

TEST(UpperEicas, BothN1BarsShowUntilTheFirstReadingAtOrBelowTheReference) {
    json loaded = run({});
    // 20000 reads about 122, above 107. From load such a reading counts as no crossing, so even
    // three passes leave both bars on show.
    json above = run(all_n1(20000) + update(3));
    for (int engine = 1; engine <= 4; ++engine) {
        for (const json* state : {&loaded, &above}) {
            EXPECT_FALSE(hidden(*state, red_bar(engine))) << "engine " << engine;
            EXPECT_FALSE(hidden(*state, white_bar(engine))) << "engine " << engine;
        }
    }

    // The first reading below the reference is a change of state, so from here on one bar of each
    // pair is hidden.
    json below = run(all_n1(0) + update(1));
    for (int engine = 1; engine <= 4; ++engine) {
        EXPECT_TRUE(hidden(below, red_bar(engine))) << "engine " << engine;
        EXPECT_FALSE(hidden(below, white_bar(engine))) << "engine " << engine;
    }

    // At the reference from load: engine 1 keeps both bars, the others turn white.
    // Pass 1 derives the reference 100 while N1 reads 122; then N1 reads exactly 100.
    ASSERT_EQ(16384 / 163.84, 100.0);
    // Two passes are needed because the N1 readouts run before the readout that derives the
    // reference: the first pass still compares 122 with 107, and the second compares 100 with 100.
    json tie = run(reference_100() + all_n1(20000) + update(1) + all_n1(16384) + update(1));
    EXPECT_FALSE(hidden(tie, red_bar(1)));
    EXPECT_FALSE(hidden(tie, white_bar(1)));
    for (int engine = 2; engine <= 4; ++engine) {
        EXPECT_TRUE(hidden(tie, red_bar(engine))) << "engine " << engine;
        EXPECT_FALSE(hidden(tie, white_bar(engine))) << "engine " << engine;
    }
}

TEST(UpperEicas, N1BarsFollowTheReadingAcrossTheReference) {
    // White below, red on the first reading above, then an exact tie.
    Steps white = reference_100() + all_n1(0) + update(1);
    // The first pass compares 0 with 107, turns the bars white and then derives 100. The second
    // compares 122 with 100 and turns them red.
    Steps red = white + all_n1(20000) + update(1);
    json after_red = run(red + update(2));
    for (int engine = 1; engine <= 4; ++engine) {
        EXPECT_FALSE(hidden(after_red, red_bar(engine))) << "engine " << engine;
        EXPECT_TRUE(hidden(after_red, white_bar(engine))) << "engine " << engine;
    }

    // Equality is where the engines differ. Engine 1 stays on the side it was on, while the other
    // three count a tie as not above the reference and go back to white.
    json tie = run(red + all_n1(16384) + update(1));
    EXPECT_FALSE(hidden(tie, red_bar(1))) << "engine 1 keeps red at a tie";
    EXPECT_TRUE(hidden(tie, white_bar(1)));
    for (int engine = 2; engine <= 4; ++engine) {
        EXPECT_TRUE(hidden(tie, red_bar(engine))) << "engine " << engine;
        EXPECT_FALSE(hidden(tie, white_bar(engine))) << "engine " << engine;
    }

    // 16383 / 163.84 is about 99.99. Any reading under the reference turns engine 1 white as well,
    // so its exception covers the exact tie alone.
    json just_below = run(red + all_n1(16383) + update(1));
    for (int engine = 1; engine <= 4; ++engine) {
        EXPECT_TRUE(hidden(just_below, red_bar(engine))) << "engine " << engine;
        EXPECT_FALSE(hidden(just_below, white_bar(engine))) << "engine " << engine;
    }

    // Each engine follows its own N1 only.
    json mixed = run(white + set(n1_variables[2], 20000) + update(1));
    for (int engine = 1; engine <= 4; ++engine)
        EXPECT_EQ(hidden(mixed, red_bar(engine)), engine != 3) << "engine " << engine;
}

// Degrees are cut towards zero: -5.7 shows "-5" and -0.5 shows " 0", padded with a space and
// without a minus sign. -10 and 100 need three characters and become dashes.
const EngineReadoutCase temperature_cases[] = {
    {-5.7, "-5"}, {23.9, "23"}, {-9.9, "-9"}, {-10, "--"},
    {99.9, "99"}, {100, "--"},  {0, " 0"},   {-0.5, " 0"}
};

class Temperature : public testing::TestWithParam<EngineReadoutCase> {};

TEST_P(Temperature, ShowsWholeDegreesInTwoCharacters) {
    const EngineReadoutCase& c = GetParam();
    json after = run(set(TAT, c.raw) + update(1));
    EXPECT_EQ(text(after, TAT_READOUT), c.shown) << number_text(c.raw);
    // Just the text is cut and limited; the callback returns the temperature as it was read, even
    // where dashes are shown.
    EXPECT_EQ(result(after, TAT_READOUT), c.raw) << number_text(c.raw);
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, Temperature, testing::ValuesIn(temperature_cases), table::NumberName());

struct FlapCase : table::NumberRow {
    const char* shown;
    // What the callback returns: the raw reading itself while "IN" is shown, and the detent's
    // number from "01" on. So 2045.5 comes back unchanged, whereas 2046 comes back as 1.
    double returned;
};

// Each pair of rows straddles a limit. The limits lie 2047 apart from 2046 up to 14328, but the
// last one is 16382 and not 16375, so 16375 and 16381 still read "30".
const FlapCase flap_readout_cases[] = {
    {0, "IN", 0},         {-3, "IN", -3},       {2045, "IN", 2045},   {2045.5, "IN", 2045.5},
    {2046, "01", 1},      {4092.9, "01", 1},    {4093, "02", 2},      {6139, "02", 2},
    {6140, "05", 5},      {8186, "05", 5},      {8187, "10", 10},     {10233, "10", 10},
    {10234, "15", 15},    {12280, "15", 15},    {12281, "25", 25},    {14327, "25", 25},
    {14328, "30", 30},    {16375, "30", 30},    {16381, "30", 30},    {16382, "40", 40},
    {16383, "40", 40},    {1e9, "40", 40},
};

class FlapReadout : public testing::TestWithParam<FlapCase> {};

TEST_P(FlapReadout, ShowsTheDetent) {
    const FlapCase& c = GetParam();
    json after = run(set(FLAPS, c.raw) + update(1));
    EXPECT_EQ(text(after, FLAP_READOUT), c.shown) << number_text(c.raw);
    EXPECT_EQ(result(after, FLAP_READOUT), c.returned) << number_text(c.raw);
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, FlapReadout, testing::ValuesIn(flap_readout_cases), table::NumberName());

// The bar runs backwards: 16384 minus the reading, so 8000.5 gives 8383.5. Negative readings count
// as 0, and from 16381 on the result drops to 0 where the subtraction would still give 3. The top
// value is one above the max_y of the element's record, so result_y is not cut to that bound.
const NumberPair flap_bar_cases[] = {
    {0, 16384}, {-2, 16384}, {1, 16383}, {8000.5, 8383.5},
    {16380, 4}, {16381, 0},  {16383, 0}, {-0.0, 16384}
};

class FlapBar : public testing::TestWithParam<NumberPair> {};

TEST_P(FlapBar, RunsFromRetractedAtTheTopToFullAtZero) {
    const NumberPair& c = GetParam();
    json after = run(set(FLAPS, c.raw) + update(1));
    EXPECT_EQ(result(after, FLAP_BAR, "result_y"), c.expected) << number_text(c.raw);
    EXPECT_EQ(result(after, FLAP_BAR, "result_x"), 1.0) << number_text(c.raw);
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, FlapBar, testing::ValuesIn(flap_bar_cases), table::NumberName());

// The test is strictly above zero on the uncut value: 0.5 already reads as down, which a
// conversion to a whole number would miss.
const NumberPair gear_cases[] = {
    {0, 0}, {0.5, 1}, {-1, 0}, {16383, 1}, {-0.0, 0}
};

class Gear : public testing::TestWithParam<NumberPair> {};

TEST_P(Gear, ReadsDownAboveZero) {
    const NumberPair& c = GetParam();
    json after = run(set(GEAR, c.raw) + update(1));
    EXPECT_EQ(result(after, GEAR_ICON), c.expected) << number_text(c.raw);
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, Gear, testing::ValuesIn(gear_cases), table::NumberName());

// ---- The N1 reference ----

const NumberPair reference_cases[] = {
    {-40, 107}, {14, 107}, {15, 107}, {16, 107}, {17, 106},
    {20, 105},  {35, 97},  {53, 88},  {54, 88},  {55, 87},
    {56, 87},   {60, 87},  {300, 87}, {-0.0, 107}
};

class ReferenceFromTemperature : public testing::TestWithParam<NumberPair> {};

// The reference is 107 - (temperature - 16) / 2, cut to a whole number and then limited. 35 gives
// 97.5 and so 97; 60 gives 85 and is raised to 87; 14 gives 108 and is lowered to 107.
TEST_P(ReferenceFromTemperature, StaysBetween87And107) {
    const NumberPair& c = GetParam();
    // The marks' slider runs before the readout in the tree: it shows the
    // derived reference from the second pass on.
    json after = run(set(TAT, c.raw) + update(2));
    std::string where = "temperature " + number_text(c.raw);
    EXPECT_EQ(result(after, REFERENCE_READOUT), c.expected) << where;
    EXPECT_EQ(result(after, REFERENCE_MARKS, "result_y"), c.expected) << where;
    char shown[8];
    // The expected text is padded with a space, not with zeros: 87 is shown as " 87", unlike the
    // "087" an engine readout would give.
    std::snprintf(shown, sizeof shown, "%3d", static_cast<int>(c.expected));
    EXPECT_EQ(text(after, REFERENCE_READOUT), shown) << where;
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, ReferenceFromTemperature, testing::ValuesIn(reference_cases), table::NumberName());

// One pass shows both sides of the evaluation order: the marks still return 107, while the readout
// later in the same pass derives 85 from 60 degrees and holds it at 87.
TEST(UpperEicas, ReferenceReadoutShowsTheLoadValueBeforeAnyDerivation) {
    json loaded = run(set(TAT, 60) + update(1));
    EXPECT_EQ(result(loaded, REFERENCE_MARKS, "result_y"), 107) << "the slider ran before the readout";
    EXPECT_EQ(text(loaded, REFERENCE_READOUT), " 87");
}

TEST(UpperEicas, ModeKnobSwitchesToManualStepsAndBack) {
    // Automatic mode: the step boxes do nothing. The slider, evaluated before
    // the readout, shows the reference the clicks left.
    json automatic = run(reference_100() + update(1) + repeat(click(REFERENCE_DOWN), 3) +
                         click(REFERENCE_UP) + update(1));
    // Had the boxes worked, three steps down and one up would have left 98. The readout could not
    // show this, since it derives 100 afresh in the same pass; the marks, evaluated before it,
    // can.
    EXPECT_EQ(result(automatic, REFERENCE_MARKS, "result_y"), 100);
    EXPECT_EQ(result(automatic, MODE_ICON), 1);

    // Manual: the derived 100 stays whatever the temperature.
    Steps manual = reference_100() + update(1) + click(MODE_KNOB) + set(TAT, -40);
    // At -40 degrees automatic mode would derive 107, so a reading of 100 shows that the
    // temperature is ignored in manual mode.
    json kept = run(manual + update(2));
    EXPECT_EQ(text(kept, REFERENCE_READOUT), "100");
    EXPECT_EQ(result(kept, MODE_ICON), 0);

    // 100 - 3 + 1 = 98. In manual mode the marks and the readout agree after a single pass,
    // because the clicks have changed the reference before either is evaluated.
    json stepped = run(manual + repeat(click(REFERENCE_DOWN), 3) + click(REFERENCE_UP) + update(1));
    EXPECT_EQ(text(stepped, REFERENCE_READOUT), " 98");
    EXPECT_EQ(result(stepped, REFERENCE_READOUT), 98);
    EXPECT_EQ(result(stepped, REFERENCE_MARKS, "result_y"), 98);

    // Limits: 100 down to 36, then 35 and no lower; up to 106, 107 and no higher.
    json at_36 = run(manual + repeat(click(REFERENCE_DOWN), 64) + update(1));
    EXPECT_EQ(text(at_36, REFERENCE_READOUT), " 36");
    json at_35 = run(manual + repeat(click(REFERENCE_DOWN), 65) + update(1));
    EXPECT_EQ(text(at_35, REFERENCE_READOUT), " 35");
    // Five of the seventy clicks come after the limit is reached. One step up then gives 36 at
    // once, so surplus clicks are dropped and not stored up below 35.
    json floor = run(manual + repeat(click(REFERENCE_DOWN), 70) + click(REFERENCE_UP) + update(1));
    EXPECT_EQ(text(floor, REFERENCE_READOUT), " 36");
    json at_106 = run(manual + repeat(click(REFERENCE_UP), 6) + update(1));
    EXPECT_EQ(text(at_106, REFERENCE_READOUT), "106");
    // The same at the top: nine steps from 100 would make 109, but the value stops at 107, and one
    // step down gives 106.
    json ceiling = run(manual + repeat(click(REFERENCE_UP), 9) + click(REFERENCE_DOWN) + update(1));
    EXPECT_EQ(text(ceiling, REFERENCE_READOUT), "106");

    // A second click on the knob: automatic again, derived on the next pass.
    json back = run(manual + click(REFERENCE_DOWN) + click(MODE_KNOB) + update(1));
    EXPECT_EQ(text(back, REFERENCE_READOUT), "107");
    EXPECT_EQ(result(back, MODE_ICON), 1);
    // The marks still return the manual 99 in this pass, as the readout replaces it with 107 only
    // afterwards.
    EXPECT_EQ(result(back, REFERENCE_MARKS, "result_y"), 99) << "slider before readout";
}

TEST(UpperEicas, ModeAndReferenceSurviveKillAndInstall) {
    json after = run(reference_100() + update(1) + click(MODE_KNOB) + click(REFERENCE_DOWN) +
                     Steps{"--kill", "--install"} + set(TAT, -40) + update(1));
    // With the mode or the reference reset by the install, this would read 107: derived from -40
    // degrees in automatic mode, or left at the load value in manual mode.
    EXPECT_EQ(text(after, REFERENCE_READOUT), " 99");
    EXPECT_EQ(result(after, MODE_ICON), 0);
    // The mouse list is registered again: the knob still answers.
    json toggled = run(reference_100() + update(1) + click(MODE_KNOB) + Steps{"--kill", "--install"} +
                       click(MODE_KNOB) + set(TAT, -40) + update(1));
    // The click after the install turns manual into automatic, which is why 107 is derived from
    // -40 degrees. A knob that did not answer would leave the readout at 100.
    EXPECT_EQ(text(toggled, REFERENCE_READOUT), "107");
}

TEST(UpperEicas, FmcKnobTogglesWindow300InEitherMode) {
    json once = run(click(FMC_KNOB));
    ASSERT_EQ(once.at("windows").size(), 1u);
    EXPECT_EQ(once.at("windows")[0].at("id"), 300);
    EXPECT_EQ(once.at("windows")[0].at("open"), true);
    EXPECT_EQ(once.at("windows")[0].at("toggles"), 1);

    json twice = run(click(FMC_KNOB) + click(MODE_KNOB) + click(FMC_KNOB));
    // The second click finds the same window, so the list keeps one entry whose toggle count rises
    // to 2 and which is closed again. The mode knob is clicked in between, so the second toggle
    // happens in manual mode.
    ASSERT_EQ(twice.at("windows").size(), 1u);
    EXPECT_EQ(twice.at("windows")[0].at("open"), false);
    EXPECT_EQ(twice.at("windows")[0].at("toggles"), 2);
    EXPECT_TRUE(twice.at("events").empty());
}

// ---- The thrust limiter ----

struct LimiterCase : table::NamedRow {
    double n1;
    double lever;
    std::int64_t sent;  // as the host prints the 32-bit argument: signed
};

TEST(UpperEicas, LimiterNeedsTwoPassesFromLoad) {
    // 16384 / 163.83 is just above 100, below the 107 held at load. The
    // slider runs before the readout: the first pass limits against 107 and
    // derives 100, the second limits against 100.
    Steps steps = reference_100() + set(n1_variables[0], 16384) + set(LEVER, 16000);
    // Nothing is sent because 100.006 is below the 107 that the slider still sees.
    json first = run(steps + update(1));
    EXPECT_TRUE(first.at("events").empty());
    EXPECT_EQ(result(first, REFERENCE_MARKS, "result_y"), 107);
    json second = run(steps + update(2));
    // The levers lose the excess of the raw N1 over 16383, divided by 100: here 1 / 100, so 16000
    // becomes 15999.99, cut to 15999.
    EXPECT_EQ(lever_values(second), std::vector<std::int64_t>(4, 15999));
    EXPECT_EQ(result(second, REFERENCE_MARKS, "result_y"), 100);
    // The host's binding has carried the event back into variable 128, so the variable now holds
    // the value that was sent.
    EXPECT_EQ(probe_number(second.at("vars").at("128")), 15999.0);
}

// Reference 100 derived in a first pass with every N1 at 0.
Steps settled_at_100() { return reference_100() + update(1); }

class LimiterPull : public testing::TestWithParam<LimiterCase> {};

TEST_P(LimiterPull, PullsAllFourLeversBackByTheExcess) {
    const LimiterCase& c = GetParam();
    json after = run(settled_at_100() + set(n1_variables[0], c.n1) + set(LEVER, c.lever) + update(1));
    // Comparing the whole list also fixes the number of events at four: the settling pass with N1
    // at 0 sent none, and the pass after it sent one group.
    EXPECT_EQ(lever_values(after), std::vector<std::int64_t>(4, c.sent));
}

// N1 18000 is 1617 above 16383, so the lever loses 16.17 and the result is cut towards zero: 16000
// gives 15983.83 and 15983, 3 gives -13.17 and -13. The lever is cut before the subtraction, as
// 16000.99 would otherwise end at 15984. A lever of -1 reads as 4294967295, which leaves
// 4294967278, printed as -18.
INSTANTIATE_TEST_SUITE_P(
    UpperEicas, LimiterPull,
    testing::Values(LimiterCase{"just_above", 16384, 16000, 15999}, LimiterCase{"well_above", 18000, 16000, 15983},
                    LimiterCase{"low_lever", 18000, 3, -13},
                    LimiterCase{"lever_integer_part", 18000, 16000.99, 15983},
                    // A negative lever reads as a large unsigned value; the low
                    // 32 bits of the difference go out.
                    LimiterCase{"negative_lever", 18000, -1, -18},
                    // Beyond 32 bits the lever reads as 2^31, as the x86
                    // conversion does.
                    LimiterCase{"lever_beyond_32_bits", 18000, 3e9, 2147483631}),
    table::RowName());

// Engine 1's N1 value whose reading (value / 163.83) is exactly the
// reference 100: the double nearest 100 x 163.83. The limiter acts only
// strictly above the reference, so it sends nothing there; the next double
// up reads 100.00000000000001 and pulls back.
constexpr double N1_AT_REFERENCE = 16383.000000000002;
// Checked when the test is built: the rows below depend on how these two decimals round to
// doubles, and a constant edited by mistake would otherwise move the tie without notice.
static_assert(N1_AT_REFERENCE / 163.83 == 100.0);
static_assert(16383.000000000004 / 163.83 > 100.0);

struct LimiterN1Case : table::NumberRow {
    std::size_t events;
};

// 16383.000000000004 is the smallest step over the tie and already sends one group of four. NaN
// sends nothing, because a comparison with it is false.
const LimiterN1Case limiter_n1_cases[] = {
    {{16000}, 0}, {{16383}, 0}, {{N1_AT_REFERENCE}, 0}, {{16383.000000000004}, 4},
    {{16383.83}, 4}, {{16384}, 4}, {{-5}, 0}, {{NaN}, 0},
};

class LimiterAtN1 : public testing::TestWithParam<LimiterN1Case> {};

TEST_P(LimiterAtN1, SendsOnlyAboveTheReference) {
    const LimiterN1Case& c = GetParam();
    json after = run(settled_at_100() + set(n1_variables[0], c.raw) + set(LEVER, 16000) + update(1));
    EXPECT_EQ(after.at("events").size(), c.events) << "N1 " << number_text(c.raw);
}

INSTANTIATE_TEST_SUITE_P(UpperEicas, LimiterAtN1, testing::ValuesIn(limiter_n1_cases), table::NumberName());

// Only engine 1's N1 counts.
TEST(UpperEicas, LimiterReadsEngine1N1Only) {
    // 20000 is far above the reference of 100 and would pull the levers if it were engine 1's.
    // Engine 1 itself is left unset here.
    Steps others;
    for (int engine = 2; engine <= 4; ++engine) others = others + set(n1_variables[engine - 1], 20000);
    json after = run(settled_at_100() + others + set(LEVER, 16000) + update(1));
    EXPECT_TRUE(after.at("events").empty());
}

TEST(UpperEicas, LimiterKeepsPullingBackOnEveryPass) {
    // With the host's bindings each event moves the lever; the next pass
    // reads the lever it left.
    json after = run(settled_at_100() + set(n1_variables[0], 18000) + set(LEVER, 16000) + update(2));
    std::vector<std::int64_t> values = lever_values(after);
    // Two passes of four events each. The size has to be certain before values[4], the first event
    // of the second pass, is read.
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], 15983);
    EXPECT_EQ(values[4], 15966);  // 15983 - 16.17, truncated
    EXPECT_EQ(probe_number(after.at("vars").at("128")), 15966.0);
}

TEST(UpperEicas, LimiterIsSilentInManualMode) {
    json after = run(reference_100() + update(1) + click(MODE_KNOB) + set(n1_variables[0], 20000) +
                     set(LEVER, 16000) + update(3));
    EXPECT_TRUE(after.at("events").empty());
    // The marks' callback still returns the reference in manual mode; just the limiter inside it
    // is skipped.
    EXPECT_EQ(result(after, REFERENCE_MARKS, "result_y"), 100);
    // Back in automatic mode it acts again.
    json again = run(reference_100() + update(1) + click(MODE_KNOB) + set(n1_variables[0], 20000) +
                     set(LEVER, 16000) + update(1) + click(MODE_KNOB) + update(1));
    // One manual pass and one automatic pass have run, so four events mean that the manual one
    // stayed silent and the automatic one acted at once.
    EXPECT_EQ(lever_values(again).size(), 4u);
}

// ---- Values no engine gives ----

TEST(UpperEicas, EveryCallbackKeepsItsTextWithinItsBox) {
    // Passed as text and not through set(), so that the probe gets them exactly as written. They
    // include 2^32 and the number one below the smallest signed 32-bit value, where conversions to
    // 32 bits no longer fit.
    const char* values[] = {"nan", "inf", "-inf", "-0", "4294967296", "-2147483649",
                            "1000000000000000000000000000000000000000", "-99999999999"};
    const int variables[] = {136, 171, 206, 241, 144, 179, 214, 249, TAT, FLAPS, GEAR, LEVER};
    for (const char* value : values) {
        Steps steps;
        for (int variable : variables) steps = steps + Steps{"--set", std::to_string(variable) + "=" + value};
        // Both modes are tried because the reference readout gets its number in different ways:
        // derived from the bad temperature, or kept and stepped. The click before the third pass
        // has an effect in manual mode alone.
        for (bool manual : {false, true}) {
            json after = run(steps + (manual ? click(MODE_KNOB) : Steps{}) + update(2) +
                             click(REFERENCE_UP) + update(1));
            for (int index : string_elements) {
                std::string shown = text(after, index);
                // Only the width is checked, not the content. A text that is too short matters as
                // much as one that is too long, since each readout has to fill its box exactly.
                EXPECT_EQ(shown.size(), static_cast<std::size_t>(char_count(index)))
                    << "element " << index << " value " << value << ": \"" << shown << "\"";
            }
        }
    }
}

TEST(UpperEicas, UnreadableValuesShowDashesOrClampedValues) {
    // Two passes, so that whatever reference the NaN temperature gives has also gone through the
    // N1 readouts and the marks once.
    json nan = run(all_n1(NaN) + set(TAT, NaN) + set(FLAPS, NaN) + set(GEAR, NaN) + update(2));
    for (int engine = 1; engine <= 4; ++engine) {
        EXPECT_EQ(text(nan, n1_readout(engine)), "---");
        EXPECT_TRUE(std::isnan(result(nan, n1_readout(engine))));
        // No comparison holds for NaN: the bars stay as they were.
        EXPECT_FALSE(hidden(nan, red_bar(engine)));
        EXPECT_FALSE(hidden(nan, white_bar(engine)));
    }
    EXPECT_EQ(text(nan, TAT_READOUT), "--");
    // The NaN temperature ends at the low limit of 87, not at the 107 held since load, so it does
    // go through the derivation, although its own readout shows dashes.
    EXPECT_EQ(text(nan, REFERENCE_READOUT), " 87");  // the x86 conversion's 0x80000000 clamps
    EXPECT_EQ(result(nan, GEAR_ICON), 0);
    EXPECT_TRUE(std::isnan(result(nan, TAT_READOUT)));

    json negative_zero = run(all_n1(-0.0) + set(TAT, -0.0) + set(FLAPS, -0.0) + update(1));
    EXPECT_EQ(text(negative_zero, n1_readout(1)), "000");
    EXPECT_EQ(text(negative_zero, TAT_READOUT), " 0");
    EXPECT_EQ(text(negative_zero, FLAP_READOUT), "IN");
    // Tested by its sign because -0.0 == 0.0 holds, so an equality check could not tell whether
    // the raw reading came back untouched.
    EXPECT_TRUE(std::signbit(result(negative_zero, FLAP_READOUT)));

    // An infinite excess pulls the levers to the low 32 bits of the x86
    // conversion's 0x8000000000000000: zero.
    json infinite = run(settled_at_100() + set(n1_variables[0], INF) + set(LEVER, 16000) + update(1));
    // The four events are still sent: an infinite N1 is above the reference, so it pulls the
    // levers to 0 where NaN would send nothing.
    EXPECT_EQ(lever_values(infinite), std::vector<std::int64_t>(4, 0));
}

}  // namespace
