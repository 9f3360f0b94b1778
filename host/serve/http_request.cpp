/*
 * Turns the bytes of one HTTP request into an HttpRequest or a refusal with a status, as a state
 * machine that can stop and resume at any byte. read() feeds read_head() until the empty line,
 * parse_head() then checks the whole head and settles how the body is framed, and read_body()
 * works through that framing. The partial head, the partial line and the counts stay in members
 * between calls. Once the request is complete or refused no more bytes are taken until reset(),
 * and the caller keeps what is left over.
 */
#include "serve/http_request.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "serve/api.h"

namespace {

// The characters of a method or header name.
bool is_token(std::string_view text) {
    // all_of is true for an empty range, so without this a header line such as ": x" would pass
    // with no name. A space is not in the set either, which makes "Host : a" malformed.
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

bool has_control_bytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 is negative and would compare below 0x20; the
        // cast keeps UTF-8 text from counting as control characters.
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

// Only moves the ends of the view, so the result points into the caller's text and lives no longer
// than it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The comma-separated items of a header value, trimmed, in lower case.
std::vector<std::string> list_items(std::string_view value) {
    std::vector<std::string> items;
    while (true) {
        std::size_t comma = value.find(',');
        std::string_view item = trimmed(value.substr(0, comma));
        // Empty items are dropped: "a,,B" gives "a" and "b", and an empty value gives no items at
        // all.
        if (!item.empty()) items.push_back(lowercase(item));
        if (comma == std::string_view::npos) return items;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

// The first match wins when a header was sent more than once. The comparison is exact, so a `name`
// with capitals finds nothing. The view points into this request and must not outlive it.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

// The refused state is what ends the loop in read(). Callers return straight after this, since
// code that set the state again would undo the refusal.
void HttpRequestReader::refuse(int status, std::string message) {
    state_ = State::refused;
    refusal_ = {status, std::move(message)};
}

// Each pass takes at least one byte or leaves the two reading states, so the loop ends. With two
// requests in `input`, the count returned is where the second begins.
std::size_t HttpRequestReader::read(std::string_view input) {
    std::size_t taken = 0;
    while (taken < input.size() && (state_ == State::head || state_ == State::body))
        taken += state_ == State::head ? read_head(input.substr(taken)) : read_body(input.substr(taken));
    return taken;
}

std::size_t HttpRequestReader::read_head(std::string_view input) {
    // Empty lines before a request line are passed over (a client may send
    // one after a body).
    if (head_.empty()) {
        // These bytes count as taken but do not enter head_, so head_ starts with something other
        // than CR or LF. parse_head() relies on that when it takes the first line without checking
        // that there is one.
        std::size_t blank = 0;
        while (blank < input.size() && (input[blank] == '\r' || input[blank] == '\n')) ++blank;
        if (blank > 0) return blank;
    }
    // Never more than one byte past the limit is kept.
    std::size_t old_size = head_.size();
    // head_ holds at most MAX_HEAD_BYTES here, because a longer one was already refused, so the
    // subtraction cannot wrap. With 16000 bytes held, the piece is at most 385.
    std::string_view piece = input.substr(0, MAX_HEAD_BYTES + 1 - old_size);
    head_.append(piece);
    // The head ends at an empty line: "\n\n" or "\n\r\n".
    for (std::size_t at = head_scanned_; at < head_.size(); ++at) {
        if (head_[at] != '\n') continue;
        std::size_t end = 0;
        if (at + 1 < head_.size() && head_[at + 1] == '\n') end = at + 2;
        else if (at + 2 < head_.size() && head_[at + 1] == '\r' && head_[at + 2] == '\n') end = at + 3;
        else if (at + 2 >= head_.size()) break;  // may yet end: look here again with more bytes
        if (end == 0) continue;
        // The piece may have brought in bytes that follow the head. They are cut off and not
        // counted: with 100 bytes held before and the head ending at 130, 30 are returned and the
        // caller offers the rest again as body.
        head_.resize(end);
        parse_head();
        return end - old_size;
    }
    // An empty line can straddle two pieces with at most its first two bytes already here, so only
    // those are searched again. A head that arrives a byte at a time is not rescanned from its
    // start.
    head_scanned_ = head_.size() >= 2 ? head_.size() - 2 : 0;
    if (head_.size() > MAX_HEAD_BYTES)
        refuse(431, "the request's head is larger than " + std::to_string(MAX_HEAD_BYTES) + " bytes");
    return piece.size();
}

// The lines are views into head_, which must stay unchanged until this returns; what is needed
// later is copied to request_. After a refusal request_ may be partly filled.
void HttpRequestReader::parse_head() {
    std::vector<std::string_view> lines;
    std::string_view rest(head_);
    while (!rest.empty()) {
        // The head ends in a newline, so the search succeeds for each line and end + 1 stays
        // within the text.
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        rest.remove_prefix(end + 1);
    }
    // The extra one is the request line: 65 lines pass, 66 do not.
    if (lines.size() > MAX_HEADER_LINES + 1)
        return refuse(431, "the request has more than " + std::to_string(MAX_HEADER_LINES) + " header lines");

    // METHOD SP TARGET SP HTTP/1.x
    std::string_view request_line = lines.front();
    std::size_t first_space = request_line.find(' ');
    std::size_t last_space = request_line.rfind(' ');
    // "GET /" has a single space, so first and last are the same. With more than two spaces the
    // extra ones fall inside the target, where the check below refuses them.
    if (first_space == std::string_view::npos || first_space == last_space)
        return refuse(400, "malformed request line");
    std::string_view method = request_line.substr(0, first_space);
    std::string_view target = request_line.substr(first_space + 1, last_space - first_space - 1);
    std::string_view version = request_line.substr(last_space + 1);
    if (!is_token(method)) return refuse(400, "malformed method");
    if (target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos ||
        has_control_bytes(target))
        return refuse(400, "the request target must be a path beginning with /");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // "HTTP/2.0" has the right shape and gets 505; "HTTP/2" is only six characters long and
        // gets 400.
        bool http = version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.';
        return refuse(http ? 505 : 400, http ? "only HTTP/1.0 and HTTP/1.1 are spoken" : "malformed request line");
    }
    request_.method = std::string(method);
    request_.target = std::string(target);
    request_.minor_version = version.back() - '0';

    for (std::size_t index = 1; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        if (line.front() == ' ' || line.front() == '\t') return refuse(400, "a folded header line");
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
            return refuse(400, "malformed header line " + std::to_string(index));
        std::string_view value = trimmed(line.substr(colon + 1));
        if (has_control_bytes(value)) return refuse(400, "a control character in header line " + std::to_string(index));
        request_.headers.emplace_back(lowercase(line.substr(0, colon)), std::string(value));
    }

    // What the headers say about the body and the connection.
    std::optional<std::size_t> length;
    bool chunked = false;
    int hosts = 0;
    std::vector<std::string> connection;
    for (const auto& [name, value] : request_.headers) {
        if (name == "host") {
            ++hosts;
        } else if (name == "content-length") {
            for (const std::string& item : list_items(value)) {
                std::size_t number = 0;
                auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
                // Such a number is well formed but too long, so it must be caught before the next
                // check, which would call it malformed.
                if (error == std::errc::result_out_of_range)
                    return refuse(413, "the body is longer than the " + std::to_string(MAX_REQUEST_BODY) + " bytes taken");
                // from_chars stops at the first character it cannot use: "12x" yields 12 without
                // an error, and only the comparison with the end refuses it.
                if (error != std::errc() || end != item.data() + item.size() || item.front() == '-' ||
                    item.front() == '+')
                    return refuse(400, "malformed Content-Length");
                // Equal lengths may repeat, in one header or in several: "5, 5" means 5. With "5,
                // 6" the end of the body would be ambiguous.
                if (length && *length != number) return refuse(400, "two different Content-Length values");
                length = number;
            }
            if (!length) return refuse(400, "malformed Content-Length");
        } else if (name == "transfer-encoding") {
            for (const std::string& item : list_items(value)) {
                // "gzip, chunked" is refused at its first item, and "chunked" named twice at the
                // second.
                if (item != "chunked" || chunked)
                    return refuse(501, "only the chunked transfer encoding is taken, not \"" + printable(value) + "\"");
                chunked = true;
            }
        } else if (name == "content-encoding") {
            for (const std::string& item : list_items(value))
                if (item != "identity")
                    return refuse(415, "bodies are taken as they are: Content-Encoding \"" + printable(value) +
                                           "\" is not");
        } else if (name == "connection") {
            for (std::string& item : list_items(value)) connection.push_back(std::move(item));
        } else if (name == "expect") {
            if (lowercase(value) != "100-continue") return refuse(417, "the only expectation met is 100-continue");
            request_.expects_continue = true;
        }
    }
    if (hosts > 1) return refuse(400, "more than one Host header");
    if (hosts == 0 && request_.minor_version == 1) return refuse(400, "no Host header");
    // Each header would set its own end for the body, and with it the place where the next request
    // begins.
    if (chunked && length) return refuse(400, "both Content-Length and Transfer-Encoding");
    auto has = [&](const char* token) {
        return std::find(connection.begin(), connection.end(), token) != connection.end();
    };
    // The default depends on the version: 1.1 stays open unless told "close", 1.0 closes unless
    // asked for "keep-alive".
    request_.keep_alive = request_.minor_version == 1 ? !has("close") : has("keep-alive");

    bool sends_body = method == "POST" || method == "PUT" || method == "PATCH";
    if (chunked) {
        body_ = Body::chunk_line;
    } else if (length) {
        if (*length > MAX_REQUEST_BODY)
            return refuse(413, "the body is " + std::to_string(*length) + " bytes, more than the " +
                                   std::to_string(MAX_REQUEST_BODY) + " taken");
        body_ = Body::length;
        remaining_ = *length;
    } else if (sends_body) {
        return refuse(411, "a " + request_.method + " needs a Content-Length (or a chunked body)");
    }
    // An empty body has to complete here. read() does not call read_body() without input, so the
    // request would otherwise wait for a byte that need not come.
    if (body_ == Body::none || (body_ == Body::length && remaining_ == 0)) {
        request_.expects_continue = false;
        state_ = State::complete;
    } else {
        state_ = State::body;
    }
}

// Does one step of the framing per call; read() calls again while input remains. A chunked body
// goes from size line to data to line end and back, until a size of 0 leads to the trailer, which
// ends at an empty line.
std::size_t HttpRequestReader::read_body(std::string_view input) {
    // A line of the chunked framing, a byte at a time (they are short);
    // returns whether `line_` now holds a whole line (without its end).
    std::size_t taken = 0;
    auto read_line = [&](std::size_t limit) {
        while (taken < input.size()) {
            char c = input[taken++];
            if (c == '\n') {
                if (!line_.empty() && line_.back() == '\r') line_.pop_back();
                return true;
            }
            line_ += c;
            // False means either that more bytes are needed or that the line is too long. The byte
            // that crosses the limit is kept, so callers can tell the two apart by the size of
            // line_.
            if (line_.size() > limit) return false;
        }
        return false;
    };
    switch (body_) {
        case Body::length:
        case Body::chunk_data: {
            std::size_t piece = std::min(remaining_, input.size());
            request_.body.append(input.substr(0, piece));
            remaining_ -= piece;
            if (remaining_ == 0) {
                if (body_ == Body::length) state_ = State::complete;
                else body_ = Body::chunk_end;
            }
            return piece;
        }
        case Body::chunk_line: {
            bool whole = read_line(MAX_CHUNK_LINE);
            if (line_.size() > MAX_CHUNK_LINE) {
                refuse(400, "a chunk-size line longer than " + std::to_string(MAX_CHUNK_LINE) + " bytes");
                return taken;
            }
            if (!whole) return taken;
            // "1A;name=x" leaves "1A", which is 26 bytes. A prefix is not understood: "0x10"
            // parses as 0, stops at the x and is refused below.
            std::string_view size_text = trimmed(std::string_view(line_).substr(0, line_.find(';')));
            std::size_t size = 0;
            auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
            // Each chunk is held to this room, so the body stays within the maximum and the
            // subtraction cannot wrap. With 65000 bytes held the room is 536, and a chunk of hex
            // 219 (537) is refused before its data is read.
            std::size_t room = MAX_REQUEST_BODY - request_.body.size();
            if (error == std::errc::result_out_of_range || (error == std::errc() && size > room)) {
                refuse(413, "the chunked body grows past the " + std::to_string(MAX_REQUEST_BODY) + " bytes taken");
                return taken;
            }
            if (size_text.empty() || error != std::errc() || end != size_text.data() + size_text.size()) {
                refuse(400, "malformed chunk size \"" + printable(line_) + "\"");
                return taken;
            }
            line_.clear();
            remaining_ = size;
            body_ = size == 0 ? Body::trailer : Body::chunk_data;
            return taken;
        }
        case Body::chunk_end: {
            bool whole = read_line(1);
            // A lone CR may be all that has come so far, so one held byte is not yet an error. A
            // second one that is not a newline is.
            if (!whole && line_.size() <= 1) return taken;
            if (!line_.empty()) {
                refuse(400, "a chunk's data is longer than its size says");
                return taken;
            }
            body_ = Body::chunk_line;
            return taken;
        }
        case Body::trailer: {
            // Trailer fields are read over (none is used), within the room
            // the head left.
            std::size_t room = MAX_HEAD_BYTES - std::min(MAX_HEAD_BYTES, head_.size() + trailer_bytes_);
            bool whole = read_line(room);
            if (line_.size() > room) {
                refuse(431, "the request's head and trailer are larger than " + std::to_string(MAX_HEAD_BYTES) + " bytes");
                return taken;
            }
            if (!whole) return taken;
            if (line_.empty()) {
                state_ = State::complete;
                request_.expects_continue = false;
            }
            // The 2 stands for the line end. The total changes only after a whole line, so the
            // room stays the same while one line arrives in pieces.
            trailer_bytes_ += line_.size() + 2;
            line_.clear();
            return taken;
        }
        case Body::none: break;
    }
    state_ = State::complete;
    return taken;
}

// A status without a case here still goes out, with "Unknown" as its phrase.
const char* http_reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
    }
}
