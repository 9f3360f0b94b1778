// gaugehost animate: the file it writes (decoded with libwebp's own
// animation decoder), and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/rect.h"
#include "core/scenario.h"
#include "support/animated_webp.h"
#include "support/picture.h"
#include "support/table.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of its statement, so the text is on disk before the
// path is handed to a child process. A second call with the same name overwrites the first file.
fs::path write_scenario(const std::string& name, const std::string& text) {
    fs::path file = picture_file(name).replace_extension(".scenario");
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

CommandResult animate(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAUGEHOST, "animate"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv);
}

struct Decoded {
    // loop_count starts at -1 because 0 is a real value: the animation repeats for ever.
    int width = 0, height = 0, loop_count = -1;
    std::vector<int> timestamps;  // when each stored frame ends, ms
    std::vector<Pixel> last;      // the last frame
};

// An unreadable file is recorded as a failure, but the function still returns; callers therefore
// assert that timestamps is not empty before they use back().
Decoded decode(const fs::path& file) {
    DecodedAnimation animation = decode_animation(file);
    if (!animation.readable) ADD_FAILURE() << file << " is no animated WebP";
    Decoded decoded{animation.width, animation.height, animation.loop_count, animation.timestamps, {}};
    if (!animation.frames.empty()) {
        auto* first = reinterpret_cast<const Pixel*>(animation.frames.back().data());
        // The byte count divided by the size of a Pixel gives the pixel count, 302 x 302 = 91204
        // for the dial. The pixels are copied because the frame buffers belong to the local
        // animation and end with this function.
        decoded.last.assign(first, first + animation.frames.back().size() / sizeof(Pixel));
    }
    return decoded;
}

// The pixels of `frame` unlike `still`'s, within `box` (x, y, width,
// height) or, with `outside`, everywhere but there.
std::size_t differing_pixels(const std::vector<Pixel>& frame, const Picture& still, const Rect& box = {0, 0, 1 << 20, 1 << 20},
                             bool outside = false) {
    // A wrong size fails the test but does not end the count. Pixels missing from a short frame
    // are skipped below, so a result of 0 means equal pictures only together with this check.
    EXPECT_EQ(frame.size(), still.pixels.size());
    std::size_t count = 0;
    for (int y = 0; y < still.height; ++y)
        for (int x = 0; x < still.width; ++x) {
            // Rows are stored one after the other: in a picture 500 wide, (370, 10) is at 10 * 500
            // + 370 = 5370.
            std::size_t at = static_cast<std::size_t>(y * still.width + x);
            // Comparing with `outside` flips the test of the box: with false the pixels inside
            // count, with true those beyond it. The size check comes first, so frame[at] is never
            // read past its end.
            if (at < frame.size() && box.contains(x, y) != outside && !(frame[at] == still.pixels[at])) ++count;
        }
    return count;
}

TEST(Animate, LastFrameIsTheGaugeAfterOnePassPerFrame) {
    // One second at 18 frames per second: 19 frames, 19 update passes; the
    // dial's needle is still on its way at 6 degrees a pass.
    fs::path scenario = write_scenario("egt", "0 set 179 11430\n1 end\n");
    fs::path output = picture_file("egt-animation").replace_extension(".webp");
    CommandResult result = animate({"--scenario", scenario.string(), module_path("egt-dial"), "-o", output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Decoded animation = decode(output);
    EXPECT_EQ(animation.width, 302);
    EXPECT_EQ(animation.height, 302);
    EXPECT_EQ(animation.loop_count, 0);  // for ever
    ASSERT_FALSE(animation.timestamps.empty());
    // A timestamp is the end of its frame, so the last one is the whole length: 19 * 1000 / 18 =
    // 1055.6, rounded to 1056. Rounding each frame to 56 ms and adding up would give 1064.
    EXPECT_EQ(animation.timestamps.back(), 1056);  // 19 frames of 1/18 s

    // The frame at time 0 has a pass too, hence 18 + 1 updates. The needle is still moving, so one
    // pass more or less would show in the pixels.
    Picture still = render("egt-dial", {"--set", "179=11430", "--update", "19"});
    ASSERT_EQ(still.pixels.size(), animation.last.size());
    EXPECT_EQ(differing_pixels(animation.last, still), 0u) << "pixels of the last frame unlike render's";
}

TEST(Animate, FramesAllAlikeStillMakeAnAnimationOfTheScenariosLength) {
    // Nothing moves after the first pass; libwebp alone would write one
    // still picture, without length or looping.
    fs::path scenario = write_scenario("still", "0 set 64 30720\n1 end\n");
    fs::path output = picture_file("still-animation").replace_extension(".webp");
    CommandResult result = animate({"--scenario", scenario.string(), module_path("monoread"), "-o", output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Decoded animation = decode(output);
    EXPECT_EQ(animation.loop_count, 0);
    // The number of stored frames is left open, since equal frames may be merged into one that
    // lasts longer; only the end of the last one is fixed.
    ASSERT_FALSE(animation.timestamps.empty());
    EXPECT_EQ(animation.timestamps.back(), 1056);  // 19 frames of 1/18 s
    Picture still = render("monoread", {"--set", "64=30720", "--update", "19"});
    EXPECT_EQ(differing_pixels(animation.last, still), 0u);
}

// A refusal: exit code 2, `message` within the one line on stderr, and no
// `output` written.
void expect_refused(const CommandResult& result, const std::string& message, const fs::path& output) {
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    // The one line must also be ended: a message without a newline counts 0, a second line makes
    // 2.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // This holds only if no file was at `output` before the run, so each case needs a path of its
    // own.
    EXPECT_FALSE(fs::exists(output));
}

// The row's name also names the scenario and output files, so names must differ within the suite.
// The message follows the scenario's path directly and so starts with the colon before the line
// number.
struct Refusal : table::NamedRow {
    std::string scenario;
    std::string message;  // what stderr must hold
};

class AnimateRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(AnimateRefuses, OneLineExitTwoAndNoFile) {
    const Refusal& c = GetParam();
    fs::path scenario = write_scenario(c.name, c.scenario);
    fs::path output = picture_file(c.name).replace_extension(".webp");
    // With neither a module nor --cfg given, the built-in panel is played, which is why a click
    // can be refused against 930 x 716 pixels.
    CommandResult result = animate({"--scenario", scenario.string(), "-o", output.string()});
    expect_refused(result, scenario.string() + c.message, output);
}

// Line numbers count from 1. The click at x = 930 is the nearest one outside: columns run from 0
// to 929.
INSTANTIATE_TEST_SUITE_P(
    Animate, AnimateRefuses,
    testing::Values(Refusal{"TimeGoingBackwards", "2 update 1\n1 update 1\n", ":2: time 1 goes backwards"},
                    Refusal{"UnknownStep", "0 press 10,10\n", ":1: unknown step 'press'"},
                    Refusal{"BadNumber", "0 set 64 1,5\n", ":1: set: '1,5' is not a decimal number"},
                    Refusal{"ClickOutsideThePanel", "0 set 64 1\n3 click 930,10\n",
                            ":2: click 930,10 is outside the panel (930 x 716 pixels)"}),
    table::RowName());

// The scenario file itself: read only when it is a regular file, and no
// larger than a scenario may be (a FIFO is not waited on).
struct UnreadableScenario : table::NamedRow {
    // Puts the thing to be refused at the given path, which is empty when it is called; the
    // missing case leaves it so.
    std::function<void(const fs::path&)> make;
    std::string message;  // what stderr must hold after the path
};

class AnimateRefusesTheFile : public testing::TestWithParam<UnreadableScenario> {};

TEST_P(AnimateRefusesTheFile, OneLineExitTwoAndNoFile) {
    const UnreadableScenario& c = GetParam();
    fs::path scenario = picture_file(c.name).replace_extension(".scenario");
    // Something left by an earlier run would make mkfifo fail or give the missing case a file.
    // remove_all is used because the leftover may be a folder.
    fs::remove_all(scenario);
    c.make(scenario);
    fs::path output = picture_file(c.name).replace_extension(".webp");
    CommandResult result = animate({"--scenario", scenario.string(), "monoread", "-o", output.string()});
    // These refusals concern the file as a whole, so the path is followed by a colon and the
    // reason, without a line number.
    expect_refused(result, "scenario " + scenario.string() + ": " + c.message, output);
}

INSTANTIATE_TEST_SUITE_P(
    Animate, AnimateRefusesTheFile,
    testing::Values(
        UnreadableScenario{"Missing", [](const fs::path&) {}, "no such file"},
        UnreadableScenario{"Folder", [](const fs::path& path) { fs::create_directories(path); },
                           "is a directory, not a file"},
        UnreadableScenario{"Fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                           "is not a regular file"},
        UnreadableScenario{"OneByteTooLarge",
                           [](const fs::path& path) {
                               // One byte over the limit is the smallest size that must be
                               // refused, so a limit set even slightly too high fails here.
                               std::ofstream(path, std::ios::binary) << std::string(MAX_SCENARIO_BYTES + 1, '#');
                           },
                           "is " + std::to_string(MAX_SCENARIO_BYTES + 1) + " bytes, more than the " +
                               std::to_string(MAX_SCENARIO_BYTES) + " read"}),
    table::RowName());

TEST(Animate, UnwritableOutputLeavesNoFile) {
    fs::path scenario = write_scenario("short", "0 set 64 1\n");
    // Without its extension the path names a folder, which is never created; the output below it
    // therefore cannot be opened.
    fs::path folder = picture_file("no-such-folder").replace_extension("");
    fs::path output = folder / "take-off.webp";
    CommandResult result = animate({"--scenario", scenario.string(), "monoread", "-o", output.string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(output.string()), std::string::npos) << result.err;
    // Checking the folder covers the file in it and also shows that animate did not create the
    // missing parent.
    EXPECT_FALSE(fs::exists(folder));
}

const fs::path PANEL_EXAMPLE = fs::path(SOURCE_DIR) / "packaging" / "panel-example.cfg";

// A window of its own: no background bitmap (grey, as large as its gauges
// need: 498 x 255 pixels), gauges scaled, the go-around switch enlarged to
// 52 x 52 at (370, 10).
fs::path small_panel_cfg() {
    // The height comes from the upper display: 290 x 370 scaled to a width of 200 is 370 * 200 /
    // 290 = 255 high, more than the quadrant's 160 + 82 = 242. The quadrant is unscaled and
    // reaches 210 + 288 = 498 across, so size_mm=500 sets the width. Tests depend on these
    // numbers, so a changed layout means changing them too.
    fs::path file = picture_file("small").replace_extension(".cfg");
    std::ofstream(file, std::ios::binary) << "[Window00]\n"
                                             "size_mm=500\n"
                                             "gauge00=upper-eicas, 0, 0, 200\n"
                                             "gauge01=egt-dial!VXR EGT, 210, 0, 151\n"
                                             "gauge02=goaround-button, 370, 10, 52\n"
                                             "gauge03=trim-quadrant, 210, 160\n";
    return file;
}

TEST(AnimateCfg, PlaysTheWindowAsPanelDrawsIt) {
    fs::path scenario = write_scenario("example", "0 set 64 30720\n0 set 179 11430\n1 end\n");
    fs::path output = picture_file("example").replace_extension(".webp");
    CommandResult result =
        animate({"--scenario", scenario.string(), "--cfg", PANEL_EXAMPLE.string(), "-o", output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A run that succeeds must also be silent: a mere warning about the configuration would fail
    // here.
    EXPECT_EQ(result.err, "");
    Decoded animation = decode(output);
    EXPECT_EQ(animation.width, 930);  // the window's background bitmap
    EXPECT_EQ(animation.height, 716);
    ASSERT_FALSE(animation.timestamps.empty());
    EXPECT_EQ(animation.timestamps.back(), 1056);  // 19 frames of 1/18 s

    // The same values are set before the first pass, as both scenario lines at time 0 are, and the
    // 19 passes match the 19 frames.
    Picture still =
        render_panel({"--cfg", PANEL_EXAMPLE.string(), "--set", "64=30720", "--set", "179=11430", "--update", "19"});
    EXPECT_EQ(differing_pixels(animation.last, still), 0u) << "pixels of the last frame unlike panel --cfg's";
}

TEST(AnimateCfg, AClickLandsOnTheGaugeUnderItInTheWindow) {
    // (396, 36) is the enlarged go-around switch of this layout; on the
    // built-in panel it would be the upper display's.
    fs::path config = small_panel_cfg();
    fs::path scenario = write_scenario("click", "0 click 396,36\n0.5 end\n");
    fs::path output = picture_file("click").replace_extension(".webp");
    CommandResult result = animate({"--scenario", scenario.string(), "--cfg", config.string(), "-o", output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Decoded animation = decode(output);
    EXPECT_EQ(animation.width, 500);  // size_mm's width; the height its gauges need
    EXPECT_EQ(animation.height, 255);
    ASSERT_FALSE(animation.timestamps.empty());
    // Half a second is 9 steps of 1/18 s plus the frame at time 0; 10 * 1000 / 18 = 555.6, rounded
    // to 556.
    EXPECT_EQ(animation.timestamps.back(), 556);  // 10 frames

    // The click comes before the updates, as the scenario's click at time 0 comes before the first
    // pass.
    Picture clicked = render_panel({"--cfg", config.string(), "--click", "396,36", "--update", "10"});
    EXPECT_EQ(differing_pixels(animation.last, clicked), 0u) << "pixels of the last frame unlike panel --cfg's";
    // If both commands ignored the click, the comparison above would still pass. This picture
    // without a click shows that it had an effect, and where.
    Picture unclicked = render_panel({"--cfg", config.string(), "--update", "10"});
    // Must match gauge02 in small_panel_cfg(): the 26 x 26 switch drawn 52 wide. The click at
    // (396, 36) is its centre, and more than 100 of its 2704 pixels have to change.
    const Rect button{370, 10, 52, 52};
    EXPECT_GT(differing_pixels(animation.last, unclicked, button), 100u) << "the switch's lamp is not lit";
    EXPECT_EQ(differing_pixels(animation.last, unclicked, button, true), 0u) << "the click changed another gauge";
}

struct BadCombination : table::NamedRow {
    std::vector<std::string> arguments;  // besides --scenario and -o; "SMALL" is small_panel_cfg()
    std::string scenario;
    std::string message;  // what stderr must hold
};

class AnimateCfgRefuses : public testing::TestWithParam<BadCombination> {};

TEST_P(AnimateCfgRefuses, OneLineExitTwoAndNoFile) {
    const BadCombination& c = GetParam();
    fs::path scenario = write_scenario(c.name, c.scenario);
    fs::path output = picture_file(c.name).replace_extension(".webp");
    std::vector<std::string> arguments = {"--scenario", scenario.string(), "-o", output.string()};
    // The placeholder is replaced here, so the configuration is written when a case runs and not
    // when the table of cases is built.
    for (const std::string& argument : c.arguments) arguments.push_back(argument == "SMALL" ? small_panel_cfg().string() : argument);
    CommandResult result = animate(arguments);
    expect_refused(result, c.message, output);
}

// A module is tried both before and after --cfg, so the refusal cannot depend on the order of
// arguments. The click at (600, 10) would be inside the built-in panel's 930 x 716 pixels, so it
// is refused only if the configured window's own size counts.
INSTANTIATE_TEST_SUITE_P(
    Animate, AnimateCfgRefuses,
    testing::Values(BadCombination{"ModuleAndCfg", {"egt-dial", "--cfg", "SMALL"}, "0 update 1\n",
                                   "not with MODULE 'egt-dial'"},
                    BadCombination{"CfgAndModule", {"--cfg", "SMALL", "monoread"}, "0 update 1\n",
                                   "not with MODULE 'monoread'"},
                    BadCombination{"ModuleAndWindow", {"egt-dial", "--window", "0"}, "0 update 1\n",
                                   "argument '--window 0': not with MODULE"},
                    BadCombination{"WindowWithoutCfg", {"--window", "0"}, "0 update 1\n",
                                   "argument '--window 0': only with --cfg FILE"},
                    BadCombination{"NoSuchWindow", {"--cfg", "SMALL", "--window", "3"}, "0 update 1\n", "no [Window03] section"},
                    BadCombination{"ClickOutsideTheWindow", {"--cfg", "SMALL"}, "0 click 600,10\n",
                                   ":1: click 600,10 is outside the panel (500 x 255 pixels)"}),
    table::RowName());

}  // namespace
