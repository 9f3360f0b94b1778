// The page's host: the live panel run inside the page itself. The page's
// script (web_host.js) hands each of its fetch("/api/...") requests to the
// server's own request handler through web_request, runs the clock from its
// timer through web_tick, and copies the picture's RGBA pixels to a canvas.
// The files it needs (the gauges as side modules in /native, the fonts in
// /fonts, the examples in /examples) lie in the page's file system.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/scenario.h"
#include "image/canvas.h"
#include "panel/panel_config.h"
#include "panel/panel_layout.h"
#include "serve/api.h"
#include "serve/live_panel.h"

namespace {

std::unique_ptr<LivePanel> live;
std::string start_error;
ApiReply reply;
// The state the page was last told of (in the running panel's numbering),
// and the picture it was last given. A panel started anew numbers from 1
// again; the page is told versions past every one it saw, so that it never
// takes the new panel's pictures for old ones.
std::uint64_t told_version = 0;
std::uint64_t version_base = 0;
std::string change;
Canvas picture;
std::uint64_t picture_version = 0;

// Builds the panel of `panel_cfg` (every window it can show, its modules
// in `gauges`), or the built-in layout when it is empty, with the scenario
// file `scenario` if any, in place of the one running. The old panel goes first: emscripten's
// dlopen hands a module loaded again the very instance the old panel used,
// which must be killed before it is installed anew.
void start(const std::string& panel_cfg, const std::string& gauges, const std::string& scenario) {
    PanelLayout layout;
    if (panel_cfg.empty()) {
        layout = builtin_panel_layout();
    } else {
        layout = panel_layout_from_config(read_panel_config(panel_cfg), panel_cfg, WindowChoice{std::nullopt, true},
                                          gauges);
    }
    std::optional<Scenario> played;
    if (!scenario.empty()) played = read_scenario(scenario);
    live.reset();
    live = std::make_unique<LivePanel>(std::move(layout), true, std::move(played));
    version_base += told_version + 1;
    told_version = 0;
    picture_version = 0;
}

// The last panel and scenario that started.
std::string running_cfg, running_gauges, running_scenario;

}  // namespace

extern "C" {

// Runs a panel (see start). Returns an empty string, or why that panel
// cannot run; the panel that ran before then runs again from its start.
EMSCRIPTEN_KEEPALIVE const char* web_start(const char* panel_cfg, const char* gauges, const char* scenario) {
    start_error.clear();
    try {
        start(panel_cfg, gauges, scenario);
        running_cfg = panel_cfg;
        running_gauges = gauges;
        running_scenario = scenario;
    } catch (const std::exception& failure) {
        start_error = failure.what();
        if (!live && (running_cfg != panel_cfg || running_scenario != scenario)) {
            try {
                start(running_cfg, running_gauges, running_scenario);
            } catch (const std::exception&) {
                // Nothing runs: the requests say why.
            }
        }
    }
    return start_error.c_str();
}

// One request as the server takes it; the reply's status is returned, its
// body and type kept for web_reply_*.
EMSCRIPTEN_KEEPALIVE int web_request(const char* method, const char* path, const char* body, int length) {
    if (!live) {
        reply = {503, "application/json", error_json("no panel is running: " + start_error)};
    } else {
        reply = handle_request(*live, method, path, std::string_view(body, static_cast<std::size_t>(length)));
    }
    return reply.status;
}
EMSCRIPTEN_KEEPALIVE const char* web_reply_body() { return reply.body.data(); }
EMSCRIPTEN_KEEPALIVE int web_reply_length() { return static_cast<int>(reply.body.size()); }
EMSCRIPTEN_KEEPALIVE const char* web_reply_type() { return reply.content_type.c_str(); }

EMSCRIPTEN_KEEPALIVE void web_tick() {
    if (live) live->tick();
}

// The state as JSON when it changed since the page was last told, else an
// empty string; web_changed_version is then its version.
EMSCRIPTEN_KEEPALIVE const char* web_changed_state() {
    change.clear();
    if (live) {
        auto [state, version] = live->wait_for_change(told_version, std::chrono::milliseconds(0));
        if (!state.empty()) {
            change = std::move(state);
            told_version = version;
        }
    }
    return change.c_str();
}
EMSCRIPTEN_KEEPALIVE double web_changed_version() { return static_cast<double>(version_base + told_version); }

// The first window's picture (the page's canvas; the others it asks for as
// PNG, as the server's page does): its RGBA pixels, row after row (copied
// from the panel when it changed), and its size.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_picture() {
    if (!live) return nullptr;
    picture_version = live->copy_picture(0, picture, picture_version);
    return picture.height() > 0 ? reinterpret_cast<const std::uint8_t*>(picture.row(0)) : nullptr;
}
EMSCRIPTEN_KEEPALIVE int web_picture_width() { return picture.width(); }
EMSCRIPTEN_KEEPALIVE int web_picture_height() { return picture.height(); }

}  // extern "C"

int main() { return 0; }
