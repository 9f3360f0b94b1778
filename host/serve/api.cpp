/*
 * Turns a request, given as method, target and body, into calls on a LivePanel and a reply.
 * handle_request checks the path, method and body size, answers the GET paths, and passes the rest
 * to post, which validates a JSON body before it asks the panel for a change. Refusals travel as
 * exceptions from any depth and become a status with a JSON error in handle_request alone. No
 * state is kept here between requests; it all lives in the panel.
 */
#include "serve/api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "core/steps.h"
#include "core/variables.h"
#include "panel/panel_config.h"
#include "serve/live_panel.h"

namespace {

constexpr int MAX_NESTING = 32;

// A request the API refuses, with its HTTP status.
struct BadRequest : HostError {
    BadRequest(const std::string& message, int status) : HostError(message), status(status) {}
    int status;
};

// Never returns, which is why callers can use an optional right after a line such as "if (!id)
// refuse(...)".
[[noreturn]] void refuse(const std::string& message, int status = 400) { throw BadRequest(message, status); }

ApiReply json_reply(std::string body) { return {200, "application/json", std::move(body)}; }

// Deeply nested input is refused before the parser sees it.
void check_nesting(std::string_view body) {
    // Counts brackets only, without checking that they match. A stray closing one can take depth
    // below zero, but the parser then rejects the text at that point.
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : body) {
        if (in_string) {
            // Brackets inside strings do not count. The character after a backslash is skipped, so
            // an escaped quote does not end the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_NESTING) refuse("the JSON is nested deeper than " + std::to_string(MAX_NESTING) + " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// The body as a JSON object of `keys` only, each of them present, and any
// of `optional_keys`.
nlohmann::json parse_object(std::string_view body, std::initializer_list<const char*> keys,
                            std::initializer_list<const char*> optional_keys = {}) {
    check_nesting(body);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        refuse("malformed JSON at byte " + std::to_string(error.byte));
    } catch (const nlohmann::json::out_of_range&) {
        // The parser's own refusal of a number such as 1E6000.
        refuse("a number in the JSON is beyond the range of a double");
    }
    if (!document.is_object()) refuse("the body must be a JSON object");
    // Unknown keys are refused rather than ignored, so a misspelt optional key gets an error
    // instead of silently having no effect.
    for (const auto& [key, value] : document.items()) {
        bool known = false;
        for (const char* name : keys) known |= key == name;
        for (const char* name : optional_keys) known |= key == name;
        if (!known) refuse("unknown key \"" + printable(key) + "\"");
    }
    for (const char* name : keys)
        if (!document.contains(name)) refuse(std::string("missing key \"") + name + "\"");
    return document;
}

// Accepts JSON integers only: 3.0 and "3" are refused even where 3 is allowed. Both bounds are
// inclusive. The number is checked at its full 64 bits, so callers may narrow the result to the
// type that their bounds fit.
std::int64_t whole_number(const nlohmann::json& value, const char* what, std::int64_t low, std::int64_t high) {
    // An unsigned number beyond `high` is refused before it is read as signed.
    bool in_range = value.is_number_integer() &&
                    !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) &&
                    value.get<std::int64_t>() >= low && value.get<std::int64_t>() <= high;
    // Without the unsigned check, 18446744073709551615 would read as -1 and pass wherever low is
    // negative, as it is for box coordinates.
    if (!in_range)
        refuse(std::string(what) + " must be a whole number " + std::to_string(low) + " to " + std::to_string(high));
    return value.get<std::int64_t>();
}

// Turns one id and value into the 64-bit slot to be written. The value goes through a double
// first, whichever kind the variable holds, and then becomes an integer slot or the double's own
// bits.
SetVariable variable_write(const std::string& key, const nlohmann::json& value) {
    std::optional<std::uint32_t> id = parse_variable_id(key);
    if (!id) refuse("variable id \"" + printable(key) + "\" is not a whole number 1 to 4294967295");
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // JSON has no notation for NaN or the infinities, so they come as strings. "-0" is one
        // too, because the JSON parser reads a bare -0 as the integer 0 and loses the sign.
        if (text == "nan") number = std::numeric_limits<double>::quiet_NaN();
        else if (text == "inf") number = std::numeric_limits<double>::infinity();
        else if (text == "-inf") number = -std::numeric_limits<double>::infinity();
        else if (text == "-0") number = -0.0;
        else refuse("variable " + key + ": \"" + printable(text) + "\" is not a number, \"nan\", \"inf\" or \"-inf\"");
    } else {
        refuse("variable " + key + ": the value must be a number, \"nan\", \"inf\" or \"-inf\"");
    }
    if (VariableStore::holds_integer(*id)) {
        // Written as a negated equality so that NaN, which equals nothing, is refused as well. The
        // infinities pass that test but fail the range, and the range also has to hold before the
        // cast, which is undefined outside it.
        if (!(number == std::trunc(number)) || number < INT32_MIN || number > INT32_MAX)
            refuse("variable " + key + " takes a 32-bit whole number");
        return {*id, VariableStore::integer_slot(static_cast<std::int32_t>(number))};
    }
    // Keeps the exact bit pattern, so the sign of -0.0 survives.
    return {*id, std::bit_cast<std::uint64_t>(number)};
}

// A window number the panel serves.
int served_window(const LivePanel& live, const nlohmann::json& value) {
    // The bounds make the cast to int exact, and only then is the panel asked whether it has that
    // window.
    auto number = static_cast<int>(whole_number(value, "window", 0, 999));
    if (!live.window_index(number)) refuse("the panel has no window " + std::to_string(number));
    return number;
}

// The window a picture request names with ?window=N (other parameters, such
// as the page's ?v=, are the browser cache's business); else the first.
std::size_t picture_window(const LivePanel& live, std::string_view query) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view parameter = query.substr(0, amp);
        // Cuts the parameter off the front before looking at it, so the loop ends after the last
        // one. "v=3&window=2" is read as "v=3", skipped, and then "window=2".
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // The first window parameter decides, by returning or refusing; later ones are not read.
        if (!parameter.starts_with("window=")) continue;
        std::string_view text = parameter.substr(7);
        std::optional<int> number = parse_whole<int>(text);
        if (!number || *number < 0) refuse("window=" + printable(text) + " is not a window number");
        std::optional<std::size_t> index = live.window_index(*number);
        if (!index) refuse("the panel has no window " + std::to_string(*number));
        return *index;
    }
    return 0;
}

// Handles one POST path per block. The caller has already limited path to the known POST paths,
// which the unnamed last block relies on.
ApiReply post(LivePanel& live, std::string_view path, std::string_view body) {
    if (path == "/api/set") {
        nlohmann::json document = parse_object(body, {"vars"});
        const nlohmann::json& vars = document["vars"];
        if (!vars.is_object()) refuse("\"vars\" must be an object of id: value");
        std::vector<SetVariable> writes;
        // All writes are checked before any is handed over, so one bad entry refuses the whole
        // request with nothing set.
        for (const auto& [key, value] : vars.items()) writes.push_back(variable_write(key, value));
        try {
            return json_reply(live.set_variables(writes));
        } catch (const RefusedWrite& refused) {
            refuse(refused.what());
        }
    }
    if (path == "/api/click") {
        nlohmann::json document = parse_object(body, {"x", "y"}, {"window"});
        std::optional<int> window;
        std::vector<LivePanel::WindowSize> windows = live.windows();  // as they are now
        // The first window gives the limits when none is named, so the list must not be empty. The
        // pointer refers into windows, which has to stay alive and unchanged while size is used.
        const LivePanel::WindowSize* size = &windows.front();
        if (document.contains("window")) {
            window = served_window(live, document["window"]);
            // Looks the number up in the list copied above, since that is where the size for the
            // limits comes from.
            auto shown = std::find_if(windows.begin(), windows.end(),
                                      [&](const LivePanel::WindowSize& each) { return each.number == *window; });
            if (shown == windows.end()) refuse("the panel has no window " + std::to_string(*window));
            size = &*shown;
        }
        // Coordinates are pixels of the chosen window: at a width of 640, x may be 0 to 639.
        auto x = whole_number(document["x"], "x", 0, size->width - 1);
        auto y = whole_number(document["y"], "y", 0, size->height - 1);
        return json_reply(live.click(window, static_cast<int>(x), static_cast<int>(y)));
    }
    if (path == "/api/window") {
        nlohmann::json document = parse_object(body, {"window", "open"});
        int window = served_window(live, document["window"]);
        if (!document["open"].is_boolean()) refuse("\"open\" must be true or false");
        return json_reply(live.set_window_open(window, document["open"].get<bool>()));
    }
    if (path == "/api/update") {
        nlohmann::json document = parse_object(body, {"passes"});
        // The upper limit bounds how much work a single request can ask for.
        auto passes = whole_number(document["passes"], "passes", 0, MAX_PASSES_PER_REQUEST);
        return json_reply(live.update(static_cast<std::uint32_t>(passes)));
    }
    if (path == "/api/scenario") {
        if (!live.has_scenario()) refuse("no scenario is loaded (start the server with --scenario FILE)");
        nlohmann::json document = parse_object(body, {}, {"action", "loop"});
        // Both keys are optional to parse_object, so an empty object gets this far and has to be
        // turned away here.
        if (document.empty()) refuse("give \"action\" (\"play\", \"pause\", \"step\" or \"restart\"), \"loop\" or both");
        std::optional<LivePanel::ScenarioAction> action;
        if (document.contains("action")) {
            const nlohmann::json& word = document["action"];
            static constexpr std::pair<const char*, LivePanel::ScenarioAction> actions[] = {
                {"play", LivePanel::ScenarioAction::play},
                {"pause", LivePanel::ScenarioAction::pause},
                {"step", LivePanel::ScenarioAction::step},
                {"restart", LivePanel::ScenarioAction::restart}};
            // An action that is not a string, or not one of the four words, leaves action empty
            // and is refused below, where the message quotes a string but names only the type of
            // anything else.
            if (word.is_string())
                for (const auto& [name, each] : actions)
                    if (word.get_ref<const std::string&>() == name) action = each;
            if (!action) {
                std::string given = word.is_string() ? "\"" + printable(word.get_ref<const std::string&>()) + "\""
                                                     : std::string(word.type_name());
                refuse("\"action\" must be \"play\", \"pause\", \"step\" or \"restart\", not " + given);
            }
        }
        std::optional<bool> loop;
        if (document.contains("loop")) {
            if (!document["loop"].is_boolean()) refuse("\"loop\" must be true or false");
            loop = document["loop"].get<bool>();
        }
        // An absent key is passed on as an empty optional, which keeps "loop": false apart from no
        // loop at all.
        return json_reply(live.control_scenario(action, loop));
    }
    if (path == "/api/layout" || path == "/api/save") {
        // Only a server started to edit its panel places gauges or writes.
        if (!live.editing()) refuse("placing and saving gauges needs gaugehost serve --edit", 403);
        if (path == "/api/save") {
            // Saving takes no arguments, but the body must still be an empty JSON object, {}.
            parse_object(body, {});
            try {
                return json_reply(live.save_layout());
            } catch (const EditRefused& refused) {
                // 409 rather than 400: the request is well formed, but the panel refuses to save.
                refuse(refused.what(), 409);
            }
        }
        nlohmann::json document = parse_object(body, {"gauge", "box"});
        // The bound here only keeps the number sensible; it is not the panel's own count of
        // gauges.
        auto gauge = whole_number(document["gauge"], "gauge", 0, 1000000);
        const nlohmann::json& box = document["box"];
        if (!box.is_array() || box.size() != 4) refuse("\"box\" must be [x, y, width, height] in panel units");
        // x and y may be negative, so a gauge can start left of or above the panel's origin, while
        // width and height must be at least 1.
        GaugePlace place{static_cast<int>(whole_number(box[0], "x", -PANEL_MAX_COORDINATE, PANEL_MAX_COORDINATE)),
                         static_cast<int>(whole_number(box[1], "y", -PANEL_MAX_COORDINATE, PANEL_MAX_COORDINATE)),
                         static_cast<int>(whole_number(box[2], "width", 1, PANEL_MAX_COORDINATE)),
                         static_cast<int>(whole_number(box[3], "height", 1, PANEL_MAX_COORDINATE))};
        return json_reply(live.place_gauge(static_cast<std::size_t>(gauge), place));
    }
    if (path == "/api/record") {
        nlohmann::json document = parse_object(body, {"action"});
        const nlohmann::json& word = document["action"];
        // Comparing the JSON value directly with a string is false for any other type, so a number
        // or null ends at the refusal below.
        if (word == "start") return json_reply(live.start_recording());
        if (word != "stop") refuse("\"action\" must be \"start\" or \"stop\"");
        std::string scenario;
        try {
            scenario = live.stop_recording();
        } catch (const RecordRefused& refused) {
            refuse(refused.what(), 409);
        }
        JsonWriter json;
        // The recorded scenario goes back as text inside a JSON string, not as a nested object.
        json.begin_object().key("scenario").value(scenario).end_object();
        return json_reply(json.text() + "\n");
    }
    // What remains is /api/run: each other path that handle_request lets through has returned
    // above.
    nlohmann::json document = parse_object(body, {"running"});
    if (!document["running"].is_boolean()) refuse("\"running\" must be true or false");
    return json_reply(live.set_running(document["running"].get<bool>()));
}

}  // namespace

std::string error_json(const std::string& message) {
    JsonWriter json;
    json.begin_object().key("error").value(message).end_object();
    return json.text() + "\n";
}

// Checks run from the general to the specific: unknown path (404), wrong method (405), body too
// large (413), and only then the contents.
ApiReply handle_request(LivePanel& live, std::string_view method, std::string_view target, std::string_view body) {
    try {
        std::size_t question = target.find('?');
        std::string_view path = target.substr(0, question);
        std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        // HEAD takes the same route as GET, and its reply carries the full body as well.
        bool get = method == "GET" || method == "HEAD";
        bool is_post_path = path == "/api/set" || path == "/api/click" || path == "/api/update" || path == "/api/run" ||
                            path == "/api/scenario" || path == "/api/record" || path == "/api/window" ||
                            path == "/api/layout" || path == "/api/save";
        bool is_get_path = path == "/" || path == "/api/state" || path == "/api/panel.png" || path == "/api/events";
        if (!is_post_path && !is_get_path) refuse("no such path: " + printable(path), 404);
        if (is_get_path && !get) refuse(printable(method) + " is not allowed on " + std::string(path) + " (GET is)", 405);
        if (is_post_path && method != "POST")
            refuse(printable(method) + " is not allowed on " + std::string(path) + " (POST is)", 405);
        // Comes before post, so an oversized body is never scanned or parsed.
        if (body.size() > MAX_REQUEST_BODY)
            refuse("the body is " + std::to_string(body.size()) + " bytes, more than the 65536 taken", 413);
        if (path == "/") return {200, "text/html; charset=utf-8", std::string(live_page_html)};
        if (path == "/api/state") return json_reply(live.state());
        // The query matters only for this path; the others ignore theirs.
        if (path == "/api/panel.png") return {200, "image/png", live.png(picture_window(live, query)).first};
        if (path == "/api/events") refuse("the event stream is served by the server itself", 400);
        return post(live, path, body);
    } catch (const BadRequest& bad) {
        // BadRequest is itself a HostError, so it has to be caught before the general handler,
        // which would turn a 404 or 409 into a plain 400.
        return {bad.status, "application/json", error_json(bad.what())};
    } catch (const RequestFailed& failed) {
        return {500, "application/json", error_json(failed.what())};
    } catch (const HostError& refused) {
        // What the panel turns away before it runs (a click on a closed
        // window).
        return {400, "application/json", error_json(refused.what())};
    }
}
