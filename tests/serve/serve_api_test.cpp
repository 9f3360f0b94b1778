// The live panel's JSON API through a real `gaugehost serve` on a free
// loopback port: the state, each POST answering with the new state, the
// picture, the event stream, and bad requests refused with one line of JSON
// while the server keeps running with its state unchanged.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "support/server_process.h"
#include "support/table.h"

namespace {

using nlohmann::json;

// Starts one server for a whole suite, so the tests in it share its variables, its log and its
// running flag, and each sets the values it depends on. The derived fixtures below are suites of
// their own and get a fresh server through the same static pointer, which works because suites run
// one after another.
class ServeApi : public testing::Test {
protected:
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide.
    static void SetUpTestSuite() {
        server_ = new ServerProcess({"--port", "0"});
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        ASSERT_EQ(server_->url().rfind("http://127.0.0.1:", 0), 0u) << "first line: " << server_->url();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static httplib::Client client() { return server_->client(); }
    static json get_state() { return server_->state(); }
    // The status the test expects goes along with the request: 200 unless given, so a test that
    // wants a refusal passes 400.
    static json post(const std::string& path, const std::string& body, int status = 200) {
        return server_->post(path, body, status);
    }

    static ServerProcess* server_;
};

ServerProcess* ServeApi::server_ = nullptr;

// Finds an entry of the state's variable list by id, or gives null when it is not listed. The
// pointer leads into the state passed in, so that state has to be kept in a named variable for as
// long as the pointer is used.
const json* variable(const json& state, int id) {
    for (const json& each : state["variables"])
        if (each["id"] == id) return &each;
    return nullptr;
}

TEST_F(ServeApi, StateDescribesThePanelItsGaugesAndTheirVariables) {
    json state = get_state();
    EXPECT_EQ(state["panel"]["width"], 930);
    EXPECT_EQ(state["panel"]["height"], 716);
    ASSERT_EQ(state["gauges"].size(), 8u);
    const json& upper = state["gauges"][0];
    EXPECT_EQ(upper["module"], "upper-eicas");
    EXPECT_EQ(upper["name"], "upper-eicas");
    EXPECT_EQ(upper["box"], json::parse("[15, 12, 290, 370]"));
    // Elements as probe prints them, with their boxes in gauge pixels.
    ASSERT_GT(upper["elements"].size(), 20u);
    // The first element covers the whole gauge: its size equals the last two numbers of the
    // gauge's box, 290 by 370, and it starts at 0, 0 rather than at the gauge's place on the
    // panel, 15, 12.
    EXPECT_EQ(upper["elements"][0]["box"], json::parse("[0, 0, 290, 370]"));
    EXPECT_TRUE(upper["elements"][0].contains("sources"));
    EXPECT_EQ(state["gauges"][5]["name"], "747Toga");
    const json* n1 = variable(state, 136);
    ASSERT_NE(n1, nullptr);
    EXPECT_EQ((*n1)["name"], "N1 engine 1");
    EXPECT_LT((*n1)["low"], (*n1)["high"]);
    // Each of these ids must appear in the list; a missing one is named by the failure message.
    for (int read : {64, 124, 128, 179, 289, 329, 341}) EXPECT_NE(variable(state, read), nullptr) << read;
}

// The steps build on one another in a single server: write variables, click, run passes, then
// pause and resume.
TEST_F(ServeApi, EachPostAnswersWithTheNewState) {
    // JSON has no literal for a value that is not a number, so it travels as the string "nan" in
    // both directions.
    json after_set = post("/api/set", R"({"vars": {"136": 16000, "179": "nan", "307": 3}})");
    EXPECT_EQ(after_set["vars"]["136"], 16000.0);
    EXPECT_EQ(after_set["vars"]["179"], "nan");
    EXPECT_EQ(after_set["vars"]["307"], 3);
    // The same value is reported twice, in "vars" under the id as a string key and in the
    // "variables" list under its numeric id.
    EXPECT_EQ((*variable(after_set, 136))["value"], 16000.0);

    // The go-around switch at (336, 552): its rectangle fires 65861.
    json after_click = post("/api/click", R"({"x": 349, "y": 565})");
    // Asserted rather than expected, because back() on an empty log would be invalid.
    ASSERT_FALSE(after_click["log"].empty());
    const json& last = after_click["log"].back();
    EXPECT_EQ(last["kind"], "event");
    EXPECT_EQ(last["id"], 65861);
    EXPECT_EQ(last["by"], "click");
    // The log entry holds the gauge's index in the "gauges" list, which is used here to look up
    // its name.
    EXPECT_EQ(after_click["gauges"][last["gauge"].get<int>()]["name"], "747Toga");
    // Being a toggle, it reaches 1 only from 0. That holds because no other test of this suite
    // clicks the switch.
    EXPECT_EQ(after_click["vars"]["124"], 1.0) << "the binding toggles the lamp's variable";

    // The upper display's N1 readout of engine 1 follows after a pass.
    post("/api/set", R"({"vars": {"136": 16384, "179": 0}})");
    // Writing a variable does not by itself redraw a readout's text; the passes are asked for here
    // so that the check does not depend on the clock.
    json after_update = post("/api/update", R"({"passes": 2})");
    bool found_100 = false;
    // Searches all elements of the upper display rather than a fixed index, and checks for a
    // string first because "text" need not hold one.
    for (const json& element : after_update["gauges"][0]["elements"])
        found_100 |= element["text"].is_string() && element["text"] == "100";
    EXPECT_TRUE(found_100);

    json paused = post("/api/run", R"({"running": false})");
    EXPECT_EQ(paused["running"], false);
    // Sets the clock running again, which the event stream test on this same server counts on.
    EXPECT_EQ(post("/api/run", R"({"running": true})")["running"], true);
    EXPECT_TRUE(after_update["scenario"].is_null()) << "no scenario loaded";
}

TEST_F(ServeApi, PictureIsAPngOfThePanel) {
    auto reply = client().Get("/api/panel.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "image/png");
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, so the width is at byte 16 and the height at byte 20, ending at byte 23.
    ASSERT_GT(reply->body.size(), 24u);
    EXPECT_EQ(reply->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Reads four bytes, highest first. They pass through unsigned char so that a byte of 0x80 or
    // more is not sign-extended: 930 is stored as 00 00 03 A2, and 3 x 256 + 162 gives it back.
    auto be32 = [&](std::size_t at) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(reply->body[at + i])); };
        return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    };
    EXPECT_EQ(be32(16), 930u);
    EXPECT_EQ(be32(20), 716u);
    auto page = client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<img id=\"panel\""), std::string::npos);
    EXPECT_EQ(page->body.find("http"), std::string::npos) << "the page loads nothing from elsewhere";
}

// A second thread holds the stream open while this one keeps changing a variable, until three
// messages have come or ten seconds have passed.
TEST_F(ServeApi, TheEventStreamPushesChanges) {
    // The counter and the flag are atomic because both threads use them. The received text is a
    // plain string, written by the listener alone and read here only after join().
    std::atomic<int> messages{0};
    std::atomic<bool> done{false};
    std::string received;
    std::thread listener([&] {
        httplib::Client stream("127.0.0.1", server_->port());
        // Bounds the wait for data, so the listener ends and join() returns even if the stream
        // falls silent.
        stream.set_read_timeout(5, 0);
        stream.Get("/api/events", [&](const char* data, std::size_t length) {
            received.append(data, length);
            std::size_t count = 0;
            // Counts over everything received so far, not just the new piece, because a message
            // may be split between two calls. Stepping one past each match keeps the search from
            // finding it again.
            for (std::size_t at = 0; (at = received.find("\ndata: ", at)) != std::string::npos; ++at) ++count;
            messages = static_cast<int>(count);
            // Returning false makes the client drop the connection, which is how an endless stream
            // is ended from this side.
            return !done && messages < 3;
        });
    });
    // While the page watches, the clock runs passes; a change is pushed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The value grows with every round, 1000, 2000 and so on, so each write really is a change.
    for (int value = 1; messages < 3 && std::chrono::steady_clock::now() < deadline; ++value) {
        post("/api/set", "{\"vars\": {\"64\": " + std::to_string(value * 1000) + "}}");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Set before join(), so that the listener stops at its next piece of data when the deadline
    // came first.
    done = true;
    listener.join();
    EXPECT_GE(messages, 3) << received.substr(0, 300);
    EXPECT_NE(received.find("id: "), std::string::npos);
    EXPECT_NE(received.find("\"panel\""), std::string::npos);
}

// One request to be refused: the status it must get, and a piece of text that the "error" member
// of the answer must contain. The body is a std::string because some rows build theirs, such as
// 5000 opening brackets.
struct BadRequest {
    const char* name;
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* error;
};

// The server comes from ServeApi, which is already a test fixture, so only the parameter interface
// is added; TestWithParam would bring in a second Test base.
class ServeApiBad : public ServeApi, public testing::WithParamInterface<BadRequest> {};

// Compares the state as raw text before and after the request, so any difference at all counts,
// including a new log entry or a write applied halfway.
TEST_P(ServeApiBad, RefusedWithOneLineStateUnchanged) {
    post("/api/run", R"({"running": false})");  // no passes while comparing
    std::string before = client().Get("/api/state")->body;
    const BadRequest& bad = GetParam();
    httplib::Request request;
    // Method and path come from the row, so the request goes through send() rather than a call
    // tied to one method, such as Get or Post.
    request.method = bad.method;
    request.path = bad.path;
    request.body = bad.body;
    request.set_header("Content-Type", "application/json");
    auto reply = client().send(request);
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->status, bad.status) << reply->body;
    ASSERT_FALSE(reply->body.empty());
    // The first line feed must also be the last byte: the line is terminated and there is no
    // second one.
    EXPECT_EQ(reply->body.find('\n'), reply->body.size() - 1) << "one line: " << reply->body;
    // With exceptions turned off, text that is not JSON yields a discarded value, which then fails
    // the is_object() check instead of throwing.
    json answer = json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << reply->body;
    EXPECT_NE(answer["error"].get<std::string>().find(bad.error), std::string::npos) << reply->body;
    EXPECT_EQ(client().Get("/api/state")->body, before) << "the state changed";
    post("/api/run", R"({"running": true})");
}

// Many rows lie just beyond an edge: x = 930 on a panel 930 wide, 1001 passes, and id 4294967296,
// which is 2^32 and so one more than 32 bits hold. OneBadWriteChangesNothing pairs a good write
// with a bad one, so the good one must not be applied either. BodyTooLarge is valid JSON followed
// by 70000 spaces, which leaves its size as the only ground for refusal.
const BadRequest bad_requests[] = {
    {"MalformedJson", "POST", "/api/set", R"({"vars": {"136": 1)", 400, "malformed JSON"},
    {"NumberBeyondDouble", "POST", "/api/set", R"({"vars": {"136": 1E6000}})", 400, "beyond the range of a double"},
    {"NegativeNumberBeyondDouble", "POST", "/api/update", R"({"passes": -1e400})", 400, "beyond the range of a double"},
    {"NotAnObject", "POST", "/api/set", "[1, 2]", 400, "must be a JSON object"},
    {"VarsNotAnObject", "POST", "/api/set", R"({"vars": 5})", 400, "\"vars\" must be an object"},
    {"IdNotANumber", "POST", "/api/set", R"({"vars": {"abc": 1}})", 400, "variable id \"abc\""},
    {"IdZero", "POST", "/api/set", R"({"vars": {"0": 1}})", 400, "variable id \"0\""},
    {"IdTooLarge", "POST", "/api/set", R"({"vars": {"4294967296": 1}})", 400, "variable id"},
    {"IdNegative", "POST", "/api/set", R"({"vars": {"-5": 1}})", 400, "variable id"},
    {"ValueNotANumber", "POST", "/api/set", R"({"vars": {"136": "fast"}})", 400, "is not a number"},
    {"ValueNull", "POST", "/api/set", R"({"vars": {"136": null}})", 400, "must be a number"},
    {"OneBadWriteChangesNothing", "POST", "/api/set", R"({"vars": {"136": 5, "137": [1]}})", 400, "variable 137"},
    {"SelectorNotWhole", "POST", "/api/set", R"({"vars": {"307": 1.5}})", 400, "32-bit whole number"},
    {"UnknownKey", "POST", "/api/set", R"({"vars": {}, "extra": 1})", 400, "unknown key \"extra\""},
    {"ClickOutside", "POST", "/api/click", R"({"x": 930, "y": 10})", 400, "x must be a whole number 0 to 929"},
    {"ClickFraction", "POST", "/api/click", R"({"x": 1.5, "y": 10})", 400, "x must be a whole number"},
    {"ClickMissingY", "POST", "/api/click", R"({"x": 1})", 400, "missing key \"y\""},
    {"TooManyPasses", "POST", "/api/update", R"({"passes": 1001})", 400, "0 to 1000"},
    {"NegativePasses", "POST", "/api/update", R"({"passes": -1})", 400, "0 to 1000"},
    {"ScenarioWithoutOne", "POST", "/api/scenario", R"({"action": "play"})", 400,
     "no scenario is loaded (start the server with --scenario FILE)"},
    {"DeepNesting", "POST", "/api/set", std::string(5000, '['), 400, "nested deeper"},
    {"BodyTooLarge", "POST", "/api/set", "{\"vars\": {}}" + std::string(70000, ' '), 413, "65536"},
    {"UnknownPath", "GET", "/api/nothing", "", 404, "no such path: /api/nothing"},
    {"PathOutsideApi", "GET", "/etc/passwd", "", 404, "no such path"},
    {"WrongMethodOnPost", "GET", "/api/set", "", 405, "GET is not allowed on /api/set"},
    {"WrongMethodOnScenario", "GET", "/api/scenario", "", 405, "GET is not allowed on /api/scenario (POST is)"},
    {"WrongMethodOnGet", "POST", "/api/state", "{}", 405, "POST is not allowed on /api/state"},
    {"UnknownMethod", "DELETE", "/api/panel.png", "", 405, "DELETE is not allowed"},
    {"ClickOnNoSuchWindow", "POST", "/api/click", R"({"window": 3, "x": 1, "y": 1})", 400, "the panel has no window 3"},
    {"WindowNotANumber", "POST", "/api/window", R"({"window": "0", "open": true})", 400,
     "window must be a whole number 0 to 999"},
    {"WindowOpenNotABoolean", "POST", "/api/window", R"({"window": 0, "open": 1})", 400, "\"open\" must be true or false"},
    {"WindowMissingOpen", "POST", "/api/window", R"({"window": 0})", 400, "missing key \"open\""},
    {"PictureOfNoSuchWindow", "GET", "/api/panel.png?window=5", "", 400, "the panel has no window 5"},
    {"PictureOfABadWindowNumber", "GET", "/api/panel.png?v=3&window=-1", "", 400, "window=-1 is not a window number"},
};

// These rows carry their name in a field of their own, so a lambda supplies it. Test names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, ServeApiBad, testing::ValuesIn(bad_requests),
                         [](const auto& info) { return std::string(info.param.name); });

// A body of up to 64 KiB (65536 bytes) is taken, whatever its content type;
// one byte more is refused with 413 and a line that names 65536. A body of a
// type other than JSON may be refused for its type, never for a size within
// the limit.
struct BodySize : table::NamedRow {
    const char* content_type;
    // Size of the whole body, padding included; it has to be at least the 21 bytes of the JSON
    // text, or the text would be cut.
    std::size_t bytes;
    bool within_limit;
};

class ServeBodyLimit : public ServeApi, public testing::WithParamInterface<BodySize> {};

// Within the limit 413 is ruled out for every type, and JSON must also be applied. Beyond it JSON
// must get 413, while another type may be refused on either ground, so any 4xx status passes.
TEST_P(ServeBodyLimit, TakesUpTo65536Bytes) {
    const BodySize& row = GetParam();
    std::string body = R"({"vars": {"64": 1.5}})";
    // Pads with trailing spaces, which JSON allows, so a body of any size still sets variable 64
    // to 1.5.
    body.resize(row.bytes, ' ');
    auto reply = client().Post("/api/set", body, row.content_type);
    ASSERT_TRUE(reply) << "no answer";
    json answer = json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << reply->status << " " << reply->body.substr(0, 200);
    // Compared through string_view, because == on two char pointers would compare addresses.
    bool json_body = std::string_view(row.content_type) == "application/json";
    if (row.within_limit) {
        EXPECT_NE(reply->status, 413) << reply->body;
        if (json_body) {
            EXPECT_EQ(reply->status, 200) << reply->body;
            EXPECT_EQ(answer["vars"]["64"], 1.5) << reply->body.substr(0, 200);
        }
    } else {
        if (json_body) EXPECT_EQ(reply->status, 413);
        EXPECT_TRUE(reply->status >= 400 && reply->status < 500) << reply->status << " " << reply->body;
        // The limit has to be named only when size was the reason given.
        if (reply->status == 413)
            EXPECT_NE(answer["error"].get<std::string>().find("65536"), std::string::npos) << reply->body;
    }
}

// The sizes 65536 and 65537 meet the limit from both sides for each content type.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeBodyLimit,
    testing::Values(BodySize{"JsonOf65536Bytes", "application/json", 65536, true},
                    BodySize{"JsonOf65537Bytes", "application/json", 65537, false},
                    BodySize{"FormOf8193Bytes", "application/x-www-form-urlencoded", 8193, true},
                    BodySize{"FormOf65536Bytes", "application/x-www-form-urlencoded", 65536, true},
                    BodySize{"FormOf65537Bytes", "application/x-www-form-urlencoded", 65537, false}),
    table::RowName());

// The first server stays alive to the end of the test and so keeps the port taken while the second
// one tries it. The second prints no URL, exits with 2 and writes a single line of error.
TEST(ServeCommand, APortInUseIsOneLineAndExitTwo) {
    ServerProcess first({"--port", "0"});
    ASSERT_GT(first.port(), 0);
    ServerProcess second({"--port", std::to_string(first.port())});
    EXPECT_EQ(second.url(), "");
    // stop() gives the exit status. It comes before err() is read, so the process has ended and
    // its messages are complete.
    EXPECT_EQ(second.stop(), 2);
    EXPECT_NE(second.err().find("cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": the port is in use"),
              std::string::npos)
        << second.err();
    EXPECT_EQ(std::count(second.err().begin(), second.err().end(), '\n'), 1) << second.err();
}

TEST(ServeCommand, AnAddressBeyondLoopbackOnlyWhenAskedAndWithAWarning) {
    // Every address: the URL printed is the one a browser on this machine opens.
    ServerProcess open({"--port", "0", "--host", "0.0.0.0"});
    EXPECT_EQ(open.url().rfind("http://127.0.0.1:", 0), 0u) << open.url();
    open.stop();
    EXPECT_NE(open.err().find("anyone who can reach that address can see and drive the panel"), std::string::npos)
        << open.err();
    ServerProcess local({"--port", "0"});
    EXPECT_EQ(local.url().rfind("http://127.0.0.1:", 0), 0u) << local.url();
    local.stop();
    EXPECT_EQ(local.err().find("anyone"), std::string::npos) << local.err();
}

// The file is checked before anything is served: no URL is printed, the exit status is 2, and the
// message names the path.
TEST(ServeCommand, ABadPanelCfgIsRefusedAtStart) {
    ServerProcess bad({"--port", "0", "--cfg", "/nonexistent/panel.cfg"});
    EXPECT_EQ(bad.url(), "");
    EXPECT_EQ(bad.stop(), 2);
    EXPECT_NE(bad.err().find("gaugehost serve: panel.cfg /nonexistent/panel.cfg: no such file"), std::string::npos)
        << bad.err();
}

// Every window of a panel.cfg on one set of variables: the main window with
// the upper display, and the closed window of ident 300 with the readout,
// which the display's knob opens and closes.
class ServeWindows : public testing::Test {
protected:
    // Writes a panel.cfg with two windows and starts the suite's single server on it. The tests
    // share that server, so one that opens window 1 closes it again before it ends.
    static void SetUpTestSuite() {
        std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "serve-windows";
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the server is started to read it.
        std::ofstream(folder / "panel.cfg")
            << "[Window Titles]\nWindow00=Engines\nWindow01=Readout\n"
               "[Window00]\nsize_mm=320,400\ngauge00=upper-eicas, 15, 15\n"
               "[Window01]\nsize_mm=180,80\nbackground_color=20,20,60\nvisible=0\nident=300\n"
               "gauge00=monoread, 14, 10,,, digits:3\n";
        server_ = new ServerProcess({"--port", "0", "--cfg", (folder / "panel.cfg").string()});
        ASSERT_FALSE(server_->url().empty()) << "the server did not start";
        // Pauses the clock, so passes run only when a test asks for them. The pictures and the
        // recorded times depend on that.
        server_->post("/api/run", R"({"running": false})");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static ServerProcess* server_;
};

ServerProcess* ServeWindows::server_ = nullptr;

// The width and height a PNG's header gives.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
    // Builds the number from four bytes, highest first: 00 00 01 40 becomes 1 x 256 + 64 = 320.
    // at() throws on a picture too short to hold the header instead of reading past its end.
    auto be32 = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png.at(at + i));
        return value;
    };
    return {be32(16), be32(20)};
}

// Expects window 1 still closed, as visible=0 in the panel.cfg leaves it. A window without an
// ident reports null, and so does a gauge without a parameter.
TEST_F(ServeWindows, StateListsEveryWindowAndEachGaugesWindow) {
    json state = server_->state();
    EXPECT_EQ(state["panel_windows"], json::parse(R"([
        {"window": 0, "ident": null, "title": "Engines", "open": true, "size": [320, 400]},
        {"window": 1, "ident": 300, "title": "Readout", "open": false, "size": [180, 80]}])"));
    ASSERT_EQ(state["gauges"].size(), 2u);
    EXPECT_EQ(state["gauges"][0]["window"], 0);
    EXPECT_EQ(state["gauges"][1]["window"], 1);
    EXPECT_EQ(state["gauges"][1]["parameter"], "digits:3");
    EXPECT_TRUE(state["gauges"][0]["parameter"].is_null());
    EXPECT_EQ(state["panel"]["width"], 320) << "the lowest-numbered window, as before";
}

// The same click on the knob opens the window and then closes it. Window 1 refuses clicks while
// closed and takes them while open, within its own size.
TEST_F(ServeWindows, TheKnobOpensAndClosesWindow300AndClicksFindTheirWindow) {
    // A closed window takes no clicks.
    server_->post("/api/click", R"({"window": 1, "x": 20, "y": 20})", 400);
    json opened = server_->post("/api/click", R"({"x": 268, "y": 61})");  // the knob, in window 0
    EXPECT_EQ(opened["panel_windows"][1]["open"], true);
    // "panel_windows" lists windows by number, while "windows" goes by the ident a gauge uses,
    // here 300. The count of 1 holds because no earlier test on this server clicks the knob.
    EXPECT_EQ(opened["windows"], json::parse(R"([{"id": 300, "open": true, "toggles": 1}])"));
    EXPECT_EQ(opened["log"].back()["kind"], "window");
    server_->post("/api/click", R"({"window": 1, "x": 20, "y": 20})");
    // Valid x positions are 0 to 179, so 180 is the first one outside.
    server_->post("/api/click", R"({"window": 1, "x": 180, "y": 20})", 400);  // beyond its 180 pixels
    // Names window 0 outright, where the opening click left it out; both reach the same knob.
    json closed = server_->post("/api/click", R"({"window": 0, "x": 268, "y": 61})");
    EXPECT_EQ(closed["panel_windows"][1]["open"], false);
    // The window menu opens it too.
    json menu = server_->post("/api/window", R"({"window": 1, "open": true})");
    EXPECT_EQ(menu["panel_windows"][1]["open"], true);
    // Leaves the window closed for the tests that follow.
    EXPECT_EQ(server_->post("/api/window", R"({"window": 1, "open": false})")["panel_windows"][1]["open"], false);
}

// Window 1 is closed at this point and its picture is served all the same. Without a window
// parameter the picture is that of window 0.
TEST_F(ServeWindows, EachWindowHasItsPictureOnTheSharedVariables) {
    auto client = server_->client();
    auto first = client.Get("/api/panel.png");
    auto readout = client.Get("/api/panel.png?window=1&v=7");
    ASSERT_TRUE(first && readout);
    ASSERT_EQ(readout->status, 200) << readout->body;
    EXPECT_EQ(png_size(first->body), std::make_pair(320u, 400u));
    EXPECT_EQ(png_size(readout->body), std::make_pair(180u, 80u));
    // The clock is paused, so the new value is followed by an explicit pass before the second
    // picture is taken.
    server_->post("/api/set", R"({"vars": {"64": 30720}})");
    server_->post("/api/update", R"({"passes": 1})");
    auto after = client.Get("/api/panel.png?window=1");
    ASSERT_TRUE(after);
    EXPECT_NE(after->body, readout->body) << "window 1's readout shows variable 64";
}

// Time in the recording counts passes since its start, not since the server's, so the pass run by
// an earlier test does not show in it.
TEST_F(ServeWindows, ARecordingPlaysTheFirstWindowsClicksAndNamesTheOthers) {
    // A scenario clicks the first window alone (animate shows no other):
    // the knob's click is a step; a click on window 1 is a comment line
    // that says where it went, so that the recording does not hide it.
    server_->post("/api/record", R"({"action": "start"})");
    server_->post("/api/update", R"({"passes": 2})");
    // This click also opens window 1, without which the click on that window further down would be
    // refused.
    server_->post("/api/click", R"({"x": 268, "y": 61})");
    // One more pass moves the time from 2 / 18 to 3 / 18 s, so the two clicks carry different
    // times in the text.
    server_->post("/api/update", R"({"passes": 1})");
    server_->post("/api/click", R"({"window": 1, "x": 20, "y": 20})");
    std::string text = server_->post("/api/record", R"({"action": "stop"})")["scenario"];
    // After two passes (2 / 18 s) and after three.
    EXPECT_NE(text.find("\n0.1111111111111111 click 268,61\n"), std::string::npos) << text;
    // The leading line feed and # show that the click stands on a line of its own as a comment,
    // not as a step.
    EXPECT_NE(text.find("\n# 0.16666666666666666 click 20,20 on window 1 (not played: a scenario clicks window 0 "
                        "alone)\n"),
              std::string::npos)
        << text;
    // The knob's click left window 1 open; this returns it to the closed state it had at the
    // start.
    server_->post("/api/window", R"({"window": 1, "open": false})");
}

}  // namespace
