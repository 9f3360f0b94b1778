// The bytes of one connection to the live panel, as its server reads them:
// requests taken off by the reader (with its limits on heads, header lines,
// lengths and chunked bodies), each one checked as coming from the page or
// not, then carried out by the API on the built-in panel with the take-off
// scenario loaded. The first byte picks the size of the pieces the bytes
// arrive in; read whole they must give the same requests. Every answer is a
// status the server gives, and an error is one line of JSON.
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/scenario.h"
#include "panel/panel_layout.h"
#include "serve/api.h"
#include "serve/http_request.h"
#include "serve/http_server.h"
#include "serve/live_panel.h"
#include "serve/request_trust.h"

namespace {

// The modules stay mapped for the whole run: a restart of the scenario
// builds the panel anew and closes them, and the fuzzer goes on reading the
// coverage counters of every module it has seen loaded.
PanelLayout layout_with_modules_kept() {
    PanelLayout layout = builtin_panel_layout();
    for (const WindowLayout& window : layout.windows)
        for (const PanelGaugeSpec& gauge : window.gauges)
            if (auto file = find_module_file(layout.gauge_directory, gauge.module))
                if (dlopen(file->c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) std::abort();
    return layout;
}

// One panel for the whole run, as one server keeps one.
LivePanel& live_panel() {
    static std::unique_ptr<LivePanel> live =
        std::make_unique<LivePanel>(layout_with_modules_kept(), true, read_scenario(TAKE_OFF_SCENARIO));
    return *live;
}

// What the reader made of the bytes: each request read whole (method,
// target, body) and how it ended (a refusal's status, or 0 when the bytes
// ran out).
struct Reading {
    std::vector<HttpRequest> requests;
    int ending = 0;
};

Reading read_requests(std::string_view bytes, std::size_t piece) {
    Reading reading;
    HttpRequestReader reader;
    std::string waiting;
    for (std::size_t at = 0; at < bytes.size() && reading.requests.size() < 8; at += piece) {
        waiting.append(bytes.substr(at, piece));
        while (!waiting.empty()) {
            std::size_t taken = reader.read(waiting);
            waiting.erase(0, taken);
            if (reader.state() == HttpRequestReader::State::refused) {
                reading.ending = reader.refusal().status;
                if (reader.refusal().message.empty()) std::abort();
                return reading;
            }
            if (reader.state() != HttpRequestReader::State::complete) break;
            reading.requests.push_back(reader.take_request());
            reader.reset();
        }
    }
    return reading;
}

bool same(const HttpRequest& a, const HttpRequest& b) {
    return a.method == b.method && a.target == b.target && a.body == b.body && a.headers == b.headers &&
           a.keep_alive == b.keep_alive;
}

void check_answer(const ApiReply& reply) {
    if (reply.status != 200 && (reply.status < 400 || reply.status > 499)) std::abort();
    if (reply.status != 200) {
        std::string_view body = reply.body;
        if (!body.starts_with("{\"error\": ") || body.find('\n') != body.size() - 1) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t piece = 1 + data[0] % 97;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    Reading whole = read_requests(input, input.size() + 1);
    Reading pieces = read_requests(input, piece);
    if (whole.ending != pieces.ending || whole.requests.size() != pieces.requests.size()) std::abort();
    for (std::size_t index = 0; index < whole.requests.size(); ++index)
        if (!same(whole.requests[index], pieces.requests[index])) std::abort();
    static const std::initializer_list<int> refusals = {400, 411, 413, 415, 417, 431, 501, 505};
    if (whole.ending != 0 && std::find(refusals.begin(), refusals.end(), whole.ending) == refusals.end()) std::abort();

    static const RequestTrust trust("127.0.0.1", resolve_listen_address("127.0.0.1"), 8098);
    for (const HttpRequest& request : whole.requests) {
        if (std::optional<ApiReply> refusal = trust.refusal(request)) {
            if (refusal->status != 403 && refusal->status != 415) std::abort();
            check_answer(*refusal);
            continue;
        }
        std::string_view path = request.target;
        path = path.substr(0, path.find('?'));
        if (path == "/api/events") continue;  // the server's own, not the API's
        ApiReply reply = handle_request(live_panel(), request.method, path, request.body);
        check_answer(reply);
        // And goes out as the server writes it.
        std::string bytes = http_response(reply, request.keep_alive, request.method == "HEAD");
        if (!bytes.starts_with("HTTP/1.1 ")) std::abort();
    }
    return 0;
}
