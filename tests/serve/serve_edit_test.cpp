// Placing gauges and saving them (serve --edit): a gauge placed by the API
// moves on the panel; Save rewrites exactly its line in its own window's
// section (comment and CR LF kept), atomically, the old file kept as .bak.
// Without --edit both are refused with 403 and nothing is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace {

using nlohmann::json;

// Two windows, each with the go-around switch; CR LF line ends, comments,
// aligned columns and a parameter string.
constexpr const char* PANEL =
    "// two windows\r\n"
    "[Window00]\r\n"
    "size_mm=200,100\r\n"
    "gauge00=goaround-button,   10,  10          ; the first\r\n"
    "\r\n"
    "[Window01]\r\n"
    "size_mm=120,80\r\n"
    "gauge00=goaround-button,    5,   5, 26, 26, mode=1, spare\r\n"
    "gauge01=goaround-button,   60,   5          // kept as it is\r\n";

class EditFolder {
public:
    EditFolder() {
        folder_ = std::filesystem::path(testing::TempDir()) / ("serve-edit." + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::ofstream(cfg(), std::ios::binary) << PANEL;
    }
    ~EditFolder() { std::filesystem::remove_all(folder_); }
    std::filesystem::path cfg() const { return folder_ / "panel.cfg"; }
    std::filesystem::path bak() const { return folder_ / "panel.cfg.bak"; }
    std::string read(const std::filesystem::path& file) const {
        std::ostringstream bytes;
        bytes << std::ifstream(file, std::ios::binary).rdbuf();
        return bytes.str();
    }
    // Every file in the folder: nothing but the panel.cfg and its .bak.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::filesystem::path folder_;
};

TEST(ServeEdit, WithoutEditPlacingAndSavingAreForbiddenAndNothingIsWritten) {
    EditFolder folder;
    ServerProcess server({"--port", "0", "--cfg", folder.cfg().string()});
    ASSERT_FALSE(server.url().empty()) << server.err();
    EXPECT_TRUE(server.state()["edit"].is_null());
    json refused = server.post("/api/layout", R"({"gauge": 0, "box": [40, 20, 26, 26]})", 403);
    EXPECT_NE(refused["error"].get<std::string>().find("--edit"), std::string::npos) << refused;
    server.post("/api/save", "{}", 403);
    EXPECT_EQ(server.state()["gauges"][0]["box"], (json{10, 10, 26, 26}));
    EXPECT_EQ(folder.read(folder.cfg()), PANEL);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"panel.cfg"}));
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << server.err();
}

TEST(ServeEdit, APlacedGaugeMovesAndSaveRewritesExactlyItsLine) {
    EditFolder folder;
    ServerProcess server({"--port", "0", "--cfg", folder.cfg().string(), "--edit"});
    ASSERT_FALSE(server.url().empty()) << server.err();
    json state = server.state();
    EXPECT_EQ(state["edit"]["file"], folder.cfg().string());
    EXPECT_EQ(state["edit"]["changed"], json::array());
    // The state's gauge 2 is window 1's gauge01, on line 9.
    ASSERT_EQ(state["gauges"].size(), 3u);
    EXPECT_EQ(state["gauges"][2]["window"], 1);
    EXPECT_EQ(state["gauges"][2]["line"], 9);
    EXPECT_EQ(state["gauges"][2]["units"], (json{60, 5, 26, 26}));

    server.post("/api/set", R"({"vars": {"64": 7}})");
    state = server.post("/api/layout", R"({"gauge": 2, "box": [70, 40, 26, 26]})");
    EXPECT_EQ(state["gauges"][2]["box"], (json{70, 40, 26, 26})) << state;
    EXPECT_EQ(state["edit"]["changed"], (json{2}));
    EXPECT_EQ(state["vars"]["64"], 7.0) << "the variables are kept";
    // It works where it now is.
    state = server.post("/api/click", R"({"window": 1, "x": 83, "y": 53})");
    EXPECT_EQ(state["vars"]["124"], 1.0) << state;
    EXPECT_EQ(folder.read(folder.cfg()), PANEL) << "nothing is written before Save";

    // Resized too: the line gains its width and height.
    server.post("/api/layout", R"({"gauge": 0, "box": [10, 10, 52, 40]})");
    state = server.post("/api/save", "{}");
    EXPECT_EQ(state["edit"]["changed"], json::array()) << state;
    EXPECT_EQ(folder.read(folder.cfg()),
              "// two windows\r\n"
              "[Window00]\r\n"
              "size_mm=200,100\r\n"
              "gauge00=goaround-button,   10,  10, 52, 40          ; the first\r\n"
              "\r\n"
              "[Window01]\r\n"
              "size_mm=120,80\r\n"
              "gauge00=goaround-button,    5,   5, 26, 26, mode=1, spare\r\n"
              "gauge01=goaround-button,   70,  40          // kept as it is\r\n");
    EXPECT_EQ(folder.read(folder.bak()), PANEL);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"panel.cfg", "panel.cfg.bak"})) << "no temporary file left";

    EXPECT_EQ(server.state()["gauges"][2]["box"], (json{70, 40, 26, 26}));
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << server.err();
}

TEST(ServeEdit, BadPlacesAreRefusedAndTheBuiltInLayoutHasNoFileToSave) {
    ServerProcess server({"--port", "0", "--edit"});
    ASSERT_FALSE(server.url().empty()) << server.err();
    server.post("/api/layout", R"({"gauge": 99, "box": [0, 0, 10, 10]})", 400);
    server.post("/api/layout", R"({"gauge": 0, "box": [0, 0, 0, 10]})", 400);
    server.post("/api/layout", R"({"gauge": 0, "box": [0, 0, 10]})", 400);
    server.post("/api/layout", R"({"gauge": 0, "box": [0.5, 0, 10, 10]})", 400);
    EXPECT_EQ(server.state()["edit"]["changed"], json::array());
    server.post("/api/layout", R"({"gauge": 0, "box": [20, 20, 290, 370]})");
    json refused = server.post("/api/save", "{}", 409);
    EXPECT_NE(refused["error"].get<std::string>().find("built-in layout"), std::string::npos) << refused;
    EXPECT_EQ(server.stop(), 128 + SIGTERM) << server.err();
}

}  // namespace
