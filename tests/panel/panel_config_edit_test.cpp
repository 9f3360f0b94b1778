// Gauge lines written back with new numbers: only the numbers change, and the
// line reads back as the place asked for; a whole file keeps every other
// byte, its comments and its CR LF line ends.
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "panel/panel_config.h"
#include "support/table.h"

namespace {

// Hands gauge lines and whole panel.cfg texts to place_gauge_line and place_gauges with new
// places, and compares the result byte for byte. Each table row is then parsed again with
// parse_panel_config, which ties the writer to the reader: a line that looks right but reads back
// as another place fails. An empty width or height in a GaugePlace means that the field is not
// given. place_gauges takes pairs of a line number, counted from 1, and a place, and a line that
// cannot be changed ends in a HostError.
struct LineRow : table::NamedRow {
    std::string line;
    GaugePlace place;
    std::string expected;
};

class GaugeLines : public testing::TestWithParam<LineRow> {};

TEST_P(GaugeLines, TakeTheNewNumbersAndNothingElse) {
    const LineRow& row = GetParam();
    std::string written = place_gauge_line(row.line, row.place);
    EXPECT_EQ(written, row.expected);
    // It reads back as the place asked for.
    PanelConfig config = parse_panel_config("[Window00]\nsize_mm=100\n" + written + "\n", "panel.cfg");
    // A line that the reader passed over would leave the list empty, and front() on an empty list
    // is undefined.
    ASSERT_EQ(config.windows.at(0).gauges.size(), 1u) << written;
    const GaugeLine& gauge = config.windows.at(0).gauges.front();
    EXPECT_EQ((GaugePlace{gauge.x, gauge.y, gauge.width, gauge.height}), row.place) << written;
}

// A shorter number is padded with spaces to keep its column: "     336" becomes "      40", eight
// characters both times. A longer one grows the field: " 552" becomes " 1000". After a tab, or
// with no space before it, 10 simply becomes 5. Added fields copy the line's own spacing, so
// "mod,10,2" gains ",30,40". A number whose value stays the same keeps its spelling, as +10 does.
INSTANTIATE_TEST_SUITE_P(
    Rows, GaugeLines,
    testing::Values(
        LineRow{{"AlignedColumnsStayAligned"}, "gauge05=goaround-button!747Toga,     336, 552, 26",
                {40, 1000, 26, {}}, "gauge05=goaround-button!747Toga,      40, 1000, 26"},
        LineRow{{"UnchangedLineIsTheSame"}, "gauge01=lower-eicas!lower-eicas,  320,  12, 290, 370 ; kept",
                {320, 12, 290, 370}, "gauge01=lower-eicas!lower-eicas,  320,  12, 290, 370 ; kept"},
        LineRow{{"CommentKept"}, "gauge00=a!b, 10, 20, 30, 40 // the switch, for now", {11, 20, 30, 40},
                "gauge00=a!b, 11, 20, 30, 40 // the switch, for now"},
        LineRow{{"SizeAddedBeforeTheComment"}, "gauge00=a, 1, 2 ; moved, later", {5, 2, 30, 40},
                "gauge00=a, 5, 2, 30, 40 ; moved, later"},
        LineRow{{"ParameterStringKept"}, "gauge00=mod!g, 1, 2, 3, 4, fuel=1, 2 ,3", {1, 9, 3, 4},
                "gauge00=mod!g, 1, 9, 3, 4, fuel=1, 2 ,3"},
        LineRow{{"EmptyWidthKept"}, "gauge00=mod, 1, 2, , 40", {7, 2, {}, 40}, "gauge00=mod, 7, 2, , 40"},
        LineRow{{"EmptyWidthFilled"}, "gauge00=mod, 1, 2, , 40", {1, 2, 30, 40}, "gauge00=mod, 1, 2, 30, 40"},
        LineRow{{"TrailingCommaKept"}, "gauge00=mod, 1, 2,", {3, 4, {}, {}}, "gauge00=mod, 3, 4,"},
        LineRow{{"NoSpacesStayNone"}, "gauge00=mod,10,2", {5, 2, 30, 40}, "gauge00=mod,5,2,30,40"},
        LineRow{{"TabsKept"}, "gauge00=mod,\t10,\t20", {5, 20, {}, {}}, "gauge00=mod,\t5,\t20"},
        LineRow{{"SignedNumberOfTheSameValueKept"}, "gauge00=mod, +10, 20", {10, -21, {}, {}},
                "gauge00=mod, +10, -21"},
        LineRow{{"KeyInAnyCase"}, "  GAUGE03 = Avionics\\Radio.gau , 1 , 2 ", {100, 2, {}, {}},
                "  GAUGE03 = Avionics\\Radio.gau , 100 , 2 "}),
    table::RowName{});

// Three refusals: another key, a gauge line that is commented out, and a gauge line that lacks y.
TEST(GaugeLines, ThatAreNotGaugeLinesAreRefused) {
    EXPECT_THROW(place_gauge_line("file=panel.bmp", {1, 2, {}, {}}), HostError);
    EXPECT_THROW(place_gauge_line("; gauge00=mod, 1, 2", {1, 2, {}, {}}), HostError);
    EXPECT_THROW(place_gauge_line("gauge00=mod, 1", {1, 2, {}, {}}), HostError);
}

TEST(PanelConfigFile, ChangesExactlyTheLinesPlacedKeepingCrLf) {
    const std::string text =
        "; a panel\r\n"
        "[Window00]\r\n"
        "file=panel.bmp\r\n"
        "gauge00=one, 10, 20   // first\r\n"
        "gauge01=two, 30, 40, 50, 60\r\n"
        "\r\n"
        "gauge02=three,  7,  8\r\n";
    // Section, comment and blank lines count too, so 5 is gauge01 and 7 is gauge02. The x of
    // gauge02 goes from "  7" to " 17", and its unchanged y keeps both spaces.
    std::string written = place_gauges(text, {{5, {31, 40, 55, 65}}, {7, {17, 8, {}, {}}}});
    EXPECT_EQ(written,
              "; a panel\r\n"
              "[Window00]\r\n"
              "file=panel.bmp\r\n"
              "gauge00=one, 10, 20   // first\r\n"
              "gauge01=two, 31, 40, 55, 65\r\n"
              "\r\n"
              "gauge02=three, 17,  8\r\n");
    // A file without a last line end keeps it so; no places, no change.
    EXPECT_EQ(place_gauges("[Window00]\ngauge00=a, 1, 2", {{2, {3, 2, {}, {}}}}), "[Window00]\ngauge00=a, 3, 2");
    EXPECT_EQ(place_gauges(text, {}), text);
}

TEST(PanelConfigFile, ALineThatIsNotThereOrNotAGaugeIsNamed) {
    try {
        // The text has two line ends, and the empty piece after the last one counts as a line,
        // hence "3 lines" in the message.
        place_gauges("[Window00]\ngauge00=a, 1, 2\n", {{9, {1, 2, {}, {}}}});
        // FAIL() ends the test here. Without it, a call that throws nothing would skip the catch
        // block and pass.
        FAIL() << "a line beyond the file was written";
    } catch (const HostError& error) {
        EXPECT_STREQ(error.what(), "line 9: beyond the file's 3 lines");
    }
    try {
        place_gauges("[Window00]\ngauge00=a, 1, 2\n", {{1, {1, 2, {}, {}}}});
        FAIL() << "a section line was written";
    } catch (const HostError& error) {
        EXPECT_STREQ(error.what(), "line 1: not a gauge line (gaugeNN=...)");
    }
}

}  // namespace
