// Holds `gaugehost serve` to API requests on loopback and reports: requests
// that failed, the server's memory (resident set) before and after, and how
// long a click takes to come back with the new state (median and 99th
// percentile), beside one 18 Hz frame (55.6 ms). Not a test: it prints
// figures.
//
//   serve_benchmark [GAUGEHOST] [REQUESTS] [--clients N]
//
// One client makes REQUESTS (1,000) in a row on one connection: set, click,
// update, state and the picture in turn. With --clients N, N clients at once
// each make that many, each on its own connection kept open as a browser
// keeps it, while a page watches the event stream so that the server's
// 18-per-second clock runs and redraws too.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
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

using Clock = std::chrono::steady_clock;

// What the clients saw: failed requests and each click's time.
struct Tally {
    std::mutex mutex;
    int errors = 0;
    std::vector<double> click_ms;
};

// `requests` requests in turn (set, click, update, state, the picture).
void client_loop(int port, int requests, int seed, Tally& tally) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    auto post = [&](const char* path, const std::string& body) { return client.Post(path, body, "application/json"); };
    int errors = 0;
    std::vector<double> click_ms;
    for (int i = 0; i < requests; ++i) {
        auto t0 = Clock::now();
        int value = (i + seed) * 16 % 20000;
        httplib::Result reply = i % 5 == 0   ? post("/api/set", "{\"vars\": {\"136\": " + std::to_string(value) + "}}")
                                : i % 5 == 1 ? post("/api/click", R"({"x": 349, "y": 565})")  // the go-around switch
                                : i % 5 == 2 ? post("/api/update", R"({"passes": 1})")
                                : i % 5 == 3 ? client.Get("/api/state")
                                             : client.Get("/api/panel.png");
        if (i % 5 == 1) click_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!reply || reply->status != 200) ++errors;
    }
    std::lock_guard lock(tally.mutex);
    tally.errors += errors;
    tally.click_ms.insert(tally.click_ms.end(), click_ms.begin(), click_ms.end());
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = BENCHMARK_GAUGEHOST;
    int requests = 1000, clients = 1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--clients" && i + 1 < argc)
            clients = std::max(1, std::atoi(argv[++i]));
        else if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos)
            requests = std::max(1, std::atoi(argument.c_str()));
        else
            host = argument;
    }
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
    {
        // Warm up: the first frames fill the caches.
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < 10; ++i) client.Post("/api/update", R"({"passes": 1})", "application/json");
    }
    long before = resident_kib(server);

    // With several clients, a page watches: the clock runs at 18 passes a
    // second, and the watcher reads every event.
    std::atomic<bool> done{false};
    std::atomic<int> events{0};
    std::thread watcher;
    if (clients > 1) {
        watcher = std::thread([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(5, 0);
            client.Get("/api/events", [&](const char* data, std::size_t size) {
                events += static_cast<int>(std::count(data, data + size, '\n') / 3);
                return !done;
            });
        });
    }

    Tally tally;
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client_loop, port, requests, i * 97, std::ref(tally));
    for (std::thread& thread : threads) thread.join();
    double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    done = true;
    long after = resident_kib(server);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    if (watcher.joinable()) watcher.join();

    std::vector<double>& click_ms = tally.click_ms;
    std::sort(click_ms.begin(), click_ms.end());
    auto at = [&](double share) { return click_ms[static_cast<std::size_t>(share * (click_ms.size() - 1))]; };
    const double frame_ms = 1000.0 / 18;
    std::printf("requests: %d clients x %d (set, click, update, state, panel.png in turn) in %.0f ms, "
                "%.2f ms each%s\n",
                clients, requests, total_ms, total_ms / requests,
                clients > 1 ? "; a page watched the events, the clock running" : "");
    std::printf("errors: %d\n", tally.errors);
    std::printf("server memory (resident): %ld KiB before, %ld KiB after (%+ld KiB)\n", before, after, after - before);
    std::printf("click to new state, %d clients: p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                "one 18 Hz frame is %.1f ms (p99 = %.3f frames)\n",
                clients, at(0.5), at(0.99), click_ms.back(), frame_ms, at(0.99) / frame_ms);
    return tally.errors == 0 ? 0 : 1;
}
