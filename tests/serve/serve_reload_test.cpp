// The live panel built anew while it runs: its panel.cfg, background or
// modules changed on disk (the new panel in place, the variables and log
// kept; a change that does not read keeps the last good panel and says why),
// and a scenario's restart (by request and by looping) after a module
// stopped loading, which keeps the server answering, the gauge an outline
// with the reason in the state (its outline clipped to the window), until a
// later restart loads it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "image/background_bitmap.h"
#include "support/server_process.h"

namespace {

using nlohmann::json;

// A folder of this test process's own, with the go-around switch's module
// copied into gauges/ so that a test can break it.
class PanelFolder {
public:
    PanelFolder() {
        folder_ = std::filesystem::path(testing::TempDir()) / ("serve-reload." + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "gauges");
        restore_module();
    }
    ~PanelFolder() { std::filesystem::remove_all(folder_); }

    std::filesystem::path path(const std::string& name) const { return folder_ / name; }
    std::string gauges() const { return (folder_ / "gauges").string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    // A module is replaced as a build replaces it, by a new file: the one the
    // server has loaded is never written in place.
    void restore_module() const {
        std::filesystem::copy_file(std::filesystem::path(MODULE_DIR) / "goaround-button.so", folder_ / "new.so",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(folder_ / "new.so", folder_ / "gauges" / "goaround-button.so");
    }
    void break_module() const {
        write("new.so", "no longer a module");
        std::filesystem::rename(folder_ / "new.so", folder_ / "gauges" / "goaround-button.so");
    }

private:
    std::filesystem::path folder_;
};

// The switch (26 x 26) sits near the right edge of a 200 x 100 window: once
// its module no longer loads, its 64-pixel outline reaches past the edge and
// is clipped there.
constexpr const char* EDGE_PANEL = "[Window00]\nfile=bg.bmp\ngauge00=goaround-button, 170, 10\n";
constexpr const char* ONE_SECOND = "0 set 64 1\n1 end\n";

TEST(ServeRebuild, ARestartAfterAModuleBrokeKeepsTheServerAnswering) {
    PanelFolder folder;
    folder.write("bg.bmp", encode_background(Canvas(200, 100, Rgba{10, 20, 30, 255})));
    folder.write("panel.cfg", EDGE_PANEL);
    folder.write("one.scenario", ONE_SECOND);
    ServerProcess server({"--port", "0", "--cfg", folder.path("panel.cfg").string(), "--scenario",
                          folder.path("one.scenario").string()},
                         folder.gauges());
    ASSERT_FALSE(server.url().empty()) << server.err();
    ASSERT_TRUE(server.state()["gauges"][0]["installed"]);

    folder.break_module();
    json state = server.post("/api/scenario", R"({"action": "restart"})");
    EXPECT_TRUE(state["reload_error"].is_null()) << state;
    ASSERT_EQ(state["gauges"].size(), 1u);
    EXPECT_FALSE(state["gauges"][0]["installed"]);
    EXPECT_TRUE(state["gauges"][0]["failure"].is_string()) << state;
    EXPECT_EQ(state["gauges"][0]["box"], json::parse("[170, 10, 64, 64]"));
    EXPECT_EQ(state["panel"]["width"], 200);
    // Every kind of request still gets its answer from a panel.
    state = server.post("/api/click", R"({"x": 180, "y": 20})");
    EXPECT_EQ(state["scenario"]["restarts"], 1);
    EXPECT_EQ(server.client().Get("/api/panel.png")->status, 200);

    // Looping past the last frame restarts too.
    server.post("/api/scenario", R"({"loop": true})");
    for (int frame = 1; frame <= 18; ++frame) server.post("/api/scenario", R"({"action": "step"})");
    state = server.post("/api/scenario", R"({"action": "step"})");
    EXPECT_EQ(state["scenario"]["restarts"], 2) << state;
    EXPECT_EQ(state["scenario"]["frame"], 0);
    EXPECT_TRUE(state["gauges"][0]["failure"].is_string());

    // Mended, the next restart builds the whole panel again.
    folder.restore_module();
    state = server.post("/api/scenario", R"({"action": "restart"})");
    EXPECT_TRUE(state["reload_error"].is_null()) << state;
    ASSERT_EQ(state["gauges"].size(), 1u);
    EXPECT_TRUE(state["gauges"][0]["installed"]);
    EXPECT_TRUE(state["gauges"][0]["failure"].is_null());
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << "the server ended by the test, not by a fault: " << server.err();
}

// Asks for the state until `done` holds (a reload is applied within about
// a second of a change); the last state seen.
json state_once(const ServerProcess& server, const std::function<bool(const json&)>& done) {
    json state;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        state = server.state();
        if (done(state)) break;
    }
    return state;
}

constexpr const char* MOVED_PANEL = "[Window00]\nfile=bg.bmp\ngauge00=goaround-button, 40, 20\n";

TEST(ServeReload, AnEditedPanelCfgMovesTheGaugeKeepingVariablesAndLog) {
    PanelFolder folder;
    folder.write("bg.bmp", encode_background(Canvas(200, 100, Rgba{10, 20, 30, 255})));
    folder.write("panel.cfg", EDGE_PANEL);
    ServerProcess server({"--port", "0", "--cfg", folder.path("panel.cfg").string()}, folder.gauges());
    ASSERT_FALSE(server.url().empty()) << server.err();
    server.post("/api/set", R"({"vars": {"64": 5}})");
    json before = server.post("/api/click", R"({"x": 183, "y": 23})");
    ASSERT_EQ(before["log_count"], 1) << before;

    folder.write("panel.cfg", MOVED_PANEL);
    json state = state_once(server, [](const json& s) { return s["gauges"][0]["box"] == json{40, 20, 26, 26}; });
    EXPECT_EQ(state["gauges"][0]["box"], (json{40, 20, 26, 26})) << state;
    EXPECT_TRUE(state["gauges"][0]["installed"]);
    EXPECT_TRUE(state["reload_error"].is_null()) << state;
    EXPECT_EQ(state["vars"]["64"], 5.0) << "the variables are kept";
    EXPECT_EQ(state["vars"]["124"], 1.0);
    EXPECT_EQ(state["log_count"], 1);
    EXPECT_EQ(state["log"][0]["id"], 65861) << "the log is kept";
    // The gauge works where it now is.
    state = server.post("/api/click", R"({"x": 53, "y": 33})");
    EXPECT_EQ(state["vars"]["124"], 0.0);
    EXPECT_EQ(state["log_count"], 2);

    // A change that does not read keeps the panel and names its line.
    folder.write("panel.cfg", "[Window00]\nfile=none.bmp\ngauge00=goaround-button, 10, 10\n");
    state = state_once(server, [](const json& s) { return s["reload_error"].is_string(); });
    ASSERT_TRUE(state["reload_error"].is_string()) << state;
    EXPECT_NE(state["reload_error"].get<std::string>().find("panel.cfg:2:"), std::string::npos) << state;
    EXPECT_EQ(state["gauges"][0]["box"], (json{40, 20, 26, 26}));
    EXPECT_EQ(server.post("/api/click", R"({"x": 53, "y": 33})")["log_count"], 3) << "the page keeps working";

    // The next good change clears it.
    folder.write("panel.cfg", EDGE_PANEL);
    state = state_once(server, [](const json& s) { return s["reload_error"].is_null(); });
    EXPECT_TRUE(state["reload_error"].is_null()) << state;
    EXPECT_EQ(state["gauges"][0]["box"], (json{170, 10, 26, 26}));
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << server.err();
}

// The PNG's width and height, from its header.
std::pair<int, int> png_size(const std::string& png) {
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png.at(at)) << 24) | (static_cast<unsigned char>(png.at(at + 1)) << 16) |
               (static_cast<unsigned char>(png.at(at + 2)) << 8) | static_cast<unsigned char>(png.at(at + 3));
    };
    return {be32(16), be32(20)};
}

TEST(ServeReload, AWindowAddedOrResizedIsServedWithItsPicture) {
    PanelFolder folder;
    folder.write("panel.cfg", "[Window00]\nsize_mm=100,60\ngauge00=goaround-button, 0, 0\n");
    ServerProcess server({"--port", "0", "--cfg", folder.path("panel.cfg").string()}, folder.gauges());
    ASSERT_FALSE(server.url().empty()) << server.err();
    EXPECT_EQ(server.client().Get("/api/panel.png?window=1")->status, 400) << "no window 1 yet";

    folder.write("panel.cfg",
                 "[Window00]\nsize_mm=120,70\ngauge00=goaround-button, 0, 0\n"
                 "[Window01]\nsize_mm=50,40\ngauge00=goaround-button, 5, 5\n");
    json state = state_once(server, [](const json& s) { return s["panel_windows"].size() == 2; });
    ASSERT_EQ(state["panel_windows"].size(), 2u) << state;
    EXPECT_EQ(state["panel_windows"][0]["size"], (json{120, 70}));
    EXPECT_EQ(state["panel_windows"][1]["size"], (json{50, 40}));
    EXPECT_EQ(png_size(server.client().Get("/api/panel.png")->body), (std::pair{120, 70}));
    EXPECT_EQ(png_size(server.client().Get("/api/panel.png?window=1")->body), (std::pair{50, 40}));
    // A click on the new window reaches its gauge.
    state = server.post("/api/click", R"({"window": 1, "x": 18, "y": 18})");
    EXPECT_EQ(state["vars"]["124"], 1.0) << state;
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << server.err();
}

TEST(ServeReload, AModuleThatNoLongerLoadsKeepsTheLastGoodPanel) {
    PanelFolder folder;
    folder.write("panel.cfg", "[Window00]\ngauge00=goaround-button, 0, 0\n");
    ServerProcess server({"--port", "0", "--cfg", folder.path("panel.cfg").string()}, folder.gauges());
    ASSERT_FALSE(server.url().empty()) << server.err();

    folder.break_module();
    json state = state_once(server, [](const json& s) { return s["reload_error"].is_string(); });
    ASSERT_TRUE(state["reload_error"].is_string()) << state;
    EXPECT_NE(state["reload_error"].get<std::string>().find("goaround-button.so"), std::string::npos) << state;
    EXPECT_TRUE(state["gauges"][0]["installed"]) << "the module in place goes on";
    EXPECT_EQ(server.post("/api/click", R"({"x": 13, "y": 13})")["vars"]["124"], 1.0);

    // A module built again is loaded in its place.
    folder.restore_module();
    state = state_once(server, [](const json& s) { return s["reload_error"].is_null(); });
    EXPECT_TRUE(state["reload_error"].is_null()) << state;
    EXPECT_TRUE(state["gauges"][0]["installed"]);
    EXPECT_EQ(state["vars"]["124"], 1.0);
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << server.err();
}

}  // namespace
