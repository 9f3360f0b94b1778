// The lower engine display through the built-in host: the element tree, the
// twenty readouts with their scales, the N2 bars' clamps, and what every
// callback shows for values no engine gives.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/probe.h"
#include "support/table.h"

namespace {

using nlohmann::json;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

enum Row { N2, FF, OIL_P, OIL_T, OIL_Q };
const char* const row_names[] = {"N2", "FF", "OIL-P", "OIL-T", "OIL-Q"};

// Host variable of each readout, engines 1 to 4.
constexpr int readout_variables[5][4] = {
    {135, 170, 205, 240},  // N2, also the bars
    {138, 173, 208, 243},  // FF
    {148, 183, 218, 253},  // OIL-P
    {147, 182, 217, 252},  // OIL-T
    {149, 184, 219, 254},  // OIL-Q
};

// Pre-order element numbers: root 0, face 1, bars 2-5, then the readouts
// row by row.
int bar_element(int engine) { return 1 + engine; }
int readout_element(int row, int engine) { return 6 + row * 4 + (engine - 1); }

double multiplier(int row) { return row == OIL_T ? 14.0 : 1.0; }
double divisor(int row, int engine) { return row == OIL_T && engine >= 3 ? 163.82 : 163.83; }

// Every one of the display's variables set to `raw`, one update pass.
json probe_all_at(double raw) {
    std::vector<std::string> steps;
    for (const auto& row : readout_variables)
        for (int variable : row) steps.insert(steps.end(), {"--set", set_argument(variable, raw)});
    steps.insert(steps.end(), {"--update", "1"});
    return probe("lower-eicas", steps);
}

// What the host sees after install alone: nothing written, nothing hidden,
// no host operation called.
TEST(LowerEicas, InstalledGaugeBeforeAnyUpdate) {
    json result = probe("lower-eicas");
    EXPECT_EQ(result["gauge"]["name"], "lower-eicas");
    EXPECT_EQ(result["gauge"]["default_size"], 290);
    ASSERT_EQ(result["elements"].size(), 26u);
    for (int row = N2; row <= OIL_Q; ++row)
        for (int engine = 1; engine <= 4; ++engine)
            EXPECT_EQ(element(result, readout_element(row, engine))["text"], "")
                << row_names[row] << " " << engine;
    for (const json& each : result["elements"]) EXPECT_EQ(each["hidden"], false);
    EXPECT_TRUE(result["events"].empty());
    EXPECT_TRUE(result["windows"].empty());
}

// The records as declared, against the display's tables.
TEST(LowerEicas, RecordsMatchTheDisplayTables) {
    json records = inspect_records("lower-eicas");
    const json& elements = records.at("elements");
    ASSERT_EQ(elements.size(), 26u);
    json children = json::array();
    for (int i = 1; i <= 25; ++i) children.push_back(i);
    EXPECT_EQ(elements[0].at("children"), children);
    EXPECT_EQ(elements[0].at("bitmap"), 4096);
    EXPECT_EQ(elements[0].at("position"), json::array({0, 0}));
    EXPECT_TRUE(elements[0].at("failures").is_null());
    for (int i = 1; i <= 25; ++i) {
        EXPECT_EQ(elements[i].at("failures"), json::array({json::array({1, 3})})) << i;
        EXPECT_TRUE(elements[i].at("children").is_null()) << i;
        EXPECT_EQ(elements[i].at("image_origin"), json::array({0, 0})) << i;
        EXPECT_EQ(elements[i].at("gauge_is_header"), true) << i;
    }
    EXPECT_EQ(elements[1].at("bitmap"), 4352);
    EXPECT_EQ(elements[1].at("position"), json::array({22, 117}));

    const int bar_x[] = {51, 106, 163, 218};
    for (int engine = 1; engine <= 4; ++engine) {
        const json& bar = elements[bar_element(engine)];
        EXPECT_EQ(bar.at("bitmap"), 8192);
        EXPECT_EQ(bar.at("position"), json::array({bar_x[engine - 1], 144}));
        EXPECT_EQ(bar.at("source_x").at("id"), 0);
        EXPECT_EQ(bar.at("source_y").at("id"), readout_variables[N2][engine - 1]);
        EXPECT_EQ(bar.at("min_x"), 0.0);
        EXPECT_EQ(bar.at("max_x"), 0.0);
        EXPECT_EQ(bar.at("min_y"), 0.0);
        EXPECT_EQ(bar.at("max_y"), 20480.0);
        EXPECT_EQ(bar.at("callback_x"), true);
        EXPECT_EQ(bar.at("callback_y"), true);
    }

    const int readout_x[] = {43, 98, 153, 210};
    const int readout_y[] = {127, 237, 270, 300, 330};
    for (int row = N2; row <= OIL_Q; ++row)
        for (int engine = 1; engine <= 4; ++engine) {
            const json& readout = elements[readout_element(row, engine)];
            std::string where = std::string(row_names[row]) + " engine " + std::to_string(engine);
            EXPECT_EQ(readout.at("kind"), "string") << where;
            EXPECT_EQ(readout.at("bitmap"), -1) << where;
            EXPECT_EQ(readout.at("position"), json::array({readout_x[engine - 1], readout_y[row]}))
                << where;
            EXPECT_EQ(readout.at("sources")[0].at("id"), readout_variables[row][engine - 1]) << where;
            EXPECT_EQ(readout.at("sources")[1].at("id"), 0) << where;
            EXPECT_EQ(readout.at("sources")[2].at("id"), 0) << where;
            EXPECT_EQ(readout.at("size"), json::array({34, 13})) << where;
            EXPECT_EQ(readout.at("char_count"), 3) << where;
            EXPECT_EQ(readout.at("text_color"), 0xFFFFFF) << where;
            expect_display_string_style(readout, where);
        }

    expect_no_mouse_areas(records);
}

// Each readout reads its own variable with its own row's scale: a distinct
// figure in every box (row r, engine e shows 10 (r + 1) + e).
TEST(LowerEicas, EveryReadoutShowsItsOwnVariable) {
    std::vector<std::string> steps;
    double raws[5][4];
    for (int row = N2; row <= OIL_Q; ++row)
        for (int engine = 1; engine <= 4; ++engine) {
            double figure = 10 * (row + 1) + engine;
            raws[row][engine - 1] = (figure + 0.5) * divisor(row, engine) / multiplier(row);
            steps.insert(steps.end(),
                         {"--set", set_argument(readout_variables[row][engine - 1], raws[row][engine - 1])});
        }
    steps.insert(steps.end(), {"--update", "1"});
    json result = probe("lower-eicas", steps);
    for (int row = N2; row <= OIL_Q; ++row)
        for (int engine = 1; engine <= 4; ++engine) {
            const json& readout = element(result, readout_element(row, engine));
            EXPECT_EQ(readout["text"], "0" + std::to_string(10 * (row + 1) + engine))
                << row_names[row] << " engine " << engine;
            EXPECT_EQ(probe_number(readout["sources"][0]), raws[row][engine - 1]);
            EXPECT_EQ(probe_number(readout["sources"][1]), 0);
            EXPECT_EQ(probe_number(readout["sources"][2]), 0);
        }
}

// Figures at the edges of the padding and of the 100 mark; the result is
// the scaled value, multiplied before it is divided, never the figure.
struct FiguresCase : table::NamedRow {
    double raw;
    const char* texts[5][4];  // rows N2..OIL-Q, engines 1..4
};

class LowerReadoutFigures : public testing::TestWithParam<FiguresCase> {};

TEST_P(LowerReadoutFigures, AndResults) {
    const FiguresCase& c = GetParam();
    json result = probe_all_at(c.raw);
    for (int row = N2; row <= OIL_Q; ++row)
        for (int engine = 1; engine <= 4; ++engine) {
            std::string where = std::string(row_names[row]) + " engine " + std::to_string(engine);
            const json& readout = element(result, readout_element(row, engine));
            EXPECT_EQ(readout["text"], c.texts[row][engine - 1]) << where;
            EXPECT_EQ(probe_number(readout["result"]), (c.raw * multiplier(row)) / divisor(row, engine)) << where;
        }
}

// Each row is named by the raw value every variable is set to.
INSTANTIATE_TEST_SUITE_P(LowerEicas, LowerReadoutFigures, testing::Values(
        FiguresCase{"16383", 16383, {{"099", "099", "099", "099"}, {"099", "099", "099", "099"},
                 {"099", "099", "099", "099"}, {"---", "---", "---", "---"},
                 {"099", "099", "099", "099"}}},
        FiguresCase{"16384", 16384, {{"100", "100", "100", "100"}, {"100", "100", "100", "100"},
                 {"100", "100", "100", "100"}, {"---", "---", "---", "---"},
                 {"100", "100", "100", "100"}}},
        FiguresCase{"1638", 1638, {{"009", "009", "009", "009"}, {"009", "009", "009", "009"},
                {"009", "009", "009", "009"}, {"139", "139", "139", "139"},
                {"009", "009", "009", "009"}}},
        FiguresCase{"1639", 1639, {{"010", "010", "010", "010"}, {"010", "010", "010", "010"},
                {"010", "010", "010", "010"}, {"140", "140", "140", "140"},
                {"010", "010", "010", "010"}}},
        FiguresCase{"100", 100, {{"000", "000", "000", "000"}, {"000", "000", "000", "000"},
               {"000", "000", "000", "000"}, {"008", "008", "008", "008"},
               {"000", "000", "000", "000"}}},
        // Only engines 3 and 4 of OIL-T, whose divisor is 163.82, reach 100.
        FiguresCase{"1170.2", 1170.2, {{"007", "007", "007", "007"}, {"007", "007", "007", "007"},
                  {"007", "007", "007", "007"}, {"099", "099", "100", "100"},
                  {"007", "007", "007", "007"}}},
        FiguresCase{"1000", 1000, {{"006", "006", "006", "006"}, {"006", "006", "006", "006"},
                {"006", "006", "006", "006"}, {"085", "085", "085", "085"},
                {"006", "006", "006", "006"}}},
        FiguresCase{"8000", 8000, {{"048", "048", "048", "048"}, {"048", "048", "048", "048"},
                {"048", "048", "048", "048"}, {"683", "683", "683", "683"},
                {"048", "048", "048", "048"}}}),
    table::RowName());

// The figures as the display's users know them.
TEST(LowerEicas, ReadoutResultsAsUsersKnowThem) {
    json n2 = probe("lower-eicas", {"--set", "135=16383", "--set", "170=8000", "--update", "1"});
    EXPECT_EQ(probe_number(element(n2, readout_element(N2, 1))["result"]), 16383 / 163.83);
    EXPECT_LT(probe_number(element(n2, readout_element(N2, 1))["result"]), 100.0);
    EXPECT_NEAR(probe_number(element(n2, readout_element(N2, 2))["result"]), 48.8311, 5e-5);
    json oil_t = probe("lower-eicas", {"--set", "147=1170.2", "--set", "217=1170.2", "--update", "1"});
    EXPECT_NEAR(probe_number(element(oil_t, readout_element(OIL_T, 1))["result"]), 99.9988, 5e-5);
    EXPECT_NEAR(probe_number(element(oil_t, readout_element(OIL_T, 3))["result"]), 100.0049, 5e-5);
}

// A figure needing more than three characters shows three dashes; below
// one whole unit a negative value still shows "000".
TEST(LowerEicas, FiguresThatDoNotFitShowDashes) {
    struct Case {
        double figure;  // the N2 figure wanted; raw = figure x 163.83
        const char* text;
    };
    const Case cases[] = {
        {999.5, "999"}, {1000.5, "---"}, {125.5, "125"}, {-0.5, "000"},
        {-1.5, "---"},  {-99.5, "---"},  {1e7, "---"},
    };
    // One probe: the cases go to the N2 and FF readouts in turn (all 163.83).
    std::vector<std::string> steps;
    for (size_t i = 0; i < std::size(cases); ++i)
        steps.insert(steps.end(), {"--set", set_argument(readout_variables[i / 4][i % 4], cases[i].figure * 163.83)});
    steps.insert(steps.end(), {"--update", "1"});
    json result = probe("lower-eicas", steps);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(element(result, readout_element(i / 4, i % 4 + 1))["text"], cases[i].text)
            << "figure " << cases[i].figure;
}

TEST(LowerEicas, BarsFollowN2WithinTheirTravel) {
    struct Case {
        double raw;
        double position;
    };
    const Case cases[] = {
        {-5, 0},         {25000, 20480}, {10000, 10000}, {0, 0},       {20480, 20480},
        {20480.5, 20480}, {NaN, 0},      {INF, 20480},   {-INF, 0},    {1e308, 20480},
        {-1e308, 0},     {4.9e-324, 4.9e-324},
    };
    static_assert(std::size(cases) % 4 == 0);
    // Four cases a probe, one on each engine's bar.
    for (size_t first = 0; first < std::size(cases); first += 4) {
        std::vector<std::string> steps;
        for (int engine = 1; engine <= 4; ++engine)
            steps.insert(steps.end(),
                         {"--set", set_argument(readout_variables[N2][engine - 1], cases[first + engine - 1].raw)});
        steps.insert(steps.end(), {"--update", "1"});
        json result = probe("lower-eicas", steps);
        for (int engine = 1; engine <= 4; ++engine) {
            const Case& c = cases[first + engine - 1];
            std::string where = "engine " + std::to_string(engine) + " raw " + number_text(c.raw);
            const json& bar = element(result, bar_element(engine));
            expect_same_double(probe_number(bar["sources"][1]), c.raw, where + " source");
            EXPECT_EQ(probe_number(bar["result_y"]), c.position) << where;
            EXPECT_EQ(probe_number(bar["result_x"]), 1.0) << where;
            EXPECT_EQ(probe_number(bar["sources"][0]), 0) << where << ": x has no variable";
        }
    }
}

// Values no engine gives, fed to every callback: the texts stay within
// their three characters (the host's guard bytes would fail the probe) and
// the sanitizers stay quiet. Each row is one probe with every variable set.
struct OddValueCase : table::NamedRow {
    double raw;
    const char* text;  // every readout
};

class LowerOddValue : public testing::TestWithParam<OddValueCase> {};

TEST_P(LowerOddValue, KeepsEveryTextInItsBox) {
    const OddValueCase& c = GetParam();
    json result = probe_all_at(c.raw);
    for (int row = N2; row <= OIL_Q; ++row)
        for (int engine = 1; engine <= 4; ++engine) {
            std::string where = std::string(row_names[row]) + " engine " + std::to_string(engine);
            const json& readout = element(result, readout_element(row, engine));
            EXPECT_EQ(readout["text"], c.text) << where;
            expect_same_double(probe_number(readout["result"]), (c.raw * multiplier(row)) / divisor(row, engine),
                               where);
        }
}

INSTANTIATE_TEST_SUITE_P(
    LowerEicas, LowerOddValue,
    testing::Values(OddValueCase{"nan", NaN, "---"}, OddValueCase{"inf", INF, "---"},
                    OddValueCase{"minus_inf", -INF, "---"}, OddValueCase{"negative_zero", -0.0, "000"},
                    OddValueCase{"huge", 1e308, "---"}, OddValueCase{"minus_huge", -1e308, "---"},
                    OddValueCase{"least_subnormal", 4.9e-324, "000"},
                    OddValueCase{"figure_2_to_31", 2147483648.0 * 163.83, "---"},
                    OddValueCase{"figure_below_minus_2_to_31", -2147483649.0 * 163.83, "---"},
                    OddValueCase{"largest_double", std::numeric_limits<double>::max(), "---"}),
    table::RowName());

// Raw bits: a signalling NaN, a negative NaN and the largest subnormal.
struct OddBitsCase : table::NamedRow {
    const char* bits;
    const char* text;
    double bar;
};

class LowerOddBits : public testing::TestWithParam<OddBitsCase> {};

TEST_P(LowerOddBits, KeepTheTextsInTheirBoxes) {
    const OddBitsCase& p = GetParam();
    json result = probe("lower-eicas", {"--set-bits", std::string("135=") + p.bits, "--set-bits",
                                        std::string("147=") + p.bits, "--update", "1"});
    EXPECT_EQ(element(result, readout_element(N2, 1))["text"], p.text);
    EXPECT_EQ(element(result, readout_element(OIL_T, 1))["text"], p.text);
    EXPECT_EQ(probe_number(element(result, bar_element(1))["result_y"]), p.bar);
}

INSTANTIATE_TEST_SUITE_P(LowerEicas, LowerOddBits,
                         testing::Values(OddBitsCase{"signalling_nan", "0x7FF0000000000001", "---", 0},
                                         OddBitsCase{"negative_nan", "0xFFF8000000000000", "---", 0},
                                         OddBitsCase{"largest_subnormal", "0x000FFFFFFFFFFFFF", "000",
                                                     2.2250738585072009e-308}),
                         table::RowName());

// The display keeps nothing: after kill and install the same values show
// the same texts, and several passes change nothing.
TEST(LowerEicas, NoStateBetweenPasses) {
    json once = probe("lower-eicas", {"--set", "135=9000", "--set", "252=800", "--update", "1"});
    json again = probe("lower-eicas", {"--set", "135=9000", "--set", "252=800", "--update", "3",
                                       "--kill", "--install", "--update", "1"});
    for (int index = 0; index < 26; ++index) {
        EXPECT_EQ(element(once, index)["text"], element(again, index)["text"]) << index;
        EXPECT_EQ(element(once, index)["result"], element(again, index)["result"]) << index;
    }
    EXPECT_EQ(element(once, readout_element(OIL_T, 4))["text"], "068");
}

}  // namespace
