// The live panel's HTTP interface, apart from the transport: one request in
// (method, path, body), one reply out. The page is its first user.
//
//   GET  /                the page
//   GET  /api/state       the panel's state as JSON
//   GET  /api/panel.png   the picture; ?window=N that window's (else the first's)
//   POST /api/set         {"vars": {"136": 16000, "179": "nan"}}
//   POST /api/click       {"window": N, "x": X, "y": Y}   pixels of window N (else the first)
//   POST /api/window      {"window": N, "open": true|false}
//   POST /api/update      {"passes": N}             0 to 1000 passes
//   POST /api/run         {"running": true|false}   the 18-per-second clock
//   POST /api/scenario    {"action": "play"|"pause"|"step"|"restart", "loop": true|false}
//                         either key or both; only with a scenario loaded
//   POST /api/record      {"action": "start"|"stop"}  stop answers {"scenario": "TEXT"}
//
// A POST answers with the new state. Anything else (malformed JSON, a bad
// id or value, a body over 64 KiB, an unknown path or method) is a 4xx
// reply with {"error": "..."} on one line, and changes nothing. A request
// that fails in the panel itself (a gauge's callback) stops the passes and
// the scenario and is answered 500 with the same one line. No request
// touches a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class LivePanel;

inline constexpr std::size_t MAX_REQUEST_BODY = 64 * 1024;

struct ApiReply {
    int status = 200;
    std::string content_type;
    std::string body;
};

// `target` is the request's path, with any query after '?'.
ApiReply handle_request(LivePanel& live, std::string_view method, std::string_view target, std::string_view body);

// {"error": "`message`"} and a newline.
std::string error_json(const std::string& message);

// The embedded page.
extern const std::string_view live_page_html;
