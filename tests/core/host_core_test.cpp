// The host library in-process: the DIB decoder, the JSON numbers, the
// binding table, and what install and kill leave in a module's records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "base/bitmap.h"
#include "base/error.h"
#include "base/json.h"
#include "core/module.h"
#include "core/session.h"
#include "core/variables.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

// TEST_MODULE_DIR must be a string literal macro supplied by the build. The result is a path to a
// shared object, so the test modules have to be built before the tests that load them run.
std::string test_module(const std::string& name) { return std::string(TEST_MODULE_DIR) + "/" + name + ".so"; }

// ------------------------------------------------------------------- bitmaps

struct DibSpec {
    // The defaults describe the smallest picture that still shows padding and row order: three
    // 8-bit indices per row, padded to four bytes, in two rows with three colours. Each test
    // overrides just the field it is about.
    std::int32_t width = 3;
    std::int32_t height = 2;  // negative: top-down
    std::uint16_t bit_count = 8;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 3;
};

// Writes the low byte first whatever the machine's own byte order, so 40 becomes 28 00 00 00 in
// hex. A negative height cast to unsigned keeps its two's complement bits.
void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A DIB whose stored rows, in storage order, hold the given indices.
std::vector<std::uint8_t> make_dib(const DibSpec& spec, const std::vector<std::vector<std::uint8_t>>& stored_rows) {
    // The layout is a 40-byte header, four bytes per palette entry, then the rows. For the default
    // spec with two rows that is 40 + 12 + 8 = 60 bytes, the number the truncation messages below
    // rely on. The spec is not checked against the rows, which lets a test build a header that
    // contradicts its data.
    std::vector<std::uint8_t> dib;
    put32(dib, 40);
    put32(dib, static_cast<std::uint32_t>(spec.width));
    put32(dib, static_cast<std::uint32_t>(spec.height));
    // The plane count and the bit count are 16-bit fields, written by hand as low byte then high
    // byte. Together they fill one four-byte slot and keep the later fields at their offsets.
    dib.push_back(1);
    dib.push_back(0);
    dib.push_back(static_cast<std::uint8_t>(spec.bit_count));
    dib.push_back(static_cast<std::uint8_t>(spec.bit_count >> 8));
    put32(dib, spec.compression);
    for (int i = 0; i < 3; ++i) put32(dib, 0);
    put32(dib, spec.colors_used);
    put32(dib, 0);
    // Palette: entry i is (red 10 i, green 10 i + 1, blue 10 i + 2), stored BGR0.
    for (std::uint32_t i = 0; i < (spec.colors_used == 0 ? 256 : spec.colors_used); ++i)
        for (std::uint32_t byte : {10 * i + 2, 10 * i + 1, 10 * i, 0u}) dib.push_back(static_cast<std::uint8_t>(byte));
    // Padding counts from the end of the palette and brings each row to a multiple of four bytes.
    // The filler is 0xEE, not zero, so a decoder that took padding for pixels would produce an
    // index no test expects.
    for (const auto& row : stored_rows) {
        dib.insert(dib.end(), row.begin(), row.end());
        while ((dib.size() - 40 - 4 * spec.colors_used) % 4 != 0) dib.push_back(0xEE);  // row padding
    }
    return dib;
}

TEST(Bitmap, BottomUpRowsAreTurnedTopDown) {
    // The first stored row is the bottom one, so {0, 1, 2} must come out last. Pixel (0, 0) then
    // has index 2, whose palette entry is (20, 21, 22); this also checks that the stored
    // blue-green-red order is turned round.
    Bitmap bitmap = decode_dib(make_dib({}, {{0, 1, 2}, {2, 1, 0}}), "test");
    EXPECT_EQ(bitmap.width, 3);
    EXPECT_EQ(bitmap.height, 2);
    EXPECT_EQ(bitmap.pixels, (std::vector<std::uint8_t>{2, 1, 0, 0, 1, 2}));
    EXPECT_EQ(bitmap.palette.size(), 3u);
    EXPECT_EQ(bitmap.color_at(0, 0), (PaletteColor{20, 21, 22}));
}

TEST(Bitmap, NegativeHeightIsTopDown) {
    // With height -2 the same rows keep their stored order, and the decoded height is reported as
    // positive 2.
    Bitmap bitmap = decode_dib(make_dib({.height = -2}, {{0, 1, 2}, {2, 1, 0}}), "test");
    EXPECT_EQ(bitmap.height, 2);
    EXPECT_EQ(bitmap.pixels, (std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0}));
}

TEST(Bitmap, NoColorsUsedMeansAFullPalette) {
    // Index 200 would be out of range in a three-entry palette, so decoding it shows that zero
    // means 256 entries for the range check as well. It is the first index of the bottom row,
    // hence x 0 and y 1.
    Bitmap bitmap = decode_dib(make_dib({.colors_used = 0}, {{200, 1, 2}, {2, 1, 0}}), "test");
    EXPECT_EQ(bitmap.palette.size(), 256u);
    EXPECT_EQ(bitmap.index_at(0, 1), 200);
}

// The row's name comes from the base, and what is the complete expected message, including the
// "where" prefix that the test passes to the decoder.
struct BrokenDib : table::NamedRow {
    std::vector<std::uint8_t> dib;
    std::string what;
};

class BrokenBitmap : public testing::TestWithParam<BrokenDib> {};

TEST_P(BrokenBitmap, IsAClearError) {
    const BrokenDib& c = GetParam();
    // Only HostError is caught, so an exception of another type fails the test by escaping. A
    // decode that returns normally reaches ADD_FAILURE instead of passing unnoticed.
    try {
        decode_dib(c.dib, "where");
        ADD_FAILURE() << "no error for: " << c.what;
    } catch (const HostError& error) {
        EXPECT_EQ(std::string(error.what()), c.what);
    }
}

std::vector<std::uint8_t> whole_dib() { return make_dib({}, {{0, 1, 2}, {2, 1, 0}}); }
// Cuts the given number of bytes off each end of the 60-byte picture. The two counts together must
// not exceed 60, or the iterators would cross. The braces pick the vector's iterator-range
// constructor, which copies the bytes before the local vector is destroyed.
std::vector<std::uint8_t> whole_dib_but(std::ptrdiff_t from_start, std::ptrdiff_t from_end) {
    std::vector<std::uint8_t> whole = whole_dib();
    return {whole.begin() + from_start, whole.end() - from_end};
}

// Some rows fix the order of the checks too. The 24-bit picture has no pixel rows at all, yet the
// error must be about its depth, not its length. In the palette row, index 3 sits in the first
// stored row, which is the bottom one, so it is reported as pixel (2, 1).
INSTANTIATE_TEST_SUITE_P(
    Bitmap, BrokenBitmap,
    testing::Values(
        BrokenDib{"no_full_header", whole_dib_but(0, 40), "where: bitmap truncated: 20 bytes, no full header"},
        BrokenDib{"one_byte_short", whole_dib_but(0, 1),
                  "where: bitmap truncated: 59 bytes of 60 needed for 3 x 2 pixels"},
        BrokenDib{"24_bits", make_dib({.bit_count = 24}, {}), "where: bitmap has 24 bits per pixel, not 8"},
        BrokenDib{"compressed", make_dib({.compression = 1}, {{0, 1, 2}, {2, 1, 0}}),
                  "where: bitmap is compressed (1), not plain 8-bit"},
        BrokenDib{"index_beyond_palette", make_dib({}, {{0, 1, 3}, {2, 1, 0}}),
                  "where: bitmap pixel (2, 1) has colour index 3 beyond its 3-entry palette"},
        BrokenDib{"zero_width", make_dib({.width = 0}, {}), "where: bitmap size 0 x 2 is out of range"}),
    table::RowName());

TEST(Bitmap, ModuleResourceDecodes) {
    Module module(module_path("monoread"));
    // A lookup yields an optional: resource 4096 exists in this module, and 4097 at the end of the
    // test must give an empty result rather than an error.
    auto dib = module.bitmap(4096);
    ASSERT_TRUE(dib.has_value());
    Bitmap face = decode_dib(*dib, "monoread 4096");
    EXPECT_EQ(face.width, 152);
    EXPECT_EQ(face.height, 59);
    for (std::uint8_t index : face.pixels) ASSERT_EQ(face.palette[index], (PaletteColor{0, 0, 0}));
    EXPECT_FALSE(module.bitmap(4097).has_value());
}

// ---------------------------------------------------------------------- JSON

struct PrintedNumber : table::NamedRow {
    // Both the number and its text are given, since the comparison is on exact characters: a whole
    // number keeps a trailing ".0" and a negative zero keeps its sign.
    double number;
    std::string text;
};

class JsonNumber : public testing::TestWithParam<PrintedNumber> {};

TEST_P(JsonNumber, PrintsAsFloat64) { EXPECT_EQ(json_number(GetParam().number), GetParam().text); }

// The two values around 1e21 pin where plain digits give way to an exponent. A NaN prints without
// a sign even when negated, while an infinity keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonNumber,
    testing::Values(PrintedNumber{"whole", 15999, "15999.0"}, PrintedNumber{"eighth", 0.125, "0.125"},
                    PrintedNumber{"negative_zero", -0.0, "-0.0"}, PrintedNumber{"zero", 0.0, "0.0"},
                    PrintedNumber{"tenth", 0.1, "0.1"}, PrintedNumber{"negative", -2.5, "-2.5"},
                    PrintedNumber{"huge", 1e300, "1e+300"}, PrintedNumber{"least_subnormal", 5e-324, "5e-324"},
                    PrintedNumber{"exponent_from_1e21", 1e21, "1e+21"},
                    PrintedNumber{"whole_below_1e21", 123456789012345680.0, "123456789012345680.0"},
                    PrintedNumber{"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
                    PrintedNumber{"negative_nan", -std::numeric_limits<double>::quiet_NaN(), "nan"},
                    PrintedNumber{"inf", std::numeric_limits<double>::infinity(), "inf"},
                    PrintedNumber{"negative_inf", -std::numeric_limits<double>::infinity(), "-inf"}),
    table::RowName());

TEST(Json, EveryFiniteNumberReadsBackExactly) {
    // The fixed seed makes a failure repeatable. Using random bits as a double spreads the samples
    // over all exponents, where a uniform range of values would hardly touch the tiny ones.
    std::mt19937_64 random(610);
    for (int i = 0; i < 20000; ++i) {
        double number = std::bit_cast<double>(random());
        // NaN and the infinities print as words that are not JSON, so they would fail the accept
        // check below.
        if (!std::isfinite(number)) continue;
        std::string text = json_number(number);
        double back = std::strtod(text.c_str(), nullptr);
        // Comparing bit patterns is stricter than comparing doubles, which would let -0.0 pass for
        // 0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(number)) << text;
        ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    }
}

TEST(Json, TextIsEscapedIntoValidJson) {
    JsonWriter json;
    // The text holds a quote, a backslash, a newline, a control byte and 0xFF, which is never
    // valid in UTF-8. The last is written as the escape for U+00FF, so it parses back as that
    // character's two UTF-8 bytes, not as the single byte that went in.
    std::string text = "a\"b\\c\n\x01\xFF";
    json.begin_object().key("text").value(std::string_view(text)).key("n").value(nullptr).end_object();
    nlohmann::json parsed = nlohmann::json::parse(json.text());
    EXPECT_EQ(parsed.at("text"), "a\"b\\c\n\x01\u00ff");
    EXPECT_TRUE(parsed.at("n").is_null());
}

// UTF-8 is written as it stands; a byte that is no part of a well-formed
// sequence shows as its code, so that the output is valid UTF-8 either way.
struct JsonTextCase : table::NamedRow {
    std::string text;
    std::string written;  // between the quotes
};

class JsonText : public testing::TestWithParam<JsonTextCase> {};

TEST_P(JsonText, IsUtf8AsItStands) {
    JsonWriter json;
    json.value(std::string_view(GetParam().text));
    EXPECT_EQ(json.text(), "\"" + GetParam().written + "\"");
    EXPECT_TRUE(nlohmann::json::accept(json.text())) << json.text();
}

// The first three rows are well-formed and pass unchanged. The malformed ones are escaped byte by
// byte: E2 82 lacks its third byte, C0 AF is an overlong slash, ED A0 80 would be the surrogate
// U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Text, JsonText,
    testing::Values(JsonTextCase{{"TwoByteLetters"}, "c\xC3\xB4t\xC3\xA9", "c\xC3\xB4t\xC3\xA9"},
                    JsonTextCase{{"ThreeByteSign"}, "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
                    JsonTextCase{{"FourByteSign"}, "\xF0\x9F\x9B\xAB", "\xF0\x9F\x9B\xAB"},
                    JsonTextCase{{"Latin1Byte"}, "caf\xE9", "caf\\u00e9"},
                    JsonTextCase{{"CutSequence"}, "\xE2\x82", "\\u00e2\\u0082"},
                    JsonTextCase{{"OverlongSlash"}, "\xC0\xAF", "\\u00c0\\u00af"},
                    JsonTextCase{{"Surrogate"}, "\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},
                    JsonTextCase{{"BeyondUnicode"}, "\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
                    JsonTextCase{{"ControlAndDelete"}, "a\tb\x7F", "a\\u0009b\\u007f"}),
    table::RowName());

// ------------------------------------------------------------------ bindings

struct BoundEvent : table::NamedRow {
    // One case: the before pairs are written to an empty store, the event is applied with its
    // value, and the given variable must then equal after exactly.
    std::uint32_t event;
    std::uint32_t value;
    std::vector<std::pair<std::uint32_t, double>> before;
    std::uint32_t variable;
    double after;
};

class DefaultBinding : public testing::TestWithParam<BoundEvent> {};

TEST_P(DefaultBinding, AppliesItsEvent) {
    const BoundEvent& c = GetParam();
    VariableStore variables;
    for (auto [id, number] : c.before) variables.write_number(id, number);
    // The return value says whether the table had a binding for the event, so an unbound event
    // fails here even if the variable happens to hold the expected number.
    EXPECT_TRUE(apply_binding(default_bindings(), c.event, c.value, variables));
    EXPECT_EQ(variables.number(c.variable), c.after);
}

// Event values arrive unsigned but count as signed, so 0xFFFFFFFF sets -1. The selector ignores
// its value of 99 and uses the event's distance from the first one, 0 to 6. Lever steps are 256
// and flap steps 2047, held within 0 to 16383: 16300 + 256 gives 16383, and 2000 - 2047 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Bindings, DefaultBinding,
    testing::Values(
        BoundEvent{"lever_1_set", KEY_THRUST_LEVER_1_SET, 15999, {}, 128, 15999},
        BoundEvent{"lever_2_set_signed", KEY_THRUST_LEVER_2_SET, static_cast<std::uint32_t>(-300), {}, 129, -300},
        BoundEvent{"lever_3_set", KEY_THRUST_LEVER_3_SET, 7, {}, 130, 7},
        BoundEvent{"lever_4_set_all_ones", KEY_THRUST_LEVER_4_SET, 0xFFFFFFFF, {}, 131, -1},
        BoundEvent{"left_handle_set", KEY_LEFT_HANDLE_SET, 42, {}, 325, 42},
        BoundEvent{"tank_selector_first", KEY_TANK_SELECTOR_SET, 99, {{307, 5}}, 307, 0},
        BoundEvent{"tank_selector_last", KEY_TANK_SELECTOR_SET_LAST, 99, {}, 307, 6},
        BoundEvent{"go_around_from_unset", KEY_GO_AROUND_TOGGLE, 0, {}, 124, 1},
        BoundEvent{"go_around_from_one", KEY_GO_AROUND_TOGGLE, 0, {{124, 1}}, 124, 0},
        BoundEvent{"go_around_from_half", KEY_GO_AROUND_TOGGLE, 0, {{124, 0.5}}, 124, 0},
        // 65861 toggles 124 between 0 and 1, and only zero is off (as the
        // go-around lamp reads 124): from any other value it writes 0, from
        // either zero 1.
        BoundEvent{"go_around_from_minus_one", 65861, 0, {{124, -1}}, 124, 0},
        BoundEvent{"go_around_from_nan", 65861, 0, {{124, std::numeric_limits<double>::quiet_NaN()}}, 124, 0},
        BoundEvent{"go_around_from_minus_zero", 65861, 0, {{124, -0.0}}, 124, 1},
        BoundEvent{"levers_increase", KEY_THRUST_LEVERS_INCREASE, 0, {{128, 1000}}, 128, 1256},
        BoundEvent{"levers_increase_to_top", KEY_THRUST_LEVERS_INCREASE, 0, {{128, 16300}}, 128, 16383},
        BoundEvent{"levers_decrease_to_zero", KEY_THRUST_LEVERS_DECREASE, 0, {{128, 100}}, 128, 0},
        BoundEvent{"levers_decrease", KEY_THRUST_LEVERS_DECREASE, 0, {{128, 1000}}, 128, 744},
        BoundEvent{"flaps_increase_to_top", KEY_FLAPS_INCREASE, 0, {{329, 15000}}, 329, 16383},
        BoundEvent{"flaps_increase", KEY_FLAPS_INCREASE, 0, {{329, 0}}, 329, 2047},
        BoundEvent{"flaps_decrease_to_zero", KEY_FLAPS_DECREASE, 0, {{329, 2000}}, 329, 0},
        BoundEvent{"flaps_decrease", KEY_FLAPS_DECREASE, 0, {{329, 8191}}, 329, 6144}),
    table::RowName());

TEST(Bindings, EventsBesideTheSelectorRangeAreUnbound) {
    VariableStore variables;
    // The events just outside both ends of the range catch an off-by-one in the range test. An
    // unbound event must also leave the store without a single written variable.
    EXPECT_FALSE(apply_binding(default_bindings(), KEY_TANK_SELECTOR_SET - 1, 1, variables));
    EXPECT_FALSE(apply_binding(default_bindings(), KEY_TANK_SELECTOR_SET_LAST + 1, 1, variables));
    EXPECT_TRUE(variables.written().empty());
}

TEST(Bindings, SelectorWritesTheIntegerIntoTheLowFourBytes) {
    VariableStore variables;
    // The upper half starts as all ones so that leftovers would show. After the event the whole
    // slot must equal the integer 3, which also rules out a stored double, since 3.0 has a
    // different bit pattern.
    variables.write_slot(307, 0xFFFFFFFF00000000);
    apply_binding(default_bindings(), KEY_TANK_SELECTOR_SET + 3, 0, variables);
    EXPECT_EQ(variables.slot(307), 3u);
}

TEST(Bindings, TableCanBeReplaced) {
    Module module(test_module("host-mouse"));
    VariableStore variables;
    // The table passed here takes the place of the default one, under which the same event would
    // set variable 128. That is why the list of written variables must hold 500 and nothing else.
    Session session(module, variables, BindingTable{{KEY_THRUST_LEVER_1_SET, KEY_THRUST_LEVER_1_SET, 500, Binding::Action::set_to_value}});
    session.install();
    session.click(56, 56);  // the callback fires KEY_THRUST_LEVER_1_SET with 15999
    ASSERT_EQ(session.events().size(), 1u);
    EXPECT_EQ(session.variables().number(500), 15999);
    EXPECT_EQ(session.variables().written(), (std::vector<std::uint32_t>{500}));
}

// Gauges of one panel work on one store: what one gauge's event writes, the
// other's next update reads, with nothing copied between them.
TEST(Session, SessionsOnOneStoreShareItsVariables) {
    Module mouse_module(test_module("host-mouse"));
    Module tree_module(test_module("host-tree"));
    // Declared before the sessions, and so destroyed after them, because a session works on this
    // very store and not on a copy, as the address comparison below confirms.
    VariableStore variables;
    // The mouse gauge's callback fires KEY_THRUST_LEVER_1_SET with 15999;
    // here it sets variable 10, the tree's needle's.
    Session mouse(mouse_module, variables,
                  BindingTable{{KEY_THRUST_LEVER_1_SET, KEY_THRUST_LEVER_1_SET, 10, Binding::Action::set_to_value}});
    Session tree(tree_module, variables);
    mouse.install();
    tree.install();
    // The click has to come before the update pass, since the needle's source takes its value from
    // the store during the update.
    mouse.click(56, 56);
    tree.update_passes(1);
    const ElementState& needle = tree.elements().at(1);
    ASSERT_EQ(needle.kind, ELEMENT_NEEDLE);
    ASSERT_EQ(needle.sources().at(0)->id, 10u);
    EXPECT_EQ(needle.sources().at(0)->value, 15999.0);
    EXPECT_EQ(&tree.variables(), &variables);
    EXPECT_EQ(variables.written(), (std::vector<std::uint32_t>{10}));
}

// ------------------------------------------------------- install and kill

TEST(Session, InstallGivesRecordsAndKillTakesThemBack) {
    Module module(test_module("host-tree"));
    VariableStore variables;
    Session session(module, variables);
    // The root record belongs to the module, not to the session, so this reference stays usable
    // through both rounds and after each kill.
    auto& face = *reinterpret_cast<StaticImageElement*>(*module.gauge().root);
    // The second round shows that kill leaves the records fit for another install.
    for (int round = 0; round < 2; ++round) {
        session.install();
        // Packed records: fields are read by value, never bound to references.
        void* image_record = face.image_record;
        ASSERT_NE(image_record, nullptr);
        // The image record holds its width and height as two 32-bit integers from byte 4 on.
        // Copying them out with memcpy avoids assumptions about alignment and type.
        std::int32_t size[2];
        std::memcpy(size, static_cast<char*>(image_record) + 4, sizeof size);
        EXPECT_EQ(size[0], 120);
        EXPECT_EQ(size[1], 80);
        EXPECT_EQ(session.gauge_width(), 120);
        EXPECT_EQ(session.gauge_height(), 80);

        const ElementState& text = session.elements().at(2);
        auto& string = *reinterpret_cast<StringElement*>(text.record);
        char* buffer = string.text;
        ASSERT_NE(buffer, nullptr);
        // The buffer has one byte more than char_count for the terminating zero, and it starts out
        // as an empty string.
        std::uint32_t char_count = string.char_count;
        EXPECT_EQ(text.text->size(), char_count + 1);
        EXPECT_EQ(std::string(buffer), "");

        const ElementState& icon = session.elements().at(3);
        ASSERT_EQ(icon.images.size(), 2u);  // resource_id and resource_id + 3
        // The image is 8 high but its window only 4, so the two sizes must be kept apart.
        const ElementState& moving = session.elements().at(5);
        ASSERT_TRUE(moving.window.has_value());
        EXPECT_EQ(moving.images.at(0).height, 8);
        EXPECT_EQ(moving.window->height, 4);

        session.kill();
        // The earlier locals are copies and still hold the old pointers, so both fields have to be
        // read again after the kill.
        image_record = face.image_record;
        buffer = string.text;
        EXPECT_EQ(image_record, nullptr);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_TRUE(session.elements().at(3).images.empty());
        EXPECT_FALSE(session.mouse_registered());
    }
}

TEST(Session, ParentsComeBeforeTheirChildren) {
    Module module(test_module("host-tree"));
    VariableStore variables;
    Session session(module, variables);
    session.install();
    // Each entry is the index of the parent in the same list, with -1 for the root. Element 2
    // hangs under element 1 and the others under the root, so each parent's index is smaller than
    // its child's. The tests above that pick elements by index depend on this order.
    std::vector<int> parents;
    for (const ElementState& element : session.elements()) parents.push_back(element.parent);
    EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
