// `gaugehost serve --scenario FILE` through a real server: the scenario
// starts paused on its first frame, steps frame by frame as animate plays it
// (picture for picture), restarts from the panel as it starts, loops, plays
// in real time while a page watches, and refuses bad requests and bad
// scenarios.
#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/animated_webp.h"
#include "support/server_process.h"

namespace {

using nlohmann::json;

// ctest runs each test in a process of its own, all at once: a folder shared
// between them would let one process rewrite the scenario while another's
// server is reading it.
std::filesystem::path scratch_folder() {
    std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("serve-scenario." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string scenario_file(const std::string& name, const std::string& text) {
    std::filesystem::path file = scratch_folder() / name;
    std::ofstream(file) << text;
    return file.string();
}

// One second at 18 frames a second: frames 0 to 18. The readout's variable
// ramps 1000 a frame; the gear goes up at frame 9; the go-around switch is
// pressed on the last frame.
constexpr const char* SHORT_SCENARIO = R"(# the live panel's tests
0    set 333 1
0    ramp 64 from 0 to 18000 until 1
0.5  set 333 0
1    click 349,565    # the go-around switch
1    end
)";

// The state without the scenario's own fields, to compare panels.
json panel_part(json state) {
    state.erase("scenario");
    return state;
}

class ServeScenario : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerProcess({"--port", "0", "--scenario", scenario_file("short.scenario", SHORT_SCENARIO)});
        ASSERT_EQ(server_->url().rfind("http://127.0.0.1:", 0), 0u) << "first line: " << server_->url();
        initial_ = new json(get_state());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete initial_;
        server_ = nullptr;
    }
    // Each test starts from the first frame, paused, not looping.
    void SetUp() override { control(R"({"action": "restart", "loop": false})"); }

    static httplib::Client client() { return server_->client(); }
    static json get_state() { return server_->state(); }
    static json post(const std::string& path, const std::string& body, int status = 200) {
        return server_->post(path, body, status);
    }
    static json control(const std::string& body) { return post("/api/scenario", body); }
    static json step(int frames) {
        json state;
        for (int i = 0; i < frames; ++i) state = control(R"({"action": "step"})");
        return state;
    }

    static ServerProcess* server_;
    static json* initial_;
};

ServerProcess* ServeScenario::server_ = nullptr;
json* ServeScenario::initial_ = nullptr;

TEST_F(ServeScenario, StartsPausedOnItsFirstFrame) {
    const json& state = *initial_;
    const json& scenario = state["scenario"];
    EXPECT_NE(scenario["file"].get<std::string>().find("short.scenario"), std::string::npos) << scenario;
    EXPECT_EQ(scenario["time"], 0.0);
    EXPECT_EQ(scenario["end"], 1.0);
    EXPECT_EQ(scenario["frame"], 0);
    EXPECT_EQ(scenario["frames"], 19);
    EXPECT_EQ(scenario["playing"], false);
    EXPECT_EQ(scenario["loop"], false);
    EXPECT_EQ(state["running"], false) << "no free passes either: the picture stands at the first frame";
    // The first frame's steps have run.
    EXPECT_EQ(state["vars"]["333"], 1.0);
    EXPECT_EQ(state["vars"]["64"], 0.0);
    EXPECT_EQ(state["log_count"], 0);
}

TEST_F(ServeScenario, StepPlaysOneFrameAsTheScenarioSays) {
    json state = step(8);
    EXPECT_EQ(state["scenario"]["frame"], 8);
    EXPECT_DOUBLE_EQ(state["scenario"]["time"].get<double>(), 8.0 / 18);
    EXPECT_DOUBLE_EQ(state["vars"]["64"].get<double>(), 8000.0);
    EXPECT_EQ(state["vars"]["333"], 1.0) << "the gear goes up at 0.5 s, not before";

    state = step(1);
    EXPECT_EQ(state["scenario"]["time"], 0.5);
    EXPECT_EQ(state["vars"]["64"], 9000.0);
    EXPECT_EQ(state["vars"]["333"], 0.0);
    // The frame's update pass has run after its steps: the single readout
    // shows 9000 (as 9000 / 20480 with two decimals).
    bool shown = false;
    for (const json& gauge : state["gauges"])
        if (gauge["name"] == "monoread")
            for (const json& element : gauge["elements"]) shown |= element["text"] == "0.44";
    EXPECT_TRUE(shown) << "the single readout shows 9000 as 0.44";

    state = step(9);
    EXPECT_EQ(state["scenario"]["frame"], 18);
    EXPECT_EQ(state["scenario"]["time"], 1.0);
    EXPECT_EQ(state["vars"]["64"], 18000.0);
    ASSERT_EQ(state["log_count"], 1) << "the click on the last frame";
    EXPECT_EQ(state["log"][0]["id"], 65861);
    EXPECT_EQ(state["log"][0]["by"], "click");
    EXPECT_EQ(state["vars"]["124"], 1.0);

    // Past the end without Loop: the last frame stays, its click not repeated.
    state = step(1);
    EXPECT_EQ(state["scenario"]["frame"], 18);
    EXPECT_EQ(state["log_count"], 1);
    EXPECT_EQ(state["vars"]["124"], 1.0);
}

TEST_F(ServeScenario, RestartIsThePanelAsItStartedThenTheFirstFrame) {
    post("/api/set", R"({"vars": {"341": 30}})");
    step(18);
    json state = control(R"({"action": "restart"})");
    EXPECT_EQ(state["scenario"]["frame"], 0);
    EXPECT_GT(state["scenario"]["restarts"], (*initial_)["scenario"]["restarts"]);
    EXPECT_EQ(panel_part(state), panel_part(*initial_))
        << "variables, gauges, log and windows as when the server started";
}

TEST_F(ServeScenario, WithLoopTheFrameAfterTheLastStartsOver) {
    json state = control(R"({"loop": true})");
    EXPECT_EQ(state["scenario"]["loop"], true);
    EXPECT_EQ(state["scenario"]["frame"], 0) << "loop alone does not move the scenario";
    state = step(18);
    EXPECT_EQ(state["vars"]["124"], 1.0);
    std::int64_t restarts = state["scenario"]["restarts"];
    state = step(1);
    EXPECT_EQ(state["scenario"]["frame"], 0);
    EXPECT_EQ(state["scenario"]["restarts"], restarts + 1);
    EXPECT_EQ(panel_part(state), panel_part(*initial_)) << "a fresh start, the lamp off again";
}

TEST_F(ServeScenario, SetAndClickActOnTheCurrentState) {
    step(3);
    json state = post("/api/set", R"({"vars": {"341": 30, "64": 500}})");
    EXPECT_EQ(state["vars"]["341"], 30.0);
    EXPECT_EQ(state["scenario"]["frame"], 3) << "a set does not move the scenario";
    state = post("/api/click", R"({"x": 349, "y": 565})");
    EXPECT_EQ(state["vars"]["124"], 1.0);
    state = step(1);
    EXPECT_EQ(state["vars"]["341"], 30.0) << "the scenario does not write 341";
    EXPECT_DOUBLE_EQ(state["vars"]["64"].get<double>(), 4000.0) << "the ramp writes 64 on every frame";
    EXPECT_EQ(state["vars"]["124"], 1.0);
}

TEST_F(ServeScenario, PlayRunsFramesInRealTimeWhileAPageWatches) {
    std::atomic<bool> done{false};
    // A page watches throughout: on a loaded machine the stream may time out
    // between pictures, so the watcher opens it again until the test ends.
    std::thread watcher([&] {
        httplib::Client stream("127.0.0.1", server_->port());
        stream.set_read_timeout(5, 0);
        while (!done.load())
            if (!stream.Get("/api/events", [&](const char*, std::size_t) { return !done.load(); }))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    // Generous, so that only a scenario that does not play fails: on a quiet
    // machine each wait ends within about a second.
    auto wait_for = [&](auto condition, const char* what) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        json state = get_state();
        while (!condition(state) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            state = get_state();
        }
        EXPECT_TRUE(condition(state)) << what << ": " << state["scenario"];
        return state;
    };

    json state = control(R"({"action": "play"})");
    EXPECT_EQ(state["scenario"]["playing"], true);
    // Without Loop it stops on its last frame, its steps all played.
    state = wait_for([](const json& s) { return s["scenario"]["playing"] == false; }, "stops at the end");
    EXPECT_EQ(state["scenario"]["frame"], 18);
    EXPECT_EQ(state["vars"]["124"], 1.0);
    EXPECT_EQ(state["vars"]["64"], 18000.0);

    // Play at the end starts over; with Loop on it keeps starting over.
    std::int64_t restarts = state["scenario"]["restarts"];
    state = control(R"({"action": "play"})");
    EXPECT_EQ(state["scenario"]["playing"], true);
    EXPECT_EQ(state["scenario"]["restarts"], restarts + 1);
    EXPECT_LT(state["scenario"]["frame"], 18);
    restarts = control(R"({"loop": true})")["scenario"]["restarts"];
    wait_for([&](const json& s) { return s["scenario"]["restarts"] > restarts; }, "loops");

    state = control(R"({"action": "pause"})");
    EXPECT_EQ(state["scenario"]["playing"], false);
    int paused_at = state["scenario"]["frame"];
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(get_state()["scenario"]["frame"], paused_at) << "paused, its time stands still";
    done = true;
    watcher.join();
}

using Pixels = std::vector<std::uint8_t>;  // RGBA rows

Pixels png_pixels(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

TEST_F(ServeScenario, EveryFrameIsTheFrameAnimateDraws) {
    std::string scenario = scenario_file("short.scenario", SHORT_SCENARIO);
    std::string animation = (scratch_folder() / "short.webp").string();
    std::string command = std::string(GAUGEHOST) + " animate --scenario '" + scenario + "' -o '" + animation + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Pixels> frames = decode_animation(animation).frames;
    ASSERT_EQ(frames.size(), 19u);

    control(R"({"loop": true})");
    for (int frame = 0; frame <= 19; ++frame) {  // and frame 0 once more, after a loop
        if (frame > 0) step(1);
        auto reply = client().Get("/api/panel.png");
        ASSERT_TRUE(reply);
        Pixels shown = png_pixels(reply->body);
        ASSERT_EQ(shown.size(), frames[0].size()) << "frame " << frame;
        EXPECT_TRUE(shown == frames[frame % 19]) << "the page's picture at frame " << frame << " is not animate's";
    }
}

struct BadControl {
    const char* name;
    std::string body;
    const char* error;
};

void PrintTo(const BadControl& row, std::ostream* out) { *out << row.name; }

class ServeScenarioBad : public ServeScenario, public testing::WithParamInterface<BadControl> {};

TEST_P(ServeScenarioBad, RefusedWithOneLineStateUnchanged) {
    step(2);
    std::string before = client().Get("/api/state")->body;
    json answer = post("/api/scenario", GetParam().body, 400);
    ASSERT_TRUE(answer.is_object());
    EXPECT_NE(answer["error"].get<std::string>().find(GetParam().error), std::string::npos) << answer;
    EXPECT_EQ(client().Get("/api/state")->body, before) << "the state changed";
}

const BadControl bad_controls[] = {
    {"UnknownAction", R"({"action": "rewind"})",
     R"("action" must be "play", "pause", "step" or "restart", not "rewind")"},
    {"ActionNotAString", R"({"action": 1})", "not number"},
    {"LoopNotABoolean", R"({"loop": "yes"})", R"("loop" must be true or false)"},
    {"BadLoopWithGoodAction", R"({"action": "step", "loop": 1})", R"("loop" must be true or false)"},
    {"NeitherKey", "{}", R"(give "action")"},
    {"UnknownKey", R"({"action": "play", "speed": 2})", R"(unknown key "speed")"},
    {"MalformedJson", R"({"action": "pl)", "malformed JSON"},
    {"EscapedBytes", "{\"action\": \"\\u0007\"}", R"(not "\x07")"},
};

INSTANTIATE_TEST_SUITE_P(Requests, ServeScenarioBad, testing::ValuesIn(bad_controls),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadScenario {
    const char* name;
    const char* text;
    const char* error;  // after the file's name
};

void PrintTo(const BadScenario& row, std::ostream* out) { *out << row.name; }

class ServeBadScenario : public testing::TestWithParam<BadScenario> {};

TEST_P(ServeBadScenario, IsTheReadersLineExitTwoAndNoServer) {
    std::string file = scenario_file(std::string(GetParam().name) + ".scenario", GetParam().text);
    ServerProcess bad({"--port", "0", "--scenario", file});
    EXPECT_EQ(bad.url(), "") << "the server started";
    EXPECT_EQ(bad.stop(), 2);
    EXPECT_EQ(bad.err(), "gaugehost serve: " + file + GetParam().error + "\n");
}

const BadScenario bad_scenarios[] = {
    {"TimeGoingBackwards", "1 set 64 5\n0.5 set 64 6\n", ":2: time 0.5 goes backwards: the step before is at 1"},
    {"UnknownStep", "0 jump 64\n",
     ":1: unknown step 'jump' (the steps are set, set-bits, click, update, ramp or end)"},
    {"ClickOutsideThePanel", "0 set 64 5\n2 click 931,10\n", ":2: click 931,10 is outside the panel (930 x 716 pixels)"},
};

INSTANTIATE_TEST_SUITE_P(Files, ServeBadScenario, testing::ValuesIn(bad_scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
