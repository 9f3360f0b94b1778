// gaugehost serve [--cfg FILE [--window N]] [--gauges DIR] [--port N] [--host ADDR] [--no-bindings]
//                 [--scenario FILE]
//
// Runs one panel live behind an HTTP server (cpp-httplib): the page, its
// JSON API and an event stream that pushes the state whenever it changes.
// Listens on 127.0.0.1:8098 unless told otherwise and prints its URL as the
// first line of stdout. A scenario is read and checked before the server
// starts; the page then plays it.
#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "core/error.h"
#include "core/files.h"
#include "panel/panel_source.h"
#include "render/scenario.h"
#include "serve/api.h"
#include "serve/live_panel.h"

namespace {

bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.starts_with("127.");
}

void send(httplib::Response& response, const ApiReply& reply) {
    response.status = reply.status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace

int run_serve(const CommandLine& line) {
    std::string host = line.value("--host").value_or("127.0.0.1");
    if (host.empty()) throw UsageError("argument '--host': the address is empty");
    int port = 8098;
    if (std::optional<std::string> text = line.value("--port")) {
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
        if (text->empty() || error != std::errc() || end != text->data() + text->size() || port < 0 || port > 65535)
            throw UsageError("argument '--port " + printable(*text) +
                             "': a port number 0 to 65535 is needed (0: any free one)");
    }
    std::optional<Scenario> scenario;
    if (std::optional<std::string> file = line.value("--scenario")) {
        if (file->empty()) throw UsageError("argument '--scenario': the file name is empty");
        scenario = read_scenario(*file);
    }
    {
        LivePanel live(load_panel_layout(line), !line.has("--no-bindings"), std::move(scenario));

        httplib::Server server;
        server.set_payload_max_length(MAX_REQUEST_BODY);
        // The library's default also sets SO_REUSEPORT, which would let a
        // second server share a port in use; only SO_REUSEADDR here, and
        // answers sent at once (no wait for the client's delayed ACK).
        server.set_socket_options([](socket_t socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server.set_tcp_nodelay(true);
        auto answer = [&live](const httplib::Request& in, httplib::Response& out) {
            send(out, handle_request(live, in.method, in.path, in.body));
        };
        // The event stream: the state each time it changes (the picture's
        // version as the event id), and a comment now and then so that a
        // closed page is noticed.
        server.Get("/api/events", [&live](const httplib::Request&, httplib::Response& out) {
            live.watcher_joined();
            out.set_header("Cache-Control", "no-store");
            auto seen = std::make_shared<std::uint64_t>(0);
            out.set_chunked_content_provider(
                "text/event-stream",
                [&live, seen](std::size_t, httplib::DataSink& sink) {
                    auto [state, version] = live.wait_for_change(*seen, std::chrono::milliseconds(2000));
                    std::string message;
                    if (state.empty()) {
                        message = ": still here\n\n";
                    } else {
                        *seen = version;
                        for (char& c : state)
                            if (c == '\n') c = ' ';  // one data line; JSON strings hold no raw newlines
                        message = "id: " + std::to_string(version) + "\ndata: " + state + "\n\n";
                    }
                    return sink.write(message.data(), message.size());
                },
                [&live](bool) { live.watcher_left(); });
        });
        server.Get(".*", answer);
        server.Post(".*", answer);
        server.Put(".*", answer);
        server.Patch(".*", answer);
        server.Delete(".*", answer);
        server.Options(".*", answer);
        // Errors the server finds itself (a body over the limit, a request it
        // cannot read) get the same one-line JSON.
        server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
            if (!out.body.empty()) return;
            std::string message = out.status == 413 ? "the body is larger than the 65536 bytes taken"
                                                    : "the request was refused (HTTP " + std::to_string(out.status) + ")";
            out.set_content(error_json(message), "application/json");
        });

        if (port == 0) {
            port = server.bind_to_any_port(host);
            if (port < 0)
                throw HostError("cannot listen on " + printable(host) + ": no free port, or not an address of this machine");
        } else if (!server.bind_to_port(host, port)) {
            throw HostError("cannot listen on " + printable(host) + ":" + std::to_string(port) +
                            ": the port is in use (or the address is not this machine's)");
        }
        if (!is_loopback(host))
            std::fprintf(stderr,
                         "gaugehost serve: listening on %s: anyone who can reach that address can see and drive "
                         "the panel\n",
                         printable(host).c_str());
        bool ipv6 = host.find(':') != std::string::npos;
        write_stdout("http://" + std::string(ipv6 ? "[" : "") + host + (ipv6 ? "]" : "") + ":" + std::to_string(port) +
                     "/\n");
        live.start_clock();
        server.listen_after_bind();
    }
    return 0;
}
