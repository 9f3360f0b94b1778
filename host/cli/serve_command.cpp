// gaugehost serve [--cfg FILE [--window N]] [--gauges DIR] [--port N] [--host ADDR] [--no-bindings]
//                 [--scenario FILE] [--edit]
//
// Runs one panel live behind the server of http_server.h: the page, its
// JSON API and an event stream that pushes the state whenever it changes,
// for requests that come from its own page (request_trust.h). Listens on
// 127.0.0.1:8098 unless told otherwise and prints the URL a browser opens as
// the first line of stdout. A scenario is read and checked before the
// server starts; the page then plays it. The panel's files are watched
// while it runs, and a change is applied live (LivePanel::watch). With
// --edit the page may also place gauges and save them into the panel.cfg.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "cli/commands.h"
#include "cli/panel_options.h"
#include "core/scenario.h"
#include "serve/api.h"
#include "serve/http_server.h"
#include "serve/live_panel.h"
#include "serve/request_trust.h"

namespace {

// Threads that carry out requests (the connections themselves take none).
constexpr int REQUEST_WORKERS = 4;

// The state as one event of the stream, with its version as the event's id.
std::string state_event(std::string state, std::uint64_t version) {
    for (char& c : state)
        if (c == '\n') c = ' ';  // one data line; JSON strings hold no raw newlines
    return "id: " + std::to_string(version) + "\ndata: " + state + "\n\n";
}

}  // namespace

int run_serve(const CommandLine& line) {
    std::string host = line.value("--host").value_or("127.0.0.1");
    if (host.empty()) throw UsageError("argument '--host': the address is empty");
    int port = 8098;
    if (std::optional<std::string> text = line.value("--port")) {
        std::optional<int> given = parse_whole<int>(*text);
        if (!given || *given < 0 || *given > 65535)
            throw UsageError("argument '--port " + printable(*text) +
                             "': a port number 0 to 65535 is needed (0: any free one)");
        port = *given;
    }
    std::optional<Scenario> scenario;
    if (std::optional<std::string> file = line.value("--scenario")) {
        if (file->empty()) throw UsageError("argument '--scenario': the file name is empty");
        scenario = read_scenario(*file);
    }
    // Classified by the address the name resolves to, not by its text.
    ListenAddress where = resolve_listen_address(host);
    {
        // Read again when any of its files changes.
        auto load = [&line] {
            PanelSource source{load_panel_layout(line, true), {}};
            source.files = panel_input_files(line, source.layout);
            return source;
        };
        PanelSource first = load();
        std::vector<std::filesystem::path> files = std::move(first.files);
        LivePanel live(std::move(first.layout), !line.has("--no-bindings"), std::move(scenario));
        live.watch(load, std::move(files));
        if (line.has("--edit")) {
            std::optional<std::string> config = line.value("--cfg");
            live.allow_editing(config ? std::optional<std::filesystem::path>(*config) : std::nullopt);
        }
        std::uint64_t seen = 0;  // the version the streams were sent last
        HttpServer::EventFeed feed{
            [&live, &seen](std::chrono::milliseconds wait) -> std::optional<std::string> {
                auto [state, version] = live.wait_for_change(seen, wait);
                if (state.empty()) return std::nullopt;
                seen = version;
                return state_event(std::move(state), version);
            },
            [&live] { live.watcher_joined(); },
            [&live] { live.watcher_left(); },
        };
        std::optional<RequestTrust> trust;  // once the port is known
        HttpServer server(
            [&live, &trust](const HttpRequest& request) -> HttpAnswer {
                if (std::optional<ApiReply> refusal = trust->refusal(request)) return {std::move(*refusal)};
                std::string_view path = request.target;
                path = path.substr(0, path.find('?'));
                if (path == "/api/events" && request.method == "GET") return {{}, true};
                return {handle_request(live, request.method, request.target, request.body)};
            },
            std::move(feed), REQUEST_WORKERS);
        trust.emplace(host, where, server.listen(where, port));
        if (!where.loopback)
            std::fprintf(stderr,
                         "gaugehost serve: listening on %s (%s): anyone who can reach that address can see and drive "
                         "the panel\n",
                         printable(host).c_str(), where.numeric.c_str());
        write_stdout(trust->url() + "\n");
        live.start_clock();
        server.run();
    }
    return 0;
}
