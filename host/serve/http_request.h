// Reading HTTP/1.1 requests off a connection, a piece at a time as the bytes
// arrive, with every cost bounded before it is spent: the head (request line
// and header lines) by its size and its number of lines, the body by its
// length, declared up front or counted chunk by chunk. What the live panel
// does not take is refused at once with the status that says why, before
// the rest of the request is read:
//
//   400  a malformed request line, header line, length or chunk
//   411  a POST (or PUT, PATCH) with neither Content-Length nor chunked body
//   413  a body over MAX_REQUEST_BODY bytes (also chunked, counted as it comes)
//   415  a Content-Encoding other than identity (nothing is unpacked)
//   431  a head over MAX_HEAD_BYTES bytes or MAX_HEADER_LINES lines
//   501  a Transfer-Encoding other than chunked
//   505  an HTTP version other than 1.0 and 1.1
//
// After a refusal the connection cannot be read further (where the next
// request begins is unknown): the server answers and closes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::size_t MAX_HEAD_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_HEADER_LINES = 64;
// A chunk-size line (hex digits and any extensions).
inline constexpr std::size_t MAX_CHUNK_LINE = 256;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: "/api/state"
    int minor_version = 1;  // HTTP/1.minor_version
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
    std::string body;     // chunked bodies decoded
    bool keep_alive = true;  // the connection stays open after the answer
    bool expects_continue = false;  // "Expect: 100-continue"

    // The value of the header `name` (lower case), if sent.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpRefusal {
    int status;
    std::string message;
};

class HttpRequestReader {
public:
    enum class State {
        head,      // reading the request line and headers
        body,      // the head is read; reading the body
        complete,  // request() is whole
        refused,   // refusal() says why; nothing more is read
    };

    // Takes bytes from the front of `input`, as many as this request needs,
    // and returns how many it took (the rest belong to the next request).
    std::size_t read(std::string_view input);

    State state() const { return state_; }
    // The request so far: whole once complete, its head once in the body.
    const HttpRequest& request() const { return request_; }
    HttpRequest take_request() { return std::move(request_); }
    const HttpRefusal& refusal() const { return refusal_; }
    // Starts on the next request of the same connection.
    void reset() { *this = HttpRequestReader(); }

private:
    enum class Body { none, length, chunk_line, chunk_data, chunk_end, trailer };

    std::size_t read_head(std::string_view input);
    std::size_t read_body(std::string_view input);
    void parse_head();
    void refuse(int status, std::string message);

    State state_ = State::head;
    HttpRequest request_;
    HttpRefusal refusal_{0, {}};
    std::string head_;            // the head as read so far
    std::size_t head_scanned_ = 0;  // where to look for its end next
    Body body_ = Body::none;
    std::size_t remaining_ = 0;   // of the declared length or the current chunk
    std::string line_;            // a chunk-size or trailer line being read
    std::size_t trailer_bytes_ = 0;
};

// The reason phrase of a status the server sends.
const char* http_reason(int status);
