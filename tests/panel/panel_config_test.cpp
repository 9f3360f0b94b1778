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

struct GoodFile {
    const char* name;
    const char* text;
    std::function<void(const PanelConfig&)> check;
};

class PanelConfigGood : public testing::TestWithParam<GoodFile> {};

TEST_P(PanelConfigGood, Reads) {
    PanelConfig config = parse_panel_config(GetParam().text, "panel.cfg");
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
         EXPECT_FALSE(window.gauges[1].gauge.has_value());
         EXPECT_FALSE(window.gauges[1].width.has_value());
     }},
    {"CaseCommentsAndBlankLines",
     "// a panel\n\n[WINDOW TITLES]\nwindow01 = Engines ; the title\n\n[window01]\r\n"
     "  FILE = panel.bmp   // background\r\nSize_MM=1024\nWINDOW_SIZE_RATIO=1.5\nPosition=7\nVISIBLE=0\n"
     "Ident=ENGINES\n;gauge00=ignored, 1, 2\nGAUGE00=VXR!VXR EGT,1,2,30\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(1);
         EXPECT_EQ(window.title, "Engines");
         EXPECT_EQ(window.background_file, "panel.bmp");
         EXPECT_EQ(window.size_mm, 1024);
         EXPECT_EQ(window.window_size_ratio, 1.5);
         EXPECT_EQ(window.position, 7);
         EXPECT_EQ(window.visible, false);
         EXPECT_EQ(window.ident, "ENGINES");
         ASSERT_EQ(window.gauges.size(), 1u);
         EXPECT_EQ(window.gauges[0].gauge, "VXR EGT");
         EXPECT_EQ(window.gauges[0].width, 30);
         EXPECT_FALSE(window.gauges[0].height.has_value());
     }},
    {"OtherSectionsAndKeysPassedOver",
     "[Views]\nVIEW_FORWARD_DIR=0, 0, 0\nanything goes here\n[Window02]\nzorder=3\nnomenu=1\n"
     "gauge07=monoread.gau, 0, 0\ngauge02=fuel-strip, -5, +7\n[Default View]\nX=0\n",
     [](const PanelConfig& config) {
         ASSERT_EQ(config.windows.size(), 1u);
         const WindowConfig& window = config.windows.at(2);
         ASSERT_EQ(window.gauges.size(), 2u);
         EXPECT_EQ(window.gauges[0].number, 2) << "gauges in number order";
         EXPECT_EQ(window.gauges[0].x, -5);
         EXPECT_EQ(window.gauges[0].y, 7);
         EXPECT_EQ(window.gauges[1].module, "monoread") << ".gau is dropped";
     }},
    {"GaugeNumbersOfOneToThreeDigits",
     "[Window00]\ngauge100=monoread, 1, 2\ngauge5=egt-dial, 3, 4\ngauge099=fuel-strip, 5, 6\n"
     "gauge00=upper-eicas, 7, 8\n",
     [](const PanelConfig& config) {
         const WindowConfig& window = config.windows.at(0);
         ASSERT_EQ(window.gauges.size(), 4u);
         EXPECT_EQ(window.gauges[0].module, "upper-eicas");
         EXPECT_EQ(window.gauges[1].number, 5);
         EXPECT_EQ(window.gauges[2].number, 99);
         EXPECT_EQ(window.gauges[3].number, 100);
         EXPECT_EQ(window.gauges[3].module, "monoread");
         EXPECT_EQ(window.gauges[3].x, 1);
         EXPECT_EQ(window.gauges[3].line, 2);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, PanelConfigGood, testing::ValuesIn(good_files),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFile {
    const char* name;
    std::string text;
    const char* message;  // after "panel.cfg:LINE: "
    int line;
};

class PanelConfigBad : public testing::TestWithParam<BadFile> {};

TEST_P(PanelConfigBad, NamesFileLineAndFault) {
    try {
        parse_panel_config(GetParam().text, "panel.cfg");
        FAIL() << "read without complaint";
    } catch (const HostError& error) {
        std::string expected = "panel.cfg:" + std::to_string(GetParam().line) + ": ";
        EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
}

const BadFile bad_files[] = {
    {"MalformedLine", "[Window00]\ngauge00=a, 1, 2\njust words\n", "malformed line 'just words'", 3},
    {"SectionWithoutBracket", "[Window00\n", "no ']'", 1},
    {"BadNumber", "[Window00]\n\ngauge00=upper-eicas, 1x, 2\n", "bad number '1x' for gauge00 x", 3},
    {"TooFewFields", "[Window00]\ngauge00=upper-eicas, 1\n", "expected NAME, x, y[, w[, h]]", 2},
    {"TooManyFields", "[Window00]\ngauge00=upper-eicas, 1, 2, 3, 4, 5\n", "6 fields", 2},
    {"ZeroWidth", "[Window00]\ngauge00=upper-eicas, 1, 2, 0\n", "gauge00 width 0 is out of range", 2},
    {"HugeNumber", "[Window00]\ngauge00=upper-eicas, 99999999999, 2\n", "bad number", 2},
    {"SectionWithoutGauges", "[Window00]\ngauge00=a,1,2\n[Window01]\nfile=x.bmp\n", "window 1 has no gauges", 3},
    {"ModuleWithFolder", "[Window00]\ngauge00=../../lib/evil!g, 1, 2\n", "not a plain file name", 2},
    {"EmptyGaugeName", "[Window00]\ngauge00=upper-eicas!, 1, 2\n", "gauge name after '!' is empty", 2},
    {"KeyTwice", "[Window00]\nsize_mm=100\nSIZE_MM=200\ngauge00=a,1,2\n", "given twice in this section (first at line 2)", 3},
    {"SectionTwice", "[Window00]\ngauge00=a,1,2\n[window00]\n", "given twice (first at line 1)", 3},
    {"SizeZero", "[Window00]\nsize_mm=0\n", "size_mm 0 is out of range", 2},
    {"RatioNotANumber", "[Window00]\nwindow_size_ratio=nan\n", "bad number 'nan' for window_size_ratio", 2},
    {"PositionOutOfRange", "[Window00]\nposition=9\n", "position 9 is out of range", 2},
    {"NulByte", std::string("[Window00]\ngauge00=a\0b, 1, 2\n", 27), "NUL byte", 2},
    {"ControlBytesEscaped", "[Window00]\ngauge00=a, \x1b[2J, 2\n", "bad number '\\x1b[2J'", 2},
};

INSTANTIATE_TEST_SUITE_P(Files, PanelConfigBad, testing::ValuesIn(bad_files),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelConfig, AFileWithoutWindowsSaysSo) {
    EXPECT_THROW(
        {
            try {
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
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "panel-config" /
                                   (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string small_background(int width, int height) {
    Canvas canvas(width, height, Rgba{10, 20, 30, 255});
    return encode_background(canvas);
}

TEST(PanelCfgCommand, TheExampleDrawsTheBuiltInLayoutPixelForPixel) {
    std::filesystem::path from_file = picture_file("example");
    std::filesystem::path builtin = picture_file("builtin");
    std::vector<std::string> steps = {"--set", "124=1", "--set", "136=16000", "--update", "2", "--settle"};
    std::vector<std::string> with_cfg = {"--cfg", SOURCE_DIR "/packaging/panel-example.cfg", "--gauges", MODULE_DIR};
    with_cfg.insert(with_cfg.end(), steps.begin(), steps.end());
    std::vector<std::string> without = {"--gauges", MODULE_DIR};
    without.insert(without.end(), steps.begin(), steps.end());
    CommandResult a = run_picture_command("panel", with_cfg, from_file);
    CommandResult b = run_picture_command("panel", without, builtin);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(a.err, "");
    Picture first = read_png(from_file), second = read_png(builtin);
    ASSERT_EQ(first.width, 930);
    ASSERT_EQ(first.height, 716);
    EXPECT_TRUE(first.pixels == second.pixels);
}

TEST(PanelCfgCommand, TheExampleBitmapIsTheBuiltInBackground) {
    std::string shipped = read_regular_file(SOURCE_DIR "/packaging/panel-example.bmp", 1 << 24, "bitmap");
    Canvas decoded = decode_background(shipped, "panel-example.bmp");
    PanelLayout builtin = builtin_panel_layout();
    ASSERT_EQ(decoded.width(), builtin.background.width());
    ASSERT_EQ(decoded.height(), builtin.background.height());
    bool same = true;
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) same = same && decoded.at(x, y) == builtin.background.at(x, y);
    EXPECT_TRUE(same) << "packaging/panel-example.bmp no longer matches the built-in layout's background";
}

TEST(PanelCfgCommand, BackgroundsOfBothDepthsReadAlike) {
    Canvas canvas(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            canvas.at(x, y) = {static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(70 * y), 9, 255};
    std::string eight = encode_background(canvas);
    // The same picture as a 24-bit file, rows top-down (negative height).
    std::string file = eight.substr(0, 54);
    std::size_t stride = 16;  // 5 * 3 bytes padded to 4
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(10, 54);
    put32(22, static_cast<std::uint32_t>(-3));
    file[28] = 24;
    put32(46, 0);
    for (int y = 0; y < 3; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < 5; ++x) {
            row[3 * x] = static_cast<char>(canvas.at(x, y).b);
            row[3 * x + 1] = static_cast<char>(canvas.at(x, y).g);
            row[3 * x + 2] = static_cast<char>(canvas.at(x, y).r);
        }
        file += row;
    }
    Canvas from_eight = decode_background(eight, "8"), from_24 = decode_background(file, "24");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(from_eight.at(x, y), canvas.at(x, y));
            EXPECT_EQ(from_24.at(x, y), canvas.at(x, y));
        }
    EXPECT_THROW(decode_background(file.substr(0, file.size() - 1), "24"), HostError);
}

struct BadPanel {
    const char* name;
    std::string cfg;           // {DIR} stands for the test's folder
    std::string expected;      // in the one line on stderr
    std::vector<std::string> options = {};
};

class PanelCfgCommandBad : public testing::TestWithParam<BadPanel> {};

TEST_P(PanelCfgCommandBad, OneLineExitTwoNoPicture) {
    std::filesystem::path folder = scratch_folder();
    write_file(folder / "bg.bmp", small_background(200, 100));
    write_file(folder / "not-a-bitmap.bmp", "hello");
    std::filesystem::create_directories(folder / "a-folder.bmp");
    ASSERT_EQ(::mkfifo((folder / "fifo.bmp").c_str(), 0600), 0);
    std::filesystem::create_symlink(std::string(SOURCE_DIR) + "/gauges/monoread/bitmaps/4096.bmp", folder / "link-out.bmp");
    std::filesystem::create_symlink(std::string(SOURCE_DIR) + "/gauges", folder / "folder-out");
    std::string cfg = GetParam().cfg;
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
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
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
    {"GaugeOutsideTheWindow", "[Window00]\nfile=bg.bmp\ngauge00=monoread, 0, 0\ngauge01=goaround-button, 190, 10\n",
     "panel.cfg:4: gauge goaround-button (x 190 to 216, y 10 to 36) lies outside the window of 200 x 100 pixels"},
    {"GaugeOutsideAfterScaling",
     "[Window00]\nfile=bg.bmp\nsize_mm=100\ngauge00=monoread, 50, 0, 60\n",  // 120 x 47 pixels at 60
     "panel.cfg:4: gauge monoread (x 100 to 220, y 0 to 47)"},
    {"NoSuchWindow", "[Window03]\ngauge00=monoread, 0, 0\n", "no [Window01] section", {"--window", "1"}},
    {"Malformed", "[Window00]\ngauge00 monoread 0 0\n", "panel.cfg:2: malformed line"},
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
    CommandResult result =
        run_picture_command("panel", {"--cfg", (folder / "panel.cfg").string(), "--gauges", MODULE_DIR, "--update",
                                      "3", "--set", "64=30720", "--update", "1"},
                            output);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("panel.cfg:3: gauge nosuch!thing is drawn as an outline: no module nosuch.so in"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("panel.cfg:5: gauge egt-dial!not its name is drawn as an outline: module egt-dial "
                              "has no gauge 'not its name' (its gauge is 'VXR EGT')"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    Picture picture = read_png(output);
    ASSERT_EQ(picture.width, 400);
    // The outline's corners and the background inside it.
    EXPECT_TRUE(picture.at(10, 10).same_color(255, 196, 0));
    EXPECT_TRUE(picture.at(159, 69).same_color(255, 196, 0));
    EXPECT_TRUE(picture.at(150, 60).same_color(10, 20, 30));
    // The label is drawn in the outline's colour inside it.
    int label_pixels = 0;
    for (int y = 11; y < 30; ++y)
        for (int x = 11; x < 150; ++x) label_pixels += picture.at(x, y).r > 120;
    EXPECT_GT(label_pixels, 20);
    // The loaded gauge works: its readout shows 1.50 in white.
    int white = 0;
    for (int y = 10; y < 69; ++y)
        for (int x = 200; x < 352; ++x) white += picture.at(x, y).same_color(255, 255, 255);
    EXPECT_GT(white, 20);
}

}  // namespace
