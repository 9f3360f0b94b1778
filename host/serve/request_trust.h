// Which requests the live panel carries out: those of its own page. Any web
// page the user visits can send requests to a loopback port, and a page on
// a name that is made to resolve to 127.0.0.1 (DNS rebinding) can even read
// the answers; so
//
// - the Host header must name this server: 127.0.0.1, localhost, [::1], the
//   address it listens on or the name --host gave, with its port (listening
//   on every address, 0.0.0.0 or ::, any address in numbers and the
//   machine's own name are taken too); else 403;
// - a POST must be JSON (Content-Type application/json, which a page on
//   another origin cannot send without the server's leave), else 415; and
//   when it carries an Origin, that must be this server, else 403.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/api.h"
#include "serve/http_request.h"
#include "serve/http_server.h"

class RequestTrust {
public:
    // `host` is --host as given; `where`, what it resolved to; `port`, the
    // port listened on.
    RequestTrust(const std::string& host, const ListenAddress& where, int port);

    // Why `request` is not carried out, as the answer to send; nothing when
    // it may be.
    std::optional<ApiReply> refusal(const HttpRequest& request) const;

    // The URL a browser can open: the name --host gave, or the address in
    // numbers (the loopback address when listening on every address).
    const std::string& url() const { return url_; }

    // Whether `authority` ("name:port", "[v6]:port", "name") names this
    // server.
    bool names_this_server(std::string_view authority) const;

private:
    std::vector<std::string> names_;  // lower case; IPv6 addresses in brackets
    bool any_address_ = false;
    int port_ = 0;
    std::string url_;
};
