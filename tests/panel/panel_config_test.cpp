// The panel.cfg reader on good and bad files, and `gaugehost panel --cfg`
// as a user runs it: the example definition draws the built-in layout pixel
// for pixel; a bad file is one line naming file and line, exit 2, no picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/error.h"
#include "base/input_file.h"
#include "image/background_bitmap.h"
#include "panel/panel_config.h"
#include "panel/panel_layout.h"
#include "support/picture.h"

namespace {

// Checks the reader on texts in memory first, then the panel command on files that the tests write
// to disk. One table pairs good texts with a check function, one holds single bad lines that cost
// a warning while the rest is still read, and one holds whole panels that the command must refuse.
// A bad line ends up in config.warnings, whereas a missing window section, an unusable bitmap or
// an impossible window size stops the run. Command tests that write files call scratch_folder()
// before write_file(), because it empties the folder.
struct GoodFile {
    const char* name;
    const char* text;
    std::function<void(const PanelConfig&)> check;
};

class PanelConfigGood : public testing::TestWithParam<GoodFile> {};

TEST_P(PanelConfigGood, Reads) {
    PanelConfig config = parse_panel_config(GetParam().text, "panel.cfg");
    // The check runs last on purpose: a failing ASSERT inside the lambda returns from the lambda
    // alone, so code placed after this call would still run.
    GetParam().check(config);
}

const GoodFile good_files[] = {
    {"BothGaugeLineForms",
     "[Window00]\ngauge00=upper-eicas!upper-eicas, 10, 20, 290, 370\ngauge01=egt-dial, 5, 6\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(0);
         ASSERT_EQ(window.gauges.size(), 2u);
         EXPECT_EQ(window.gauges[0].module, "upper-eicas");
         EXPECT_EQ(window.gauges[0].gauge, "upper-eicas");
         EXPECT_EQ(window.gauges[0].x, 10);
         EXPECT_EQ(window.gauges[0].height, 370);
         EXPECT_EQ(window.gauges[1].module, "egt-dial");
         // Without a '!' the line names just the module, and the gauge's name stays unset instead
         // of repeating the module's.
         EXPECT_FALSE(window.gauges[1].gauge.has_value());
         EXPECT_FALSE(window.gauges[1].width.has_value());
     }},
    {"CaseCommentsAndBlankLines",
     "// a panel\n\n[WINDOW TITLES]\nwindow01 = Engines ; the title\n\n[window01]\r\n"
     "  FILE = panel.bmp   // background\r\nSize_MM=1024\nWINDOW_SIZE_RATIO=1.5\nPosition=7\nVISIBLE=0\n"
     "Ident=ENGINES\n;gauge00=ignored, 1, 2\nGAUGE00=VXR!VXR EGT,1,2,30\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(1);
         // The title comes from the separate titles section, matched by the window's number, and
         // the text after the semicolon is cut off.
         EXPECT_EQ(window.title, "Engines");
         EXPECT_EQ(window.background_file, "panel.bmp");
         EXPECT_EQ(window.size_mm, 1024);
         EXPECT_EQ(window.window_size_ratio, 1.5);
         EXPECT_EQ(window.position, 7);
         EXPECT_EQ(window.visible, false);
         EXPECT_EQ(window.ident, "ENGINES");
         // The commented-out gauge00 must not count as the first of its number, or the real
         // GAUGE00 below it would be dropped as given again.
         ASSERT_EQ(window.gauges.size(), 1u);
         // Keys match in either case, but the gauge's name keeps its capitals and its inner space.
         EXPECT_EQ(window.gauges[0].gauge, "VXR EGT");
         EXPECT_EQ(window.gauges[0].width, 30);
         EXPECT_FALSE(window.gauges[0].height.has_value());
     }},
    {"OtherSectionsAndKeysPassedOver",
     "[Views]\nVIEW_FORWARD_DIR=0, 0, 0\nanything goes here\n[Window02]\nzorder=3\nnomenu=1\n"
     "gauge07=monoread.gau, 0, 0\ngauge02=fuel-strip, -5, +7\n[Default View]\nX=0\n",
     [](const PanelConfig& config) {
         // The size is 1 and yet at(2) finds the window: windows are kept by the number in their
         // header, not by position. The two other sections leave no entry.
         ASSERT_EQ(config.windows.size(), 1u);
         const WindowConfig& window = config.windows.at(2);
         ASSERT_EQ(window.gauges.size(), 2u);
         // gauge07 stands before gauge02 in the text, so the reader has to sort.
         EXPECT_EQ(window.gauges[0].number, 2) << "gauges in number order";
         EXPECT_EQ(window.gauges[0].x, -5);
         // A leading plus sign is accepted, and the x above may be negative, which places a gauge
         // partly outside the window.
         EXPECT_EQ(window.gauges[0].y, 7);
         EXPECT_EQ(window.gauges[1].module, "monoread") << ".gau is dropped";
     }},
    {"GaugeNumbersOfOneToThreeDigits",
     "[Window00]\ngauge100=monoread, 1, 2\ngauge5=egt-dial, 3, 4\ngauge099=fuel-strip, 5, 6\n"
     "gauge00=upper-eicas, 7, 8\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(0);
         ASSERT_EQ(window.gauges.size(), 4u);
         // The order is by value, 0, 5, 99, 100. Sorted as text, 100 would come before 5.
         EXPECT_EQ(window.gauges[0].module, "upper-eicas");
         EXPECT_EQ(window.gauges[1].number, 5);
         // 099 is read as decimal. Taken as octal, because of its leading zero, it would not be a
         // number at all.
         EXPECT_EQ(window.gauges[2].number, 99);
         EXPECT_EQ(window.gauges[3].number, 100);
         EXPECT_EQ(window.gauges[3].module, "monoread");
         EXPECT_EQ(window.gauges[3].x, 1);
         EXPECT_EQ(window.gauges[3].line, 2);
     }},
    // The forms real panel.cfg files use.
    {"SizeWithHeight", "[Window00]\nsize_mm=1024, 768\n",
     [](const PanelConfig& config) {
         EXPECT_EQ(config.windows.at(0).size_mm, 1024);
         EXPECT_EQ(config.windows.at(0).size_mm_height, 768);
     }},
    {"ModulePathsWithEitherSlash",
     "[Window00]\ngauge03=Avionics\\Radios!COM1, 10, 20\ngauge04=Avionics/Radios.GAU, 1, 2\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(0);
         ASSERT_EQ(window.gauges.size(), 2u);
         // Backslashes become slashes in the module's path, so both spellings lead to the same
         // module.
         EXPECT_EQ(window.gauges[0].module, "Avionics/Radios");
         EXPECT_EQ(window.gauges[0].gauge, "COM1");
         // The label keeps the text as the user wrote it, backslash included, while module holds
         // the changed form.
         EXPECT_EQ(window.gauges[0].label, "Avionics\\Radios!COM1");
         // The extension is dropped in capitals too.
         EXPECT_EQ(window.gauges[1].module, "Avionics/Radios");
     }},
    {"ParameterStrings",
     "[Window00]\ngauge07=Engine!EGT, 400, 20, 120, 120, LEFT\ngauge08=Engine!N1, 1, 2, 3, 158, mode:2 scale:0.8\n"
     "gauge09=Engine!FF, 1, 2, 3, 4, a, b , c\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(0);
         ASSERT_EQ(window.gauges.size(), 3u);
         EXPECT_EQ(window.gauges[0].parameter, "LEFT");
         EXPECT_EQ(window.gauges[0].height, 120);
         EXPECT_EQ(window.gauges[1].parameter, "mode:2 scale:0.8");
         // Splitting at commas stops after the height. What follows is one string: its leading
         // space goes, and the space before the inner comma stays.
         EXPECT_EQ(window.gauges[2].parameter, "a, b , c") << "the rest of the line, commas and all";
     }},
    {"EmptyFieldsAreNotGiven",
     "[Window00]\ngauge08=Attitude!ADI, 10, 10, 200,, FO\ngauge09=Sound!Sound, 0, 0,,, 12 34\n"
     "gauge10=Keys!Keys, 0, 0,\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(0);
         // An empty width or height is quietly taken as not given, unlike an empty x or y, which
         // costs a warning.
         EXPECT_TRUE(config.warnings.empty());
         ASSERT_EQ(window.gauges.size(), 3u);
         EXPECT_EQ(window.gauges[0].width, 200);
         // In "200,, FO" the two commas enclose an empty height, so FO is the parameter and is not
         // tried as a number.
         EXPECT_FALSE(window.gauges[0].height.has_value());
         EXPECT_EQ(window.gauges[0].parameter, "FO");
         EXPECT_FALSE(window.gauges[1].width.has_value());
         // Of the three commas, the first ends y, the second an empty width and the third an empty
         // height. "12 34" is therefore the parameter, although it looks like numbers.
         EXPECT_EQ(window.gauges[1].parameter, "12 34");
         EXPECT_FALSE(window.gauges[2].width.has_value());
         // A comma at the end of the line opens a width with nothing in it, which gives neither a
         // width nor a parameter.
         EXPECT_FALSE(window.gauges[2].parameter.has_value());
     }},
    {"WindowsWithoutGauges",
     "[Window00]\nfile=yoke.bmp\n[Window01]\nsize_mm=300,200\nbackground_color=10, 20,30\nvisible=0\nident=300\n",
     [](const PanelConfig& config) {
         // A window with just a bitmap or just a size is complete, so having no gauges is no
         // reason to warn.
         EXPECT_TRUE(config.warnings.empty());
         EXPECT_TRUE(config.windows.at(0).gauges.empty());
         const WindowConfig& card = config.windows.at(1);
         ASSERT_TRUE(card.background_color.has_value());
         EXPECT_EQ(card.background_color->g, 20);
         EXPECT_EQ(card.background_color->b, 30);
         EXPECT_EQ(card.visible, false);
     }},
    {"File1024WithoutFile", "[Window00]\nfile_1024=Panel_1024.BMP\n[Window01]\nfile_1024=big.bmp\nfile=small.bmp\n",
     [](const PanelConfig& config) {
         EXPECT_EQ(config.windows.at(0).background_file, "Panel_1024.BMP");
         // The line kept is that of the key that supplied the bitmap, here file_1024. A message
         // about a bitmap that cannot be read has to point there.
         EXPECT_EQ(config.windows.at(0).background_line, 2);
         // file= wins although it comes after file_1024, so the choice goes by key and not by
         // which came first.
         EXPECT_EQ(config.windows.at(1).background_file, "small.bmp") << "file= is the window's bitmap";
     }},
    {"ByteOrderMark", "\xEF\xBB\xBF[Window00]\ngauge00=monoread, 1, 2\n",
     [](const PanelConfig& config) {
         EXPECT_TRUE(config.warnings.empty());
         // If the three mark bytes were left in place, the first line would not begin with '[',
         // the section would not open, and the gauge would be lost.
         ASSERT_EQ(config.windows.at(0).gauges.size(), 1u);
     }},
};

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PanelConfigGood, testing::ValuesIn(good_files),
                         [](const auto& info) { return std::string(info.param.name); });

// A line the simulator passes over: one warning naming the file and line,
// and the window read on without it.
struct PassedOverLine {
    const char* name;
    // A std::string, because one row carries a zero byte inside the line. A plain C string would
    // end there and hide the rest.
    std::string line;     // line 3 of the file, after a good gauge line
    const char* message;  // in the warning, after "panel.cfg:3: "
};

class PanelConfigPassedOver : public testing::TestWithParam<PassedOverLine> {};

// The bad line sits between two good ones, so the test shows both that it is reported with the
// right line number and that the gauge before it survives.
TEST_P(PanelConfigPassedOver, OneWarningAndTheRestRead) {
    std::string text = "[Window00]\ngauge01=monoread, 1, 2\n" + GetParam().line + "\ngauge02=egt-dial, 3, 4\n";
    PanelConfig config = parse_panel_config(text, "panel.cfg");
    ASSERT_EQ(config.warnings.size(), 1u);
    const std::string& warning = config.warnings[0];
    // rfind with position 0 tries just the start of the string, so this asks whether the warning
    // begins with the file and line.
    EXPECT_EQ(warning.rfind("panel.cfg:3: ", 0), 0u) << warning;
    EXPECT_NE(warning.find(GetParam().message), std::string::npos) << warning;
    // A warning has to stay on one line, even when it quotes odd bytes from the file.
    EXPECT_EQ(warning.find('\n'), std::string::npos);
    const WindowConfig& window = config.windows.at(0);
    // Some rows are section headers and stand between gauge02 and the window, so the gauge before
    // the bad line is the one that can be expected for every row.
    ASSERT_GE(window.gauges.size(), 1u);
    // The bad gauge lines mostly use gauge00, which would sort ahead of gauge01. Had one been
    // accepted, it would show up here as the first gauge. For the repeated gauge01, the same check
    // shows that the first definition holds.
    EXPECT_EQ(window.gauges[0].module, "monoread");
}

// Several rows sit at an edge: 256 is one past the largest colour value, 99999999999 does not fit
// in 32 bits, and nan is text that the standard number parsers accept. The NUL row gives its
// length, 17, because the literal would otherwise stop at the zero byte. The last row expects a
// backslash followed by x1b as readable text, so the raw escape byte does not reach a terminal.
const PassedOverLine passed_over_lines[] = {
    {"MalformedLine", "just words", "malformed line 'just words'"},
    {"SectionWithoutBracket", "[Window01", "no ']'"},
    {"BadNumber", "gauge00=upper-eicas, 1x, 2", "bad number '1x' for gauge00 x"},
    {"TooFewFields", "gauge00=upper-eicas, 1", "x and y are not both given"},
    {"EmptyX", "gauge00=upper-eicas, , 1", "x and y are not both given"},
    {"ZeroWidth", "gauge00=upper-eicas, 1, 2, 0", "gauge00 width 0 is out of range"},
    {"HugeNumber", "gauge00=upper-eicas, 99999999999, 2", "bad number"},
    {"ModuleClimbingOut", "gauge00=../../lib/evil!g, 1, 2", "does not name a file under the gauges folder"},
    {"ModuleByAbsolutePath", "gauge00=C:\\FS98\\Gauges\\x, 1, 2", "does not name a file under the gauges folder"},
    {"KeyGivenAgain", "gauge01=fuel-strip, 5, 6", "given again in this section (the first, at line 2, holds)"},
    {"SectionGivenAgain", "[window00]", "given again (the first, at line 1, holds)"},
    {"SizeZero", "size_mm=0", "size_mm width 0 is out of range"},
    {"SizeOfThree", "size_mm=1,2,3", "not 3 values"},
    {"ColourOutOfRange", "background_color=0,256,0", "background_color green 256 is out of range"},
    {"RatioNotANumber", "window_size_ratio=nan", "bad number 'nan' for window_size_ratio"},
    {"PositionOutOfRange", "position=9", "position 9 is out of range"},
    {"VisibleNotABoolean", "visible=yes", "bad number 'yes' for visible"},
    {"UnknownKey", "colour_depth=16", "unknown key 'colour_depth'"},
    {"NulByte", std::string("gauge00=a\0b, 1, 2", 17), "NUL byte"},
    {"ControlBytesEscaped", "gauge00=a, \x1b[2J, 2", "bad number '\\x1b[2J'"},
};

INSTANTIATE_TEST_SUITE_P(Lines, PanelConfigPassedOver, testing::ValuesIn(passed_over_lines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelConfig, KeysTheSimulatorUsesAndTheHostDoesNotArePassedOverQuietly) {
    // These keys are known and unused, which the reader tells apart from an unknown key: that one
    // costs a warning. The free text in [Views] is not examined either.
    PanelConfig config =
        parse_panel_config("[Views]\nVIEW_FORWARD_DIR=0\n[Window00]\nzorder=3\nnomenu=1\nchild_3d=1\n", "p.cfg");
    // The message after << is built only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(config.warnings.empty()) << config.warnings.front();
}

TEST(PanelConfig, AFileOfBadLinesWarnsAHundredTimesThenCounts) {
    std::string text = "[Window00]\n";
    // The lines have no equals sign, so each of the thousand is malformed by itself and does not
    // count as a repeated key.
    for (int i = 0; i < 1000; ++i) text += "gauge00 no equals sign\n";
    PanelConfig config = parse_panel_config(text, "p.cfg");
    // The extra entry is the closing line with the count: 1000 bad lines less 100 warnings leaves
    // the 900 named in it. The bound keeps a file of rubbish from filling memory and stderr.
    ASSERT_EQ(config.warnings.size(), PANEL_CONFIG_MAX_WARNINGS + 1);
    EXPECT_EQ(config.warnings.back(), "p.cfg: 900 more lines passed over");
}

TEST(PanelConfig, AFileWithoutWindowsSaysSo) {
    // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the
    // exception. With no exception at all, the outer macro fails the test.
    EXPECT_THROW(
        {
            try {
                // The titles section has Window00 as a key, which must not be taken for a
                // [Window00] section.
                parse_panel_config("[Window Titles]\nWindow00=x\n", "p.cfg");
            } catch (const HostError& error) {
                EXPECT_STREQ(error.what(), "p.cfg: no [WindowNN] section");
                throw;
            }
        },
        HostError);
}

// ------------------------------------------------ files on disk, and panel --cfg

std::filesystem::path scratch_folder() {
    // The running test's own name picks the folder, so tests that run side by side do not write
    // into each other's files. A parameterised name contains slashes, which simply makes nested
    // folders.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "panel-config" /
                                   (std::string(test->test_suite_name()) + "." + test->name());
    // Old files must go, since mkfifo and create_symlink fail on a name that exists. Links are
    // removed as links: remove_all does not follow them, which matters because one test links to
    // the source tree's gauges folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, as bitmaps need. The stream is a temporary and
    // closes here, so the file is complete when the caller goes on.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string small_background(int width, int height) {
    // One plain colour, 10, 20, 30, which the tests look for later to tell bare background from a
    // drawn gauge.
    Canvas canvas(width, height, Rgba{10, 20, 30, 255});
    return encode_background(canvas);
}

TEST(PanelCfgCommand, TheExampleDrawsTheBuiltInLayoutPixelForPixel) {
    std::filesystem::path from_file = picture_file("example");
    std::filesystem::path builtin = picture_file("builtin");
    // One list for both runs, so the cfg file is the sole difference between them.
    std::vector<std::string> steps = {"--set", "124=1", "--set", "136=16000", "--update", "2", "--settle"};
    std::vector<std::string> with_cfg = {"--cfg", SOURCE_DIR "/packaging/panel-example.cfg", "--gauges", MODULE_DIR};
    with_cfg.insert(with_cfg.end(), steps.begin(), steps.end());
    std::vector<std::string> without = {"--gauges", MODULE_DIR};
    without.insert(without.end(), steps.begin(), steps.end());
    CommandResult a = run_picture_command("panel", with_cfg, from_file);
    CommandResult b = run_picture_command("panel", without, builtin);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    // Reading the example must not produce a single warning; an outlined gauge would show up here
    // too.
    EXPECT_EQ(a.err, "");
    Picture first = read_png(from_file), second = read_png(builtin);
    // The size is fixed as well, since two equally wrong pictures would pass the comparison below.
    ASSERT_EQ(first.width, 930);
    ASSERT_EQ(first.height, 716);
    EXPECT_TRUE(first.pixels == second.pixels);
}

TEST(PanelCfgCommand, TheExampleBitmapIsTheBuiltInBackground) {
    std::string shipped = read_regular_file(SOURCE_DIR "/packaging/panel-example.bmp", 1 << 24, "bitmap");
    Canvas decoded = decode_background(shipped, "panel-example.bmp");
    PanelLayout builtin = builtin_panel_layout();
    // This is a reference into builtin, which therefore has to stay alive as a named variable
    // until the loop is done.
    const Canvas& background = builtin.windows.at(0).background;
    ASSERT_EQ(decoded.width(), background.width());
    ASSERT_EQ(decoded.height(), background.height());
    // Differences are gathered in one flag, so a changed bitmap gives one failure and not one for
    // every pixel.
    bool same = true;
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) same = same && decoded.at(x, y) == background.at(x, y);
    EXPECT_TRUE(same) << "packaging/panel-example.bmp no longer matches the built-in layout's background";
}

TEST(PanelCfgCommand, BackgroundsOfBothDepthsReadAlike) {
    Canvas canvas(5, 3);
    // The 15 pixels all differ in red or green: x = 4, y = 2 gives 160, 140, 9. Swapped rows,
    // columns or colour channels would therefore be noticed. The largest value, 160, still fits in
    // a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            canvas.at(x, y) = {static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(70 * y), 9, 255};
    std::string eight = encode_background(canvas);
    // The same picture as a 24-bit file, rows top-down (negative height).
    std::string file = eight.substr(0, 54);
    std::size_t stride = 16;  // 5 * 3 bytes padded to 4
    // Writes a 32-bit number with its lowest byte first, as BMP headers store it: 54 becomes the
    // bytes 36 00 00 00 in hexadecimal.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The pixels start right after the headers, 14 + 40 = 54 bytes, because a 24-bit picture needs
    // no colour table. The header copied from the 8-bit file would point past one.
    put32(10, 54);
    // The cast turns -3 into FFFFFFFD in hexadecimal, the same bits as the signed value. The sign
    // tells the reader that the first stored row is the top one, which is the order in which the
    // loop below appends them.
    put32(22, static_cast<std::uint32_t>(-3));
    // The bit depth takes two bytes, and writing the low one is enough, since the high byte is
    // zero for both 8 and 24.
    file[28] = 24;
    // Clears the number of colours in the table, so that the copied header does not announce a
    // table that this file lacks.
    put32(46, 0);
    for (int y = 0; y < 3; ++y) {
        // The row starts as 16 zero bytes and the pixels fill 15 of them, so the padding byte
        // stays zero.
        std::string row(stride, '\0');
        for (int x = 0; x < 5; ++x) {
            // BMP stores a pixel as blue, green, red, the reverse of the canvas's order.
            row[3 * x] = static_cast<char>(canvas.at(x, y).b);
            row[3 * x + 1] = static_cast<char>(canvas.at(x, y).g);
            row[3 * x + 2] = static_cast<char>(canvas.at(x, y).r);
        }
        file += row;
    }
    Canvas from_eight = decode_background(eight, "8"), from_24 = decode_background(file, "24");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The comparison takes in the alpha value, so both depths have to come back fully
            // opaque.
            EXPECT_EQ(from_eight.at(x, y), canvas.at(x, y));
            EXPECT_EQ(from_24.at(x, y), canvas.at(x, y));
        }
    // The whole file is 54 + 3 * 16 = 102 bytes. The one cut off is just padding of the last row,
    // and the reader must refuse even that.
    EXPECT_THROW(decode_background(file.substr(0, file.size() - 1), "24"), HostError);
}

struct BadPanel {
    const char* name;
    std::string cfg;           // {DIR} stands for the test's folder
    std::string expected;      // in the one line on stderr
    // Empty by default, so the rows that need no extra option can leave it out.
    std::vector<std::string> options = {};
};

class PanelCfgCommandBad : public testing::TestWithParam<BadPanel> {};

// Every row gets the same folder with all the traps in it, and its cfg picks one of them or none.
TEST_P(PanelCfgCommandBad, OneLineExitTwoNoPicture) {
    std::filesystem::path folder = scratch_folder();
    write_file(folder / "bg.bmp", small_background(200, 100));
    write_file(folder / "not-a-bitmap.bmp", "hello");
    std::filesystem::create_directories(folder / "a-folder.bmp");
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang. The
    // command has to look at the kind of file first.
    ASSERT_EQ(::mkfifo((folder / "fifo.bmp").c_str(), 0600), 0);
    // The link's name is inside the folder and its target is not. A check of the name alone would
    // let it through, so the resolved path has to be judged.
    std::filesystem::create_symlink(std::string(SOURCE_DIR) + "/gauges/monoread/bitmaps/4096.bmp", folder / "link-out.bmp");
    // The same with a linked folder on the way: here the last part of the path is no link itself.
    std::filesystem::create_symlink(std::string(SOURCE_DIR) + "/gauges", folder / "folder-out");
    std::string cfg = GetParam().cfg;
    // Replaces every {DIR}, whose length is 5, until find comes back with npos. The folder's path
    // must not contain {DIR} itself, or the loop would not end.
    for (std::size_t at; (at = cfg.find("{DIR}")) != std::string::npos;) cfg.replace(at, 5, folder.string());
    write_file(folder / "panel.cfg", cfg);
    std::filesystem::path output = folder / "out.png";
    std::vector<std::string> arguments = {"--cfg", (folder / "panel.cfg").string(), "--gauges", MODULE_DIR};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    CommandResult result = run_picture_command("panel", arguments, output);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    std::string expected = GetParam().expected;
    for (std::size_t at; (at = expected.find("{DIR}")) != std::string::npos;) expected.replace(at, 5, folder.string());
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
    // Counting line ends shows that the message is alone: no warning before it and no second error
    // after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // A refused panel must not leave a picture behind that could be taken for a result.
    EXPECT_FALSE(std::filesystem::exists(output));
}

const BadPanel bad_panels[] = {
    {"MissingBackground", "[Window00]\nfile=none.bmp\ngauge00=monoread, 0, 0\n",
     "panel.cfg:2: background bitmap {DIR}/none.bmp: no such file"},
    {"BackgroundNotABitmap", "[Window00]\nfile=not-a-bitmap.bmp\ngauge00=monoread, 0, 0\n",
     "panel.cfg:2: background bitmap {DIR}/not-a-bitmap.bmp: not a BMP file"},
    {"BackgroundIsAFifo", "[Window00]\nfile=fifo.bmp\ngauge00=monoread, 0, 0\n", "is not a regular file"},
    {"BackgroundIsAFolder", "[Window00]\nfile=a-folder.bmp\ngauge00=monoread, 0, 0\n", "is a directory"},
    {"BackgroundOutsideTheFolder", "[Window00]\nfile=../bg.bmp\ngauge00=monoread, 0, 0\n",
     "panel.cfg:2: file=../bg.bmp must name a bitmap in the panel.cfg's own folder"},
    {"BackgroundByAbsolutePath", "[Window00]\nfile=/dev/zero\ngauge00=monoread, 0, 0\n",
     "must name a bitmap in the panel.cfg's own folder"},
    {"BackgroundLinkLeadingOut", "[Window00]\nfile=link-out.bmp\ngauge00=monoread, 0, 0\n",
     "panel.cfg:2: file=link-out.bmp leads to " SOURCE_DIR "/gauges/monoread/bitmaps/4096.bmp, outside the panel.cfg's "
     "own folder"},
    {"BackgroundInALinkedFolder", "[Window00]\nfile=folder-out\\monoread\\bitmaps\\4096.bmp\ngauge00=monoread, 0, 0\n",
     "outside the panel.cfg's own folder"},
    {"NoSuchWindow", "[Window03]\ngauge00=monoread, 0, 0\n", "no [Window01] section", {"--window", "1"}},
    {"BackgroundOfTheAskedWindow", "[Window00]\ngauge00=monoread, 0, 0\n[Window01]\nfile=none.bmp\n",
     "panel.cfg:4: background bitmap {DIR}/none.bmp: no such file", {"--window", "1"}},
    {"WindowWithoutBitmapTooLarge", "[Window00]\nsize_mm=20000,20000\n",
     "panel.cfg:2: window 0 without a bitmap would be 20000 x 20000 pixels, more than 16384 a side"},
    {"WindowWithoutBitmapOverThePixelBound", "[Window00]\nsize_mm=16000,16000\n", "panel.cfg:2: window 0"},
    {"NothingToShow", "[Window00]\nvisible=1\n", "panel.cfg:1: window 0 has no bitmap, no size_mm and no gauges"},
};

INSTANTIATE_TEST_SUITE_P(Files, PanelCfgCommandBad, testing::ValuesIn(bad_panels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelCfgCommand, AGaugeThatCannotLoadIsAnOutlineNamedOnce) {
    std::filesystem::path folder = scratch_folder();
    write_file(folder / "bg.bmp", small_background(400, 200));
    write_file(folder / "panel.cfg",
               "[Window00]\nfile=bg.bmp\ngauge00=nosuch!thing, 10, 10, 150, 60\ngauge01=monoread, 200, 10\n"
               "gauge02=egt-dial!not its name, 10, 100, 80, 80\n");
    std::filesystem::path output = folder / "out.png";
    // Three passes run before the variable is set and one after it. The two outlines must be
    // reported once each and not once per pass. The value 30720 / 20480 = 1.5 is what the readout
    // then shows.
    CommandResult result =
        run_picture_command("panel", {"--cfg", (folder / "panel.cfg").string(), "--gauges", MODULE_DIR, "--update",
                                      "3", "--set", "64=30720", "--update", "1"},
                            output);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("panel.cfg:3: gauge nosuch!thing is drawn as an outline: no module nosuch.gau or nosuch.so in"),
              std::string::npos)
        << result.err;
    // Here the module is found but the name after the '!' is not its gauge, so the message gives
    // the right name to use.
    EXPECT_NE(result.err.find("panel.cfg:5: gauge egt-dial!not its name is drawn as an outline: module egt-dial "
                              "has no gauge 'not its name' (its gauge is 'VXR EGT')"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    Picture picture = read_png(output);
    ASSERT_EQ(picture.width, 400);
    // The outline's corners and the background inside it.
    EXPECT_TRUE(picture.at(10, 10).same_color(255, 196, 0));
    // The far corner belongs to the outline: 10 + 150 - 1 = 159 and 10 + 60 - 1 = 69. Without
    // size_mm one unit is one pixel.
    EXPECT_TRUE(picture.at(159, 69).same_color(255, 196, 0));
    // This point is inside the outline and below the label, so the background must show through:
    // the outline is not filled.
    EXPECT_TRUE(picture.at(150, 60).same_color(10, 20, 30));
    // The label is drawn in the outline's colour inside it.
    int label_pixels = 0;
    // The background's red is 10 and the label's is 255, so a limit of 120 also counts the
    // softened edges of the letters. The ranges begin one pixel inside the outline, so that its
    // own line is not counted.
    for (int y = 11; y < 30; ++y)
        for (int x = 11; x < 150; ++x) label_pixels += picture.at(x, y).r > 120;
    EXPECT_GT(label_pixels, 20);
    // The loaded gauge works: its readout shows 1.50 in white.
    int white = 0;
    // The area is the readout at its own size, 152 by 59 pixels from (200, 10). It is not scaled,
    // so pure white can be asked for.
    for (int y = 10; y < 69; ++y)
        for (int x = 200; x < 352; ++x) white += picture.at(x, y).same_color(255, 255, 255);
    EXPECT_GT(white, 20);
}

// A file with the forms real panel.cfg files use, and two lines the
// simulator passes over: one warning line each (and one per gauge drawn as
// an outline), exit 0, and the window drawn.
TEST(PanelCfgCommand, RealFileFormsDrawAndBadLinesWarnOnceEach) {
    std::filesystem::path folder = scratch_folder();
    std::filesystem::path gauges = folder / "gauges";
    std::filesystem::create_directories(gauges / "Avionics");
    // The folder gets just these modules and the copy below, so Keys is certain to be missing and
    // its gauge to be drawn as an outline.
    for (const char* module : {"monoread", "egt-dial", "goaround-button"})
        std::filesystem::copy_file(std::filesystem::path(MODULE_DIR) / (std::string(module) + ".so"),
                                   gauges / (std::string(module) + ".so"));
    // The readout under another file name, in a subfolder. The cfg asks for it once with a
    // backslash and once in other letter cases, and both must reach this one file.
    std::filesystem::copy_file(std::filesystem::path(MODULE_DIR) / "monoread.so", gauges / "Avionics" / "Readout.so");
    // The cfg says PANEL.BMP, so the bitmap has to be found without regard to case.
    write_file(folder / "panel.bmp", small_background(400, 300));
    write_file(folder / "panel.cfg",
               "\xEF\xBB\xBF[Window Titles]\n"                               // 1
               "Window00=Main panel\n"                                       // 2
               "[Window00]\n"                                                // 3
               "file_1024=PANEL.BMP\n"                                       // 4
               "size_mm=200, 150\n"                                          // 5
               "gauge00=Avionics\\Readout!monoread, 5, 5\n"                  // 6
               "gauge01=avionics/READOUT, 5, 40, 60\n"                       // 7
               "gauge02=egt-dial!VXR EGT, 120, 60, 120, 120, LEFT\n"         // 8
               "gauge03=goaround-button, -5, 130,,, mode:2 scale:0.8\n"      // 9
               "gauge04=Keys!Keys, 60, 110,\n"                               // 10
               "colour_depth=16\n"                                           // 11
               "gauge08=monoread, 1x, 2\n"                                   // 12
               "[Window01]\n"                                                // 13
               "file=missing.bmp\n");                                        // 14
    std::filesystem::path output = folder / "out.png";
    CommandResult result = run_picture_command(
        "panel", {"--cfg", (folder / "panel.cfg").string(), "--gauges", gauges.string(), "--set", "64=30720",
                  "--update", "1"},
        output);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string cfg = (folder / "panel.cfg").string();
    EXPECT_EQ(result.err,
              "gaugehost: " + cfg + ":11: unknown key 'colour_depth'; the line is passed over\n" +
                  "gaugehost: " + cfg + ":12: bad number '1x' for gauge08 x (a whole number is needed); the line is "
                  "passed over\n" +
                  "gaugehost: " + cfg + ":10: gauge Keys!Keys is drawn as an outline: no module Keys.gau or Keys.so in " +
                  gauges.string() + "\n");
    Picture picture = read_png(output);
    ASSERT_EQ(picture.width, 400);  // file_1024's bitmap, found in another case
    ASSERT_EQ(picture.height, 300);
    // size_mm 200 x 150 onto 400 x 300 pixels: two pixels a unit each way.
    // The readout placed twice (its folder in either slash and case) shows
    // 1.50 in both places: white figures in its black box.
    auto white_in = [&](int x0, int y0, int width, int height) {
        // Counts near-white pixels in a rectangle given in picture pixels, not in the cfg's units.
        int white = 0;
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x) {
                const Pixel& p = picture.at(x, y);
                white += p.r > 200 && p.g > 200 && p.b > 200;  // scaled figures are filtered
            }
        return white;
    };
    // The place 5, 5 doubles to 10, 10, and the readout's own 152 by 59 to 304 by 118.
    EXPECT_GT(white_in(10, 10, 304, 118), 50);
    // A width of 60 units is 120 pixels. No height is given, so it follows from the gauge's
    // proportions: 120 * 59 / 152 is about 47. The top is 40 * 2 = 80.
    EXPECT_GT(white_in(10, 80, 120, 47), 20);
    // The go-around switch at x -5 units is cut at the window's left edge;
    // the EGT dial reaches past its right one.
    EXPECT_FALSE(picture.at(0, 270).same_color(10, 20, 30));
    // The dial starts at 120 * 2 = 240 and is 240 pixels wide, so it would end at 480 in a picture
    // 400 wide. The last column must show the dial, cut off and neither moved nor shrunk.
    EXPECT_FALSE(picture.at(399, 200).same_color(10, 20, 30));
}

TEST(PanelCfgCommand, AHugeWindowWithoutABitmapIsRefusedAtOnce) {
    std::filesystem::path folder = scratch_folder();
    // The size alone makes the window: it has no bitmap and no gauges, so nothing else can be the
    // cause of the refusal.
    write_file(folder / "panel.cfg", "[Window00]\nsize_mm=20000,20000\n");
    std::filesystem::path output = folder / "out.png";
    CommandResult result =
        run_picture_command("panel", {"--cfg", (folder / "panel.cfg").string(), "--gauges", MODULE_DIR}, output);
    EXPECT_EQ(result.exit_code, 2);
    // The full text is compared here, with both limits, where the table above looks for a part of
    // it. 20000 by 20000 is 400000000 pixels, over the limit per side and over the total.
    EXPECT_EQ(result.err, "gaugehost panel: " + (folder / "panel.cfg").string() +
                              ":2: window 0 without a bitmap would be 20000 x 20000 pixels, more than 16384 a side "
                              "or 67108864 pixels in all\n");
    // The refusal comes before an output file is made.
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
