// The live panel built anew while it runs: a scenario's restart (by request
// and by looping) after a module stopped loading keeps the server answering,
// the gauge an outline with the reason in the state (its outline clipped to
// the window), until a later restart loads it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace
