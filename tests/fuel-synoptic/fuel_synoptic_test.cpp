// The fuel synoptic through the built-in host: tank and reserve figures, the
// total with the MAIN 4 figure it carries from pass to pass, values no tank
// gives, and the bezel it shares with the lower engine display.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "base/little_endian.h"
#include "bitmap_table.h"
#include "support/file_bytes.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

using nlohmann::json;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Pre-order element numbers: root 0, face 1, then the figures in list order.
enum Element { TOTAL_FUEL = 2, MAIN_1, MAIN_2, CENTER, MAIN_3, MAIN_4, RES_2, RES_3 };
const Element tanks[] = {MAIN_1, MAIN_2, CENTER, MAIN_3, MAIN_4};
const Element reserves[] = {RES_2, RES_3};

// Tank variables.
constexpr int CENTER_VAR = 289, MAIN_2_VAR = 291, MAIN_1_VAR = 293, MAIN_3_VAR = 297,
              MAIN_4_VAR = 299;

struct Tanks {
    double main1 = 0, main2 = 0, main3 = 0, main4 = 0, center = 0;
};

// The five tank variables set, then `passes` update passes.
json probe_tanks(const Tanks& tanks, int passes, std::vector<std::string> more = {}) {
    std::vector<std::string> steps = {"--set", set_argument(MAIN_1_VAR, tanks.main1),
                                      "--set", set_argument(MAIN_2_VAR, tanks.main2),
                                      "--set", set_argument(MAIN_3_VAR, tanks.main3),
                                      "--set", set_argument(MAIN_4_VAR, tanks.main4),
                                      "--set", set_argument(CENTER_VAR, tanks.center),
                                      "--update", std::to_string(passes)};
    steps.insert(steps.end(), more.begin(), more.end());
    return probe("fuel-synoptic", steps);
}

std::string text(const json& result, Element figure) {
    return element(result, figure)["text"].get<std::string>();
}

// What the host sees after install alone: nothing written, nothing hidden,
// no host operation called.
TEST(FuelSynoptic, InstalledGaugeBeforeAnyUpdate) {
    json result = probe("fuel-synoptic");
    EXPECT_EQ(result["gauge"]["name"], "fuel-synoptic");
    EXPECT_EQ(result["gauge"]["default_size"], 290);
    ASSERT_EQ(result["elements"].size(), 10u);
    for (int index = TOTAL_FUEL; index <= RES_3; ++index)
        EXPECT_EQ(element(result, index)["text"], "") << index;
    for (const json& each : result["elements"]) EXPECT_EQ(each["hidden"], false);
    EXPECT_TRUE(result["events"].empty());
    EXPECT_TRUE(result["windows"].empty());
}

// The root's and the face's records and the mouse list as declared; the
// figures' records follow, row by row.
TEST(FuelSynoptic, RecordsMatchTheSynopticTables) {
    json records = inspect_records("fuel-synoptic");
    const json& elements = records.at("elements");
    ASSERT_EQ(elements.size(), 10u);
    EXPECT_EQ(elements[0].at("children"), json::array({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(elements[0].at("bitmap"), 4096);
    EXPECT_EQ(elements[0].at("position"), json::array({0, 0}));
    EXPECT_TRUE(elements[0].at("failures").is_null());
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(elements[i].at("failures"), json::array({json::array({1, 3})})) << i;
        EXPECT_TRUE(elements[i].at("children").is_null()) << i;
    }
    EXPECT_EQ(elements[1].at("bitmap"), 4352);
    EXPECT_EQ(elements[1].at("position"), json::array({22, 117}));

    expect_no_mouse_areas(records);
}

// Each figure's record, against its row of the synoptic's table.
struct FigureRow : table::NamedRow {
    Element figure;
    int x, y, width, height, char_count;
    int sources[3];
};

class FigureRecord : public testing::TestWithParam<FigureRow> {};

TEST_P(FigureRecord, MatchesItsRow) {
    const FigureRow& row = GetParam();
    const json figure = inspect_records("fuel-synoptic").at("elements").at(row.figure);
    const std::string where = "element " + std::to_string(row.figure);
    EXPECT_EQ(figure.at("kind"), "string");
    EXPECT_EQ(figure.at("bitmap"), -1);
    EXPECT_EQ(figure.at("image_flags"), 0x6);
    EXPECT_EQ(figure.at("position"), json::array({row.x, row.y}));
    EXPECT_EQ(figure.at("size"), json::array({row.width, row.height}));
    EXPECT_EQ(figure.at("char_count"), row.char_count);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(figure.at("sources")[i].at("id"), row.sources[i]) << "source " << i;
    EXPECT_EQ(figure.at("text_color"), 0xFFFFFF);
    expect_display_string_style(figure, where);
}

INSTANTIATE_TEST_SUITE_P(FuelSynoptic, FigureRecord,
                         testing::Values(FigureRow{"TOTAL_FUEL", TOTAL_FUEL, 99, 119, 39, 15, 4, {293, 291, 297}},
                                         FigureRow{"MAIN_1", MAIN_1, 37, 274, 33, 14, 3, {293, 0, 0}},
                                         FigureRow{"MAIN_2", MAIN_2, 79, 256, 33, 14, 3, {291, 0, 0}},
                                         FigureRow{"CENTER", CENTER, 131, 204, 33, 14, 3, {289, 0, 0}},
                                         FigureRow{"MAIN_3", MAIN_3, 184, 256, 33, 14, 3, {297, 0, 0}},
                                         FigureRow{"MAIN_4", MAIN_4, 225, 276, 33, 14, 3, {299, 0, 0}},
                                         FigureRow{"RES_2", RES_2, 83, 292, 25, 14, 2, {293, 0, 0}},
                                         FigureRow{"RES_3", RES_3, 188, 292, 25, 13, 2, {299, 0, 0}}),
                         table::RowName());

// Which variable each box shows: distinct quantities in the five tanks.
TEST(FuelSynoptic, EachBoxShowsItsTank) {
    json result = probe_tanks({.main1 = 11 * 68000.0, .main2 = 22 * 68000.0, .main3 = 33 * 68000.0,
                               .main4 = 44 * 68000.0, .center = 55 * 68000.0},
                              1);
    EXPECT_EQ(text(result, MAIN_1), " 11");
    EXPECT_EQ(text(result, MAIN_2), " 22");
    EXPECT_EQ(text(result, MAIN_3), " 33");
    EXPECT_EQ(text(result, MAIN_4), " 44");
    EXPECT_EQ(text(result, CENTER), " 55");
    EXPECT_EQ(text(result, RES_2), "11") << "RES 2 reads MAIN 1's variable";
    EXPECT_EQ(text(result, RES_3), "40") << "RES 3 reads MAIN 4's variable, capped";
    // The total's three sources are MAIN 1, MAIN 2 and MAIN 3, in that order.
    const json& total_sources = element(result, TOTAL_FUEL)["sources"];
    EXPECT_EQ(probe_number(total_sources[0]), 11 * 68000.0);
    EXPECT_EQ(probe_number(total_sources[1]), 22 * 68000.0);
    EXPECT_EQ(probe_number(total_sources[2]), 33 * 68000.0);
}

// The same raw quantity in every tank: what a tank box and a reserve box
// show and return, including values no tank gives.
struct FigureCase : table::NamedRow {
    double raw;
    const char* tank_text;
    double tank_result;
    const char* reserve_text;
    double reserve_result;
};

class TankAndReserveFigure : public testing::TestWithParam<FigureCase> {};

TEST_P(TankAndReserveFigure, ShowsAndReturns) {
    const FigureCase& c = GetParam();
    json result = probe_tanks({.main1 = c.raw, .main2 = c.raw, .main3 = c.raw, .main4 = c.raw, .center = c.raw}, 1);
    for (Element tank : tanks) {
        std::string where = "tank element " + std::to_string(tank);
        EXPECT_EQ(text(result, tank), c.tank_text) << where;
        EXPECT_EQ(probe_number(element(result, tank)["result"]), c.tank_result) << where;
    }
    for (Element reserve : reserves) {
        std::string where = "reserve element " + std::to_string(reserve);
        EXPECT_EQ(text(result, reserve), c.reserve_text) << where;
        EXPECT_EQ(probe_number(element(result, reserve)["result"]), c.reserve_result) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FuelSynoptic, TankAndReserveFigure,
    testing::Values(FigureCase{"ten", 680000, " 10", 10, "10", 10}, FigureCase{"one", 68000, "  1", 1, " 1", 1},
                    FigureCase{"just_below_one", 67999, "  0", 67999 / 68000.0, " 0", 67999 / 68000.0},
                    FigureCase{"negative", -1000, "  0", 0, " 0", 0},
                    FigureCase{"forty", 2720000, " 40", 40, "40", 40},
                    FigureCase{"just_below_forty", 2719999, " 39", 2719999 / 68000.0, "39", 2719999 / 68000.0},
                    FigureCase{"fifty", 3400000, " 50", 50, "40", 40},
                    FigureCase{"forty_one", 2788000, " 41", 41, "40", 40},
                    FigureCase{"just_below_1000", 67999999, "999", 67999999 / 68000.0, "40", 40},
                    FigureCase{"1000_needs_four_characters", 68000000, "---", 1000, "40", 40},
                    FigureCase{"nan", NaN, "  0", 0, " 0", 0}, FigureCase{"inf", INF, "---", INF, "40", 40},
                    FigureCase{"minus_inf", -INF, "  0", 0, " 0", 0},
                    FigureCase{"negative_zero", -0.0, "  0", 0, " 0", 0},
                    FigureCase{"huge", 1e308, "---", 1e308 / 68000, "40", 40},
                    FigureCase{"minus_huge", -1e308, "  0", 0, " 0", 0},
                    FigureCase{"least_subnormal", 4.9e-324, "  0", 4.9e-324 / 68000, " 0", 4.9e-324 / 68000}),
    table::RowName());

// TOTAL FUEL comes before MAIN 4 in the tree: a pass adds the MAIN 4 figure
// that the previous pass left (0 at load); the next pass adds the new one.
TEST(FuelSynoptic, TotalAddsTheMain4FigureOfThePreviousPass) {
    const Tanks tanks = {.main1 = 714000, .main2 = 1360000, .main3 = 1020000, .main4 = 2788000};
    json first = probe_tanks(tanks, 1);
    EXPECT_EQ(text(first, MAIN_4), " 41");
    EXPECT_EQ(text(first, TOTAL_FUEL), "  45") << "10.5 + 20 + 15, MAIN 4 not yet shown";
    json second = probe_tanks(tanks, 2);
    EXPECT_EQ(text(second, TOTAL_FUEL), "  86") << "10.5 + 20 + 15 + 41";

    // The figure lags when MAIN 4 changes: the first pass after the change
    // still adds the old one.
    json lag = probe_tanks(tanks, 2, {"--set", set_argument(MAIN_4_VAR, 680000), "--update", "1"});
    EXPECT_EQ(text(lag, MAIN_4), " 10");
    EXPECT_EQ(text(lag, TOTAL_FUEL), "  86");
    json caught_up = probe_tanks(tanks, 2, {"--set", set_argument(MAIN_4_VAR, 680000), "--update", "2"});
    EXPECT_EQ(text(caught_up, TOTAL_FUEL), "  55");

    // Kill and install leave the carried figure as it was.
    json reinstalled = probe_tanks({.main4 = 2788000}, 1,
                                   {"--kill", "--install", "--set", set_argument(MAIN_4_VAR, 0), "--update", "1"});
    EXPECT_EQ(text(reinstalled, MAIN_4), "  0");
    EXPECT_EQ(text(reinstalled, TOTAL_FUEL), "  41");
}

// The total sums MAIN 1, MAIN 2 and MAIN 3 unrounded, truncates once, and
// is neither clamped nor made of CENTER or the reserves.
struct TotalCase : table::NamedRow {
    Tanks tanks;
    const char* total;
};

class TotalFigure : public testing::TestWithParam<TotalCase> {};

TEST_P(TotalFigure, SumsMain1To3) {
    const TotalCase& c = GetParam();
    json result = probe_tanks(c.tanks, 2);
    EXPECT_EQ(text(result, TOTAL_FUEL), c.total);
    // It returns its input, the first source, whatever the sum.
    expect_same_double(probe_number(element(result, TOTAL_FUEL)["result"]), c.tanks.main1, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    FuelSynoptic, TotalFigure,
    testing::Values(TotalCase{"tenths_add_up", {.main1 = 61200, .main2 = 61200, .main3 = 61200}, "   2"},  // 2.7
                    TotalCase{"center_not_counted", {.center = 5440000}, "   0"},
                    TotalCase{"negative", {.main1 = -680000}, " -10"},
                    TotalCase{"negative_half", {.main1 = -0.5 * 68000}, "   0"},
                    TotalCase{"minus_999", {.main1 = -999 * 68000.0}, "-999"},
                    TotalCase{"minus_1000", {.main1 = -1000 * 68000.0}, "----"},
                    TotalCase{"9999", {.main1 = 9999 * 68000.0, .main2 = 0.99 * 68000}, "9999"},
                    TotalCase{"10000", {.main1 = 10000 * 68000.0}, "----"},
                    TotalCase{"10000_from_two", {.main1 = 5000 * 68000.0, .main2 = 5000 * 68000.0}, "----"},
                    TotalCase{"nan", {.main1 = NaN}, "----"}, TotalCase{"inf", {.main2 = INF}, "----"},
                    TotalCase{"minus_inf", {.main3 = -INF}, "----"},
                    TotalCase{"inf_minus_inf", {.main1 = INF, .main2 = -INF}, "----"},
                    TotalCase{"huge_sum", {.main1 = 1e308, .main2 = 1e308}, "----"},
                    TotalCase{"negative_zeros", {.main1 = -0.0, .main2 = -0.0, .main3 = -0.0}, "   0"}),
    table::RowName());

// The tenths that add up in the total show as 0 in each box.
TEST(FuelSynoptic, TenthsShowAsZeroInEachBox) {
    json tenths = probe_tanks({.main1 = 61200, .main2 = 61200, .main3 = 61200}, 1);
    for (Element tank : {MAIN_1, MAIN_2, MAIN_3}) EXPECT_EQ(text(tenths, tank), "  0");
}

// The MAIN 4 figure joins the total as an unsigned 32-bit number: an
// infinite MAIN 4 leaves 0x80000000, which adds 2^31 and so cancels a
// MAIN 1 of exactly -2^31 figures.
TEST(FuelSynoptic, Main4FigureAddsAsUnsigned) {
    const double minus_two_to_31 = -2147483648.0 * 68000;
    json result = probe_tanks({.main1 = minus_two_to_31, .main4 = INF}, 2);
    EXPECT_EQ(text(result, MAIN_4), "---");
    EXPECT_EQ(text(result, TOTAL_FUEL), "   0");
    EXPECT_EQ(text(result, MAIN_1), "  0");
    EXPECT_EQ(text(result, RES_2), " 0");
    EXPECT_EQ(text(result, RES_3), "40");
    // Before MAIN 4 ran the total was -2^31 itself, which does not fit.
    json first = probe_tanks({.main1 = minus_two_to_31, .main4 = INF}, 1);
    EXPECT_EQ(text(first, TOTAL_FUEL), "----");
}

// Raw bit patterns no host writes as a number: texts stay within their
// buffers and the carried figure stays sound. Each row is named by its bits.
struct BitsCase : table::NamedRow {};

class RawBitPattern : public testing::TestWithParam<BitsCase> {};

TEST_P(RawBitPattern, KeepsEveryTextInItsBox) {
    std::vector<std::string> steps;
    for (int variable : {CENTER_VAR, MAIN_2_VAR, MAIN_1_VAR, MAIN_3_VAR, MAIN_4_VAR})
        steps.insert(steps.end(), {"--set-bits", std::to_string(variable) + "=" + GetParam().name});
    steps.insert(steps.end(), {"--update", "2"});
    json result = probe("fuel-synoptic", steps);
    for (Element tank : tanks) EXPECT_EQ(text(result, tank).size(), 3u);
    for (Element reserve : reserves) EXPECT_EQ(text(result, reserve).size(), 2u);
    EXPECT_EQ(text(result, TOTAL_FUEL).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(FuelSynoptic, RawBitPattern,
                         testing::Values(BitsCase{"0x7FF0000000000001"}, BitsCase{"0xFFF8000000000000"},
                                         BitsCase{"0x000FFFFFFFFFFFFF"}, BitsCase{"0x8000000000000000"},
                                         BitsCase{"0x7FEFFFFFFFFFFFFF"}),
                         table::RowName());

// The bitmaps a built module carries, read from its exported table.
class ModuleBitmaps {
public:
    explicit ModuleBitmaps(const std::string& deliverable)
        : handle_(dlopen(module_path(deliverable).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~ModuleBitmaps() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    ModuleBitmaps(const ModuleBitmaps&) = delete;
    ModuleBitmaps& operator=(const ModuleBitmaps&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The bitmap as a resource holds it (no file header); empty if absent.
    std::vector<unsigned char> bitmap(std::uint32_t id) const {
        auto* table = static_cast<const BitmapTableEntry*>(dlsym(handle_, BITMAP_TABLE_SYMBOL));
        if (table == nullptr) return {};
        for (; table->id != 0; ++table)
            if (table->id == id) return {table->dib, table->dib + table->size};
        return {};
    }
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> found;
        auto* table = static_cast<const BitmapTableEntry*>(dlsym(handle_, BITMAP_TABLE_SYMBOL));
        for (; table != nullptr && table->id != 0; ++table) found.push_back(table->id);
        return found;
    }

private:
    void* handle_;
};

std::vector<unsigned char> file_without_header(const std::string& path) {
    std::vector<unsigned char> bytes = file_bytes(path);
    if (bytes.size() < 14) return {};
    return {bytes.begin() + 14, bytes.end()};
}

struct BitmapShape {
    std::int32_t width, height;
    std::uint16_t bits;
};

BitmapShape shape(const std::vector<unsigned char>& dib) {
    std::span<const std::uint8_t> bytes(dib);
    if (bytes.size() < sizeof(BitmapInfoHeader)) return {};
    return {*read_le(bytes, 0, FIELD(BitmapInfoHeader, width)), *read_le(bytes, 0, FIELD(BitmapInfoHeader, height)),
            *read_le(bytes, 0, FIELD(BitmapInfoHeader, bit_count))};
}

// The synoptic and the lower engine display carry one bezel, byte for byte,
// built from the one shared file.
TEST(FuelSynoptic, BezelIsTheLowerDisplaysByteForByte) {
    ModuleBitmaps synoptic("fuel-synoptic");
    ModuleBitmaps lower("lower-eicas");
    ASSERT_TRUE(synoptic.loaded()) << dlerror();
    ASSERT_TRUE(lower.loaded()) << dlerror();
    std::vector<unsigned char> synoptic_bezel = synoptic.bitmap(4096);
    std::vector<unsigned char> lower_bezel = lower.bitmap(4096);
    ASSERT_FALSE(synoptic_bezel.empty());
    EXPECT_TRUE(synoptic_bezel == lower_bezel) << "the two gauges' bitmap 4096 differ";
    EXPECT_TRUE(synoptic_bezel ==
                file_without_header(std::string(SOURCE_DIR) + "/gauges/shared/bitmaps/engine-bezel.bmp"))
        << "bitmap 4096 is not the shared bezel file";
}

// What each module ships: ids, sizes and 8-bit palettes; the lower display's
// bar strip and window are the shared files.
TEST(FuelSynoptic, BitmapsEachModuleCarries) {
    struct Expected {
        const char* deliverable;
        std::uint32_t id;
        std::int32_t width, height;
    };
    const Expected expected[] = {
        {"fuel-synoptic", 4096, 290, 370}, {"fuel-synoptic", 4352, 242, 229},
        {"lower-eicas", 4096, 290, 370},   {"lower-eicas", 4352, 242, 229},
        {"lower-eicas", 8192, 15, 126},    {"lower-eicas", 8195, 15, 64},
    };
    ModuleBitmaps synoptic("fuel-synoptic");
    ModuleBitmaps lower("lower-eicas");
    EXPECT_EQ(synoptic.ids(), (std::vector<std::uint32_t>{4096, 4352}));
    EXPECT_EQ(lower.ids(), (std::vector<std::uint32_t>{4096, 4352, 8192, 8195}));
    for (const Expected& e : expected) {
        const ModuleBitmaps& module = std::string(e.deliverable) == "lower-eicas" ? lower : synoptic;
        BitmapShape s = shape(module.bitmap(e.id));
        EXPECT_EQ(s.width, e.width) << e.deliverable << " " << e.id;
        EXPECT_EQ(s.height, e.height) << e.deliverable << " " << e.id;
        EXPECT_EQ(s.bits, 8) << e.deliverable << " " << e.id;
    }
    std::string shared = std::string(SOURCE_DIR) + "/gauges/shared/bitmaps/";
    EXPECT_TRUE(lower.bitmap(8192) == file_without_header(shared + "bar-strip.bmp"));
    EXPECT_TRUE(lower.bitmap(8195) == file_without_header(shared + "bar-window.bmp"));
}

}  // namespace
