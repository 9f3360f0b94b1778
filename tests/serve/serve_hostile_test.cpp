// The live panel's server against clients that do not play fair, through a
// real `gaugehost serve` and raw sockets: requests that do not come from its
// own page, floods that must not cost memory, clients that must not hold
// it, pipelined and half-closed requests that must all be answered, and
// --host classified by the address it resolves to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/table.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A client on a plain socket, writing exactly the bytes it is given.
class RawClient {
public:
    explicit RawClient(int port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(socket_); }
    RawClient(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Sends what the server takes of `bytes`; false once it stops taking
    // them (it has answered and closed).
    bool send(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            ssize_t sent = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            at += static_cast<std::size_t>(sent);
        }
        return true;
    }
    void half_close() { ::shutdown(socket_, SHUT_WR); }
    // Sends as much of `bytes` as the server takes within a second; -1 once
    // it has something to say (unless `unread`: answers are left unread) or
    // has gone, so that a flooding client still reads the answer.
    int send_some(const std::string& bytes, bool unread = false) {
        pollfd polled{socket_, static_cast<short>(unread ? POLLOUT : POLLIN | POLLOUT), 0};
        if (::poll(&polled, 1, 1000) < 0) return -1;
        if (polled.revents & (POLLIN | POLLHUP | POLLERR)) return -1;
        if (!(polled.revents & POLLOUT)) return 0;
        ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent < 0 ? (errno == EAGAIN ? 0 : -1) : static_cast<int>(sent);
    }
    // Everything the server sends until it closes or `timeout` passes.
    std::string receive_all(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        std::string received;
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd polled{socket_, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (::poll(&polled, 1, static_cast<int>(std::max<long>(1, left))) <= 0) break;
            char buffer[65536];
            ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }
    // Reads until `count` whole answers (by Content-Length) have come.
    std::vector<std::pair<int, std::string>> answers(std::size_t count) {
        std::vector<std::pair<int, std::string>> found;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (found.size() < count && Clock::now() < deadline) {
            std::size_t head_end = buffer_.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::string head = buffer_.substr(0, head_end);
                std::size_t length_at = head.find("Content-Length: ");
                std::size_t length = length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 16));
                if (buffer_.size() >= head_end + 4 + length) {
                    found.emplace_back(std::stoi(head.substr(9, 3)), buffer_.substr(head_end + 4, length));
                    buffer_.erase(0, head_end + 4 + length);
                    continue;
                }
            }
            pollfd polled{socket_, POLLIN, 0};
            if (::poll(&polled, 1, 200) <= 0) continue;
            char piece[65536];
            ssize_t got = ::recv(socket_, piece, sizeof piece, 0);
            if (got <= 0) break;
            buffer_.append(piece, static_cast<std::size_t>(got));
        }
        return found;
    }

private:
    int socket_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// The server's peak resident memory so far, in bytes.
std::size_t peak_memory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

constexpr std::size_t MEGABYTE = 1024 * 1024;

class ServeHostile : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The sanitizer keeps freed memory aside (256 MB of it by default),
        // which would read as the server's own; a small quarantine here, as
        // the fuzz runs have.
        ::setenv("ASAN_OPTIONS", "quarantine_size_mb=4", 1);
        server_ = new ServerProcess({"--port", "0"});
        ::unsetenv("ASAN_OPTIONS");
        ASSERT_GT(server_->port(), 0) << server_->url();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static int port() { return server_->port(); }
    static std::string host() { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
    static std::string post(const std::string& path, const std::string& body, const std::string& more = "") {
        return "POST " + path + " HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\n" + more +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static std::string state_text() { return server_->client().Get("/api/state")->body; }

    static ServerProcess* server_;
};

ServerProcess* ServeHostile::server_ = nullptr;

// ------------------------------------------------------------- trust

struct Untrusted : table::NamedRow {
    std::string request;  // {PORT} stands for the server's port
    int status;
    std::string error;
};

class ServeUntrusted : public ServeHostile, public testing::WithParamInterface<Untrusted> {};

const std::string SET_BODY = R"({"vars": {"136": 12345}})";
const std::string SET_LENGTH = "Content-Length: " + std::to_string(SET_BODY.size()) + "\r\n";

const Untrusted untrusted[] = {
    {{"ForeignHostReadsNoState"}, "GET /api/state HTTP/1.1\r\nHost: rebind.example:{PORT}\r\n\r\n", 403,
     "the Host header \"rebind.example:{PORT}\" does not name this server"},
    {{"ForeignHostGetsNoPicture"}, "GET /api/panel.png HTTP/1.1\r\nHost: rebind.example:{PORT}\r\n\r\n", 403, "Host"},
    {{"ForeignHostGetsNoStream"}, "GET /api/events HTTP/1.1\r\nHost: rebind.example:{PORT}\r\n\r\n", 403, "Host"},
    {{"OwnAddressOtherPort"}, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403, "Host"},
    {{"OwnAddressNoPort"}, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403, "Host"},
    {{"OldVersionWithoutHost"}, "GET /api/state HTTP/1.0\r\n\r\n", 403, "Host"},
    {{"ForeignHostSets"},
     "POST /api/set HTTP/1.1\r\nHost: rebind.example:{PORT}\r\nContent-Type: application/json\r\n" + SET_LENGTH + "\r\n" +
         SET_BODY,
     403, "Host"},
    {{"PlainTextPost"},
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nContent-Type: text/plain\r\n" + SET_LENGTH + "\r\n" + SET_BODY,
     415, "Content-Type: application/json"},
    {{"FormPost"},
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         SET_LENGTH + "\r\n" + SET_BODY,
     415, "must be JSON"},
    {{"PostWithoutType"}, "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n" + SET_LENGTH + "\r\n" + SET_BODY, 415,
     "must be JSON"},
    {{"OtherOrigin"},
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nOrigin: http://attacker.example\r\nContent-Type: "
     "application/json\r\n" +
         SET_LENGTH + "\r\n" + SET_BODY,
     403, "a POST from \"http://attacker.example\", another origin, is refused"},
    {{"NullOrigin"},
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nOrigin: null\r\nContent-Type: application/json\r\n" +
         SET_LENGTH + "\r\n" + SET_BODY,
     403, "another origin"},
    {{"OwnHostOtherPortOrigin"},
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nOrigin: http://127.0.0.1:1\r\nContent-Type: "
     "application/json\r\n" +
         SET_LENGTH + "\r\n" + SET_BODY,
     403, "another origin"},
    {{"GzipBody"},
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nContent-Type: application/json\r\nContent-Encoding: "
     "gzip\r\n" +
         SET_LENGTH + "\r\n" + SET_BODY,
     415, "Content-Encoding \"gzip\""},
    {{"NoLength"}, "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nContent-Type: application/json\r\n\r\n" + SET_BODY,
     411, "needs a Content-Length"},
};

std::string with_port(std::string text, int port) {
    for (std::size_t at; (at = text.find("{PORT}")) != std::string::npos;) text.replace(at, 6, std::to_string(port));
    return text;
}

TEST_P(ServeUntrusted, IsRefusedAndChangesNothing) {
    std::string before = state_text();
    RawClient client(port());
    ASSERT_TRUE(client.connected());
    client.send(with_port(GetParam().request, port()));
    auto answers = client.answers(1);
    ASSERT_EQ(answers.size(), 1u);
    auto [status, body] = answers[0];
    EXPECT_EQ(status, GetParam().status) << body;
    json error = json::parse(body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << body;
    EXPECT_NE(error["error"].get<std::string>().find(with_port(GetParam().error, port())), std::string::npos) << body;
    EXPECT_EQ(error.size(), 1u) << "more than the error was sent: " << body.substr(0, 200);
    EXPECT_EQ(state_text(), before);
}

INSTANTIATE_TEST_SUITE_P(Requests, ServeUntrusted, testing::ValuesIn(untrusted), table::RowName());

TEST_F(ServeHostile, ItsOwnNamesAndOriginAreServedWithNoSniffingOrFraming) {
    std::string p = std::to_string(port());
    for (const std::string& name : {"127.0.0.1:" + p, "localhost:" + p, "LOCALHOST:" + p, "[::1]:" + p}) {
        SCOPED_TRACE(name);
        RawClient client(port());
        client.send("GET /api/state HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n");
        std::string answer = client.receive_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 200);
        EXPECT_NE(answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
        EXPECT_NE(answer.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos);
        EXPECT_NE(answer.find("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"), std::string::npos);
    }
    RawClient client(port());
    client.send(post("/api/run", R"({"running": true})", "Origin: http://localhost:" + p + "\r\n"));
    auto answers = client.answers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 200) << answers[0].second;
}

// ------------------------------------------------------------- pipelining

TEST_F(ServeHostile, NinePipelinedSetsAnswerNineTimes) {
    std::string requests;
    for (int i = 1; i <= 9; ++i) requests += post("/api/set", R"({"vars": {"64": )" + std::to_string(i * 1000) + "}}");
    RawClient client(port());
    ASSERT_TRUE(client.send(requests));
    auto answers = client.answers(9);
    ASSERT_EQ(answers.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(answers[i].first, 200) << answers[i].second;
        // Carried out in order: each answer is the state after its own set.
        EXPECT_EQ(json::parse(answers[i].second)["vars"]["64"], (i + 1) * 1000.0);
    }
}

TEST_F(ServeHostile, APostThenAHalfCloseIsAnswered) {
    RawClient client(port());
    client.send(post("/api/set", R"({"vars": {"64": 777}})") + post("/api/set", R"({"vars": {"64": 778}})"));
    client.half_close();
    std::string answer = client.receive_all();
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n') > 0, true);
    std::size_t first = answer.find("HTTP/1.1 200 OK");
    ASSERT_NE(first, std::string::npos) << answer.substr(0, 200);
    EXPECT_NE(answer.find("HTTP/1.1 200 OK", first + 1), std::string::npos) << "the second set was not answered";
    EXPECT_NE(answer.find("\"64\": 778.0"), std::string::npos);
}

TEST_F(ServeHostile, AnUnfinishedRequestBeforeAHalfCloseIsNotCarriedOut) {
    std::string before = state_text();
    std::string whole = post("/api/set", R"({"vars": {"64": 31337}})");
    RawClient client(port());
    client.send(whole.substr(0, whole.size() - 3));
    client.half_close();
    EXPECT_EQ(client.receive_all(), "");
    EXPECT_EQ(state_text(), before);
}

// ------------------------------------------------------------- no client holds it

TEST_F(ServeHostile, StreamsAndSlowClientsDoNotHoldTheServer) {
    // The passes stopped, so that what is timed is the server's handling of
    // its clients, not the passes' share of the panel (on a loaded machine).
    server_->post("/api/run", R"({"running": false})");
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<RawClient>(port()));
        held.back()->send("GET /api/events HTTP/1.1\r\n" + host() + "\r\n");
    }
    // Slow clients: a request begun, a byte now and then.
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<RawClient>(port()));
        held.back()->send("POST /api/set HTTP/1.1\r\nHo");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (std::size_t i = 16; i < held.size(); ++i) held[i]->send("s");
    // The quickest of three answers (one alone may wait on a busy machine).
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto started = Clock::now();
        RawClient asking(port());
        asking.send("GET /api/state HTTP/1.1\r\n" + host() + "\r\n");
        auto answers = asking.answers(1);
        auto took = Clock::now() - started;
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, 200);
        std::printf("state answered in %.1f ms with 16 streams and 8 slow clients open\n",
                    std::chrono::duration<double, std::milli>(took).count());
        quickest = std::min(quickest, took);
    }
    EXPECT_LT(quickest, std::chrono::seconds(1));
    // Every stream got the state.
    for (int i = 0; i < 16; ++i) {
        std::string received = held[i]->receive_all(std::chrono::milliseconds(200));
        EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream")) << i;
        EXPECT_NE(received.find("data: {"), std::string::npos) << i;
    }
    server_->post("/api/run", R"({"running": true})");
}

// ------------------------------------------------------------- floods

// Each flood is refused (or answered) without the server's memory growing by
// more than 32 MB over what it had used before.
struct Flood : table::NamedRow {
    std::function<void(int port)> send;
};

class ServeFlood : public ServeHostile, public testing::WithParamInterface<Flood> {};

TEST_P(ServeFlood, CostsLittleMemory) {
    state_text();
    server_->client().Get("/api/panel.png");
    std::size_t before = peak_memory(server_->pid());
    ASSERT_GT(before, 0u);
    GetParam().send(port());
    std::size_t after = peak_memory(server_->pid());
    std::printf("%s: peak memory %.1f MB before, %.1f MB after\n", GetParam().name.c_str(),
                static_cast<double>(before) / MEGABYTE, static_cast<double>(after) / MEGABYTE);
    EXPECT_LT(after - before, 32 * MEGABYTE);
    // And the server still answers.
    EXPECT_EQ(server_->client().Get("/api/state")->status, 200);
}

// Sends `head`, then `piece` after piece while the server takes them, up
// to `total` bytes, reading meanwhile; returns the answer once it comes.
std::string flood(int port, const std::string& head, const std::string& piece, std::size_t total) {
    RawClient client(port);
    client.send(head);
    for (std::size_t sent = 0; sent < total;) {
        int taken = client.send_some(piece);
        if (taken < 0) break;  // the server has answered
        sent += static_cast<std::size_t>(taken);
    }
    return client.receive_all(std::chrono::milliseconds(3000));
}

std::string host_line(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

const Flood floods[] = {
    {{"ChunkedBody"},
     [](int port) {
         std::string head = "POST /api/set HTTP/1.1\r\n" + host_line(port) +
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
         std::string chunk = "8000\r\n" + std::string(0x8000, ' ') + "\r\n";
         std::string answer = flood(port, head, chunk, 256 * MEGABYTE);
         EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 200);
     }},
    {{"OneHugeChunk"},
     [](int port) {
         std::string head = "POST /api/set HTTP/1.1\r\n" + host_line(port) +
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n20000000\r\n";
         std::string answer = flood(port, head, std::string(1 << 20, ' '), 256 * MEGABYTE);
         EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 200);
     }},
    {{"DeclaredLength"},
     [](int port) {
         std::string head = "POST /api/set HTTP/1.1\r\n" + host_line(port) +
                            "Content-Type: application/json\r\nContent-Length: 500000000\r\n\r\n";
         std::string answer = flood(port, head, std::string(1 << 20, ' '), 256 * MEGABYTE);
         EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 200);
     }},
    {{"CompressedBody"},
     [](int port) {
         // 1 GiB of zeros would be a few hundred bytes of brotli; nothing is unpacked.
         std::string head = "POST /api/set HTTP/1.1\r\n" + host_line(port) +
                            "Content-Type: application/json\r\nContent-Encoding: br\r\nContent-Length: 809\r\n\r\n";
         std::string answer = flood(port, head, std::string(809, '\x1b'), 809);
         EXPECT_TRUE(answer.starts_with("HTTP/1.1 415 ")) << answer.substr(0, 200);
     }},
    {{"MillionHeaderLines"},
     [](int port) {
         std::string head = "GET /api/state HTTP/1.1\r\n" + host_line(port);
         std::string lines;
         for (int i = 0; i < 10000; ++i) lines += "X-Flood: " + std::to_string(i) + "\r\n";
         std::string answer = flood(port, head, lines, 1000000 * 16);
         EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 ")) << answer.substr(0, 200);
     }},
    {{"PipelinedWithoutReading"},
     [](int port) {
         // Requests for the picture sent for as long as the server takes
         // them, no answer read: it stops reading rather than keep answers
         // without bound.
         RawClient client(port);
         std::string requests;
         for (int i = 0; i < 100; ++i) requests += "GET /api/panel.png HTTP/1.1\r\n" + host_line(port) + "\r\n";
         auto until = Clock::now() + std::chrono::seconds(3);
         while (Clock::now() < until)
             if (client.send_some(requests, true) < 0) break;
     }},
    {{"RangeOfManyParts"},
     [](int port) {
         // As many parts as a head holds (a longer one is refused with 431).
         std::string ranges = "Range: bytes=0-0";
         for (int i = 1; i < 1400; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i + 100);
         RawClient client(port);
         client.send("GET /api/panel.png HTTP/1.1\r\n" + host_line(port) + ranges + "\r\n\r\n");
         auto answers = client.answers(1);
         ASSERT_EQ(answers.size(), 1u);
         // The whole picture, once.
         EXPECT_EQ(answers[0].first, 200);
         EXPECT_TRUE(answers[0].second.starts_with("\x89PNG"));
         EXPECT_LT(answers[0].second.size(), 4 * MEGABYTE);
     }},
    {{"VariableIds"},
     [](int port) {
         // Ids no gauge reads, 3,000 a request: the first request is taken,
         // the second would pass the cap and is refused whole.
         RawClient client(port);
         int next = 1000000;
         std::vector<int> statuses;
         for (int request = 0; request < 4; ++request) {
             std::string body = R"({"vars": {)";
             for (int i = 0; i < 3000; ++i) body += (i ? ", \"" : "\"") + std::to_string(next++) + "\": 1";
             body += "}}";
             client.send("POST /api/set HTTP/1.1\r\n" + host_line(port) +
                         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body);
             auto answers = client.answers(1);
             ASSERT_EQ(answers.size(), 1u);
             statuses.push_back(answers[0].first);
             if (answers[0].first == 400)
                 EXPECT_NE(answers[0].second.find("variables no gauge reads"), std::string::npos) << answers[0].second;
         }
         EXPECT_EQ(statuses, (std::vector<int>{200, 400, 400, 400}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Floods, ServeFlood, testing::ValuesIn(floods), table::RowName());

// ------------------------------------------------------------- --host

struct HostCase : table::NamedRow {
    std::string host;
    std::string url_start;
    bool warned;
};

class ServeHost : public testing::TestWithParam<HostCase> {};

TEST_P(ServeHost, IsClassifiedByTheAddressItResolvesTo) {
    ServerProcess server({"--port", "0", "--host", GetParam().host});
    EXPECT_TRUE(server.url().starts_with(GetParam().url_start)) << server.url();
    // The URL printed is one the server answers at.
    if (server.url().starts_with("http://127.0.0.1:")) {
        auto reply = server.client().Get("/api/state");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    server.stop();
    EXPECT_EQ(server.err().find("anyone who can reach that address") != std::string::npos, GetParam().warned)
        << server.err();
}

INSTANTIATE_TEST_SUITE_P(Hosts, ServeHost,
                         testing::Values(HostCase{{"Decimal"}, "2130706433", "http://127.0.0.1:", false},
                                         HostCase{{"Hexadecimal"}, "0x7f000001", "http://127.0.0.1:", false},
                                         HostCase{{"OtherLoopback"}, "127.1.2.3", "http://127.1.2.3:", false},
                                         HostCase{{"MappedIpv4"}, "::ffff:127.0.0.1", "http://[::ffff:127.0.0.1]:",
                                                  false},
                                         HostCase{{"Name"}, "localhost", "http://localhost:", false},
                                         HostCase{{"EveryAddress"}, "0.0.0.0", "http://127.0.0.1:", true},
                                         HostCase{{"EveryAddressInShort"}, "0", "http://127.0.0.1:", true}),
                         table::RowName());

std::string file_text(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A name is classified by the address it resolves to, not by how it reads:
// one that begins like a loopback address but resolves to every address is
// warned about, and the URL names it. The names come from an /etc/hosts of
// the test's own, in a mount namespace (a user namespace makes that
// possible without privileges).
TEST(ServeHostName, ANameIsClassifiedByTheAddressItResolvesTo) {
    const char* temporary = std::getenv("TEST_TMPDIR");
    std::string folder = std::string(temporary != nullptr ? temporary : "/tmp") + "/serve-host-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/hosts") << "0.0.0.0 127.0.0.1.example\n127.0.0.1 panel.example\n";
    struct Case {
        std::string name;
        bool warned;
    };
    for (const Case& c : {Case{"127.0.0.1.example", true}, Case{"panel.example", false}}) {
        SCOPED_TRACE(c.name);
        // The server runs until it has printed its URL (at most 30 s), then
        // is stopped.
        std::string command = "unshare --map-root-user --mount sh -c 'mount --bind " + folder +
                              "/hosts /etc/hosts || exit 9; " GAUGEHOST " serve --gauges " MODULE_DIR
                              " --port 0 --host " +
                              c.name + " >" + folder + "/out 2>" + folder +
                              "/err & server=$!; for i in $(seq 300); do [ -s " + folder +
                              "/out ] && break; sleep 0.1; done; kill $server; wait $server; exit 0'";
        int status = std::system(command.c_str());
        ASSERT_NE(WEXITSTATUS(status), 9) << "no mount namespace here: " << file_text(folder + "/err");
        EXPECT_TRUE(file_text(folder + "/out").starts_with("http://" + c.name + ":")) << file_text(folder + "/out");
        std::string err = file_text(folder + "/err");
        EXPECT_EQ(err.find("anyone who can reach that address") != std::string::npos, c.warned) << err;
    }
    std::filesystem::remove_all(folder);
}

TEST(ServeHostName, AHostThatResolvesToNothingIsOneLine) {
    ServerProcess server({"--port", "0", "--host", "no-such-host.invalid"});
    EXPECT_EQ(server.url(), "");
    EXPECT_EQ(server.stop(), 2);
    EXPECT_NE(server.err().find("cannot listen on no-such-host.invalid: "), std::string::npos) << server.err();
    EXPECT_EQ(std::count(server.err().begin(), server.err().end(), '\n'), 1) << server.err();
}

}  // namespace
