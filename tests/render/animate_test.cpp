// gaugehost animate: the file it writes (decoded with libwebp's own
// animation decoder), and what it refuses.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/picture.h"

namespace {

namespace fs = std::filesystem;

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
    int width = 0, height = 0, loop_count = -1;
    std::vector<int> timestamps;  // when each stored frame ends, ms
    std::vector<Pixel> last;      // the last frame, RGBA
};

Decoded decode(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    Decoded decoded;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        ADD_FAILURE() << file << " is no animated WebP";
        return decoded;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    decoded.width = static_cast<int>(info.canvas_width);
    decoded.height = static_cast<int>(info.canvas_height);
    decoded.loop_count = static_cast<int>(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
        decoded.timestamps.push_back(timestamp);
        auto* first = reinterpret_cast<const Pixel*>(pixels);
        decoded.last.assign(first, first + decoded.width * decoded.height);
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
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
    EXPECT_EQ(animation.timestamps.back(), 1056);  // 19 frames of 1/18 s

    Picture still = render("egt-dial", {"--set", "179=11430", "--update", "19"});
    ASSERT_EQ(still.pixels.size(), animation.last.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < still.pixels.size(); ++i) differing += !(still.pixels[i] == animation.last[i]);
    EXPECT_EQ(differing, 0u) << "pixels of the last frame unlike render's";
}

struct Refusal {
    const char* name;
    std::string scenario;
    std::string message;  // what stderr must hold
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class AnimateRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(AnimateRefuses, OneLineExitTwoAndNoFile) {
    const Refusal& c = GetParam();
    fs::path scenario = write_scenario(c.name, c.scenario);
    fs::path output = picture_file(c.name).replace_extension(".webp");
    CommandResult result = animate({"--scenario", scenario.string(), "-o", output.string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(scenario.string() + c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Animate, AnimateRefuses,
    testing::Values(Refusal{"TimeGoingBackwards", "2 update 1\n1 update 1\n", ":2: time 1 goes backwards"},
                    Refusal{"UnknownStep", "0 press 10,10\n", ":1: unknown step 'press'"},
                    Refusal{"BadNumber", "0 set 64 1,5\n", ":1: set: '1,5' is not a decimal number"},
                    Refusal{"ClickOutsideThePanel", "0 set 64 1\n3 click 930,10\n",
                            ":2: click 930,10 is outside the panel (930 x 716 pixels)"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Animate, UnwritableOutputLeavesNoFile) {
    fs::path scenario = write_scenario("short", "0 set 64 1\n");
    fs::path folder = picture_file("no-such-folder").replace_extension("");
    fs::path output = folder / "take-off.webp";
    CommandResult result = animate({"--scenario", scenario.string(), "monoread", "-o", output.string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(output.string()), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
