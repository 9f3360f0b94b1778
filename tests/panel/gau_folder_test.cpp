// Every command from a folder of the eight shipped .gau files, two of them
// named in capitals as a Windows folder may hold them, against the same
// command on the native modules: the same pixels in every picture and every
// frame, nothing on stderr. The .gau files run in the 32-bit runner.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/animated_webp.h"
#include "support/picture.h"
#include "support/probe.h"
#include "support/server_process.h"

namespace {

namespace fs = std::filesystem;

// Runs single gauges, a whole panel, a scenario animation and a live server once from .gau files
// and once from native modules, and holds the two results against each other. BUSY_STEPS sets the
// same variables and passes on both sides of the picture tests, so that what is left to differ is
// the module format. gau_folder() must run before a command that names its folder, because it
// empties and refills that folder. One test swaps in a module that never returns and expects a
// difference in that gauge's area and none beside it.
const fs::path PANEL_EXAMPLE = fs::path(SOURCE_DIR) / "packaging" / "panel-example.cfg";
const fs::path TAKE_OFF = fs::path(SOURCE_DIR) / "scenarios" / "take-off.scenario";

// A folder of this test's own holding only the eight .gau files.
fs::path gau_folder() {
    // An empty extension turns the picture's name into a plain name that can serve as a folder.
    fs::path folder = picture_file("gauges").replace_extension("");
    // Leftovers of an earlier run must go first: fs::copy_file fails when its target exists.
    // Removing a folder that is not there is no error.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& deliverable : DELIVERABLES) {
        // The two names differ in kind: one has its extension in capitals too, the other only its
        // stem. On a file system that heeds case, a lookup by exact letters would miss both when
        // asked for the lower-case names.
        std::string name = deliverable == "upper-eicas" ? "UPPER-EICAS.GAU"
                           : deliverable == "egt-dial"  ? "EGT-DIAL.gau"
                                                        : deliverable + ".gau";
        fs::copy_file(shipped_module(deliverable), folder / name);
    }
    return folder;
}

// A state in which every gauge shows something: levers, N1, EGT, fuel, flaps,
// the readout, a tank selector.
const std::vector<std::string> BUSY_STEPS = {
    "--set", "341=15",   "--set", "128=14000", "--set", "136=15600", "--set", "179=16192", "--set", "329=8190",
    "--set", "64=1.5",   "--set", "289=2200",  "--set", "307=3",     "--set", "124=1",     "--update", "3",
    "--settle"};

class GauFolderRender : public testing::TestWithParam<std::string> {};

// The .gau side goes through run_picture_command so that its exit code and stderr can be checked;
// render() hands back just the picture.
TEST_P(GauFolderRender, DrawsAsTheNativeModule) {
    const std::string& deliverable = GetParam();
    fs::path from_gau = picture_file(deliverable + "-gau");
    std::vector<std::string> arguments = {shipped_module(deliverable)};
    // The module path stands first and the steps follow it, the same list that render() gets
    // below.
    arguments.insert(arguments.end(), BUSY_STEPS.begin(), BUSY_STEPS.end());
    CommandResult result = run_picture_command("render", arguments, from_gau);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Picture gau = read_png(from_gau);
    Picture native = render(deliverable, BUSY_STEPS);
    // Two empty pictures would compare equal, so an empty one has to fail here.
    ASSERT_GT(gau.width, 0);
    EXPECT_EQ(gau.width, native.width);
    EXPECT_EQ(gau.height, native.height);
    // The buffers are compared inside EXPECT_TRUE so that a mismatch prints one short message and
    // not two dumps of pixels.
    EXPECT_TRUE(gau.pixels == native.pixels) << deliverable << ": pixels unlike the native module's";
}

INSTANTIATE_TEST_SUITE_P(Gauges, GauFolderRender, testing::ValuesIn(DELIVERABLES), DeliverableName());

TEST(GauFolder, PanelCfgDrawsTheNativePanel) {
    fs::path folder = gau_folder();
    // The click lies 13 pixels right of and below the go-around switch's corner at (336, 552), so
    // it lands on the switch. It comes before the busy steps, whose passes then run with its
    // effect.
    std::vector<std::string> steps = {"--cfg", PANEL_EXAMPLE.string(), "--click", "349,565"};
    steps.insert(steps.end(), BUSY_STEPS.begin(), BUSY_STEPS.end());
    fs::path from_gau = picture_file("panel-gau");
    // The folder is added to a copy, since render_panel() below takes the bare steps and must not
    // be pointed at the .gau files.
    std::vector<std::string> with_folder = steps;
    with_folder.insert(with_folder.end(), {"--gauges", folder.string()});
    CommandResult result = run_picture_command("panel", with_folder, from_gau);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "") << "every gauge loads from the folder";
    Picture gau = read_png(from_gau);
    Picture native = render_panel(steps);
    // A fixed width catches the case where both sides draw the same wrong picture.
    ASSERT_EQ(gau.width, 930);
    EXPECT_EQ(gau.height, native.height);
    EXPECT_TRUE(gau.pixels == native.pixels) << "the panel from .gau files is unlike the native one";
}

TEST(GauFolder, AModuleThatFailsInAPassIsAnOutlineAndThePanelGoesOn) {
    // The readout's file is a module whose needle callback never returns:
    // its first update pass is stopped at the deadline.
    fs::path folder = gau_folder();
    // The file takes over the readout's name, so the cfg line for monoread loads it.
    fs::path stuck = folder / "monoread.gau";
    // gau_folder() has already put a monoread.gau here, and without overwrite_existing the copy
    // would fail.
    fs::copy_file(std::string(WIN32_DIR) + "/test-modules/host-needle-loop.gau", stuck,
                  fs::copy_options::overwrite_existing);
    fs::path cfg = folder / "panel.cfg";
    std::ofstream(cfg) << "[Window00]\nsize_mm=600,400\ngauge00=monoread, 0, 0\ngauge01=EGT-DIAL, 250, 0\n";
    const std::vector<std::string> steps = {"--set", "179=16192", "--update", "2", "--settle"};
    std::vector<std::string> arguments = {"--cfg", cfg.string(), "--gauges", folder.string()};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    fs::path output = picture_file("stuck-panel");
    CommandResult result = run_picture_command("panel", arguments, output);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The whole of stderr is compared. Two passes are asked for, so a second message from the
    // second pass would fail the test.
    EXPECT_EQ(result.err, "gaugehost: " + cfg.string() + ":3: gauge monoread is drawn as an outline: " +
                              stuck.string() + ": the needle callback of element 1 of misbehaving did not return "
                              "within 1 s\n");
    // The dial beside it ran every pass and settled, as on the native panel.
    Picture panel = read_png(output);
    // The same cfg serves the native run, so EGT-DIAL must be found by its capitals in the native
    // folder too.
    std::vector<std::string> native_arguments = {"--cfg", cfg.string(), "--gauges", MODULE_DIR};
    native_arguments.insert(native_arguments.end(), steps.begin(), steps.end());
    Picture native = render_panel(native_arguments);
    // The loop below reads both pictures at the same coordinates, so their sizes must agree first.
    ASSERT_EQ(panel.width, native.width);
    ASSERT_EQ(panel.height, native.height);
    int differing = 0, readout_differing = 0;
    // The conditional picks which counter to add to. The dial is placed at x = 250, so a differing
    // pixel at x = 249 counts for the readout and one at x = 250 counts for the dial's side.
    for (int y = 0; y < panel.height; ++y)
        for (int x = 0; x < panel.width; ++x) (x < 250 ? readout_differing : differing) += !(panel.at(x, y) == native.at(x, y));
    EXPECT_EQ(differing, 0);
    EXPECT_GT(readout_differing, 0) << "an outline where the native readout is drawn";
}

TEST(GauFolder, TakeOffAnimatesAsNativeFrameByFrame) {
    fs::path folder = gau_folder();
    fs::path from_gau = picture_file("take-off-gau").replace_extension(".webp");
    fs::path native = picture_file("take-off-native").replace_extension(".webp");
    CommandResult gau_run = run_command(
        {GAUGEHOST, "animate", "--scenario", TAKE_OFF.string(), "--gauges", folder.string(), "-o", from_gau.string()});
    ASSERT_EQ(gau_run.exit_code, 0) << gau_run.err;
    EXPECT_EQ(gau_run.err, "");
    CommandResult native_run = run_command({GAUGEHOST, "animate", "--scenario", TAKE_OFF.string(), "--gauges",
                                            MODULE_DIR, "-o", native.string()});
    ASSERT_EQ(native_run.exit_code, 0) << native_run.err;
    DecodedAnimation gau_frames = decode_animation(from_gau);
    DecodedAnimation native_frames = decode_animation(native);
    ASSERT_TRUE(gau_frames.readable);
    // Equal end times are asserted before the loop, which walks both animations with one index.
    ASSERT_EQ(gau_frames.timestamps, native_frames.timestamps);
    // Without a least number of frames, two animations of a single still would pass.
    ASSERT_GT(native_frames.frames.size(), 20u) << "the take-off changes the picture all along";
    for (std::size_t frame = 0; frame < native_frames.frames.size(); ++frame)
        EXPECT_TRUE(gau_frames.frames[frame] == native_frames.frames[frame]) << "frame ending at "
                                                                             << native_frames.timestamps[frame] << " ms";
}

TEST(GauFolder, ServeRunsEveryGaugeAndAClickFiresTheGoAround) {
    fs::path folder = gau_folder();
    // Port 0 lets the system pick a free port, so both servers can run at the same time without a
    // clash.
    ServerProcess gau({"--port", "0", "--cfg", PANEL_EXAMPLE.string()}, folder.string());
    ServerProcess native({"--port", "0", "--cfg", PANEL_EXAMPLE.string()});
    ASSERT_FALSE(gau.url().empty());
    ASSERT_FALSE(native.url().empty());
    nlohmann::json state = gau.state();
    ASSERT_EQ(state["gauges"].size(), 8u);
    for (const nlohmann::json& gauge : state["gauges"]) {
        EXPECT_EQ(gauge["installed"], true) << gauge.dump();
        // Both spellings are accepted because gau_folder() gives one of the files its extension in
        // capitals.
        EXPECT_TRUE(gauge["file"].get<std::string>().ends_with(".gau") ||
                    gauge["file"].get<std::string>().ends_with(".GAU"))
            << "the state names the file that ran: " << gauge.dump();
    }
    // The go-around switch at (336, 552): its rectangle fires 65861.
    for (const ServerProcess* server : {&gau, &native}) {
        // Both servers get the same click and the same two passes, or their pictures could not be
        // compared afterwards.
        nlohmann::json after = server->post("/api/click", R"({"x": 349, "y": 565})");
        ASSERT_FALSE(after["log"].empty());
        // Just the newest log entry is checked, so earlier entries do not matter.
        EXPECT_EQ(after["log"].back()["id"], 65861);
        server->post("/api/update", R"({"passes": 2})");
    }
    auto gau_png = gau.client().Get("/api/panel.png");
    auto native_png = native.client().Get("/api/panel.png");
    // Both replies must have arrived before their bodies are read through the arrows below.
    ASSERT_TRUE(gau_png && native_png);
    // The PNG bytes are compared without decoding, which is stricter than the pixel comparisons
    // above: a different encoding of the same pixels would fail as well.
    EXPECT_TRUE(gau_png->body == native_png->body) << "the served panel from .gau files is unlike the native one";
    // The server is stopped before its stderr is read, so that output from shutting down is looked
    // at too.
    gau.stop();
    EXPECT_EQ(gau.err(), "");
}

}  // namespace
