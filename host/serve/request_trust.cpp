/*
 * Decides whether an HTTP request is meant for this server, by the names it uses for it. The
 * constructor gathers the lower-case host names that count as this server and builds the URL to
 * show. For each request, refusal() checks the Host header against them, then for a POST also the
 * Origin, through the same names_this_server(), and the content type. The first check that fails
 * gives the reply, 403 or 415 with a JSON error; nullopt lets the request go on.
 */
#include "serve/request_trust.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"

namespace {

// An address in numbers as a Host header writes it: "10.0.0.1", "[::1]".
bool is_address_in_numbers(std::string_view name) {
    unsigned char bytes[16];
    // inet_pton takes IPv6 without brackets, so they are cut off first; "[]" is too short and
    // falls through to the IPv4 parse, which fails.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        std::string inner(name.substr(1, name.size() - 2));
        return ::inet_pton(AF_INET6, inner.c_str(), bytes) == 1;
    }
    return ::inet_pton(AF_INET, std::string(name).c_str(), bytes) == 1;
}

// "--host" given in numbers in any form the system reads ("2130706433",
// "0x7f000001", "::ffff:127.0.0.1"), rather than as a name.
bool is_numeric_host(const std::string& host) {
    addrinfo hints{};
    // With this flag getaddrinfo only parses and never asks a name server, so a real name fails at
    // once.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    bool numeric = ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0;
    if (found != nullptr) ::freeaddrinfo(found);
    return numeric;
}

std::string bracketed(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

std::string media_type(std::string_view content_type) {
    // Without a ';' find gives npos and substr keeps the whole; "Application/JSON ; charset=utf-8"
    // ends as "application/json".
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return lowercase(type);
}

ApiReply refused(int status, const std::string& message) { return {status, "application/json", error_json(message)}; }

}  // namespace

RequestTrust::RequestTrust(const std::string& host, const ListenAddress& where, int port)
    : any_address_(where.wildcard), port_(port) {
    names_ = {"127.0.0.1", "localhost", "[::1]", bracketed(where.numeric)};
    bool numeric = is_numeric_host(host);
    if (!numeric) names_.push_back(lowercase(host));
    if (any_address_) {
        // Zero-filled and one byte held back, so a cut-off name still ends in a null.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') names_.push_back(lowercase(name));
    }
    // A wildcard address is no place to browse to, so the URL shows loopback of the same family.
    std::string shown = !numeric ? host
                        : where.wildcard ? (where.address.ss_family == AF_INET6 ? "[::1]" : "127.0.0.1")
                                         : bracketed(where.numeric);
    url_ = "http://" + shown + ":" + std::to_string(port) + "/";
}

bool RequestTrust::names_this_server(std::string_view authority) const {
    std::string_view name = authority;
    // Clients leave out http's default port.
    int port = 80;
    std::size_t colon = authority.rfind(':');
    // A ']' after the last colon means it lies inside an IPv6 address: "[::1]" has no port,
    // "[::1]:8080" splits into "[::1]" and 8080.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        name = authority.substr(0, colon);
        std::string_view digits = authority.substr(colon + 1);
        std::optional<int> number = parse_whole<int>(digits);
        if (!number) return false;
        port = *number;
    }
    if (port != port_) return false;
    std::string lower = lowercase(name);
    if (std::find(names_.begin(), names_.end(), lower) != names_.end()) return true;
    // Listening on every interface, the server may be reached by addresses not in names_, so any
    // numeric one passes.
    return any_address_ && is_address_in_numbers(lower);
}

std::optional<ApiReply> RequestTrust::refusal(const HttpRequest& request) const {
    std::optional<std::string_view> host = request.header("host");
    if (!host || !names_this_server(*host))
        return refused(403, "the Host header \"" + printable(host.value_or("")) + "\" does not name this server (" +
                                url_ + ")");
    if (request.method != "POST") return std::nullopt;
    if (std::optional<std::string_view> origin = request.header("origin")) {
        // Origin "null" or an https one fails here; a POST without Origin goes on to the type
        // check.
        bool own = origin->starts_with("http://") && names_this_server(origin->substr(7));
        if (!own) return refused(403, "a POST from \"" + printable(*origin) + "\", another origin, is refused");
    }
    std::optional<std::string_view> type = request.header("content-type");
    if (!type || media_type(*type) != "application/json")
        return refused(415, "a POST must be JSON (Content-Type: application/json), not \"" +
                                printable(type.value_or("")) + "\"");
    return std::nullopt;
}
