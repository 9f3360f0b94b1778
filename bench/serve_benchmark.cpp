// Holds `gaugehost serve` to 1,000 API requests in a row from one client on
// loopback and reports: requests that failed, the server's memory (resident
// set) before and after, and how long a click takes to come back with the
// new state, beside one 18 Hz frame (55.6 ms). Not a test: it prints figures.
//
//   serve_benchmark [GAUGEHOST] [REQUESTS]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = argc > 1 ? argv[1] : std::string(BENCHMARK_GAUGEHOST);
    int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    int out[2];
    if (::pipe(out) != 0) return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(host.c_str(), host.c_str(), "serve", "--port", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string url;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') url += c;
    if (url.empty()) {
        std::fprintf(stderr, "serve_benchmark: %s serve printed no URL\n", host.c_str());
        return 1;
    }
    int port = std::stoi(url.substr(url.rfind(':') + 1));
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    using Clock = std::chrono::steady_clock;
    auto post = [&](const char* path, const std::string& body) {
        return client.Post(path, body, "application/json");
    };
    // Warm up: the first frames fill the caches.
    for (int i = 0; i < 10; ++i) post("/api/update", R"({"passes": 1})");
    long before = resident_kib(server);

    int errors = 0;
    std::vector<double> click_ms;
    auto started = Clock::now();
    for (int i = 0; i < requests; ++i) {
        auto t0 = Clock::now();
        httplib::Result reply = i % 5 == 0   ? post("/api/set", "{\"vars\": {\"136\": " + std::to_string(i * 16 % 20000) + "}}")
                                : i % 5 == 1 ? post("/api/click", R"({"x": 349, "y": 565})")  // the go-around switch
                                : i % 5 == 2 ? post("/api/update", R"({"passes": 1})")
                                : i % 5 == 3 ? client.Get("/api/state")
                                             : client.Get("/api/panel.png");
        if (i % 5 == 1) click_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!reply || reply->status != 200) ++errors;
    }
    double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    long after = resident_kib(server);

    std::sort(click_ms.begin(), click_ms.end());
    auto at = [&](double share) { return click_ms[static_cast<std::size_t>(share * (click_ms.size() - 1))]; };
    const double frame_ms = 1000.0 / 18;
    std::printf("requests: %d in a row (set, click, update, state, panel.png in turn) in %.0f ms, %.2f ms each\n",
                requests, total_ms, total_ms / requests);
    std::printf("errors: %d\n", errors);
    std::printf("server memory (resident): %ld KiB before, %ld KiB after (%+ld KiB)\n", before, after, after - before);
    std::printf("click to new state: median %.2f ms, 99th percentile %.2f ms, max %.2f ms; "
                "one 18 Hz frame is %.1f ms (median = %.3f frames)\n",
                at(0.5), at(0.99), click_ms.back(), frame_ms, at(0.5) / frame_ms);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return errors == 0 ? 0 : 1;
}
