// The live panel's HTTP/1.1 transport, small and of our own so that no
// client can hold it or make it spend without bound:
//
// - one thread reads and writes every connection (poll), so an open event
//   stream or a slow client holds no thread; a few workers answer the
//   requests, so a long one (a thousand update passes) does not stop the
//   others;
// - requests are read with HttpRequestReader's limits (head, header lines,
//   body, chunked bodies counted as they come, no Content-Encoding);
// - pipelined requests are answered one after another, in order; a request
//   carried out is always answered (also when the client has half-closed),
//   and one that is not read whole is not carried out;
// - timeouts: a request must arrive whole within REQUEST_TIMEOUT of its
//   first byte (else 408 and the connection is closed), a connection idle
//   between requests is closed after IDLE_TIMEOUT, one that takes nothing
//   of what is written to it for WRITE_TIMEOUT is dropped;
// - at most MAX_CONNECTIONS connections (beyond: 503 and closed) and
//   MAX_EVENT_STREAMS event streams (beyond: 503); a stream is sent the
//   latest event each time it has taken the one before, never a backlog.
//
// Linux only (the live panel is).
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serve/api.h"
#include "serve/http_request.h"

inline constexpr std::size_t MAX_CONNECTIONS = 256;
inline constexpr std::size_t MAX_EVENT_STREAMS = 32;
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{10};
inline constexpr std::chrono::seconds IDLE_TIMEOUT{60};
inline constexpr std::chrono::seconds WRITE_TIMEOUT{10};
// A stream that has been sent nothing for this long gets a comment line, so
// that a closed page is noticed.
inline constexpr std::chrono::seconds STREAM_HEARTBEAT{2};

// Where the server listens: the address --host resolves to.
struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string numeric;  // "127.0.0.1", "::1"
    bool loopback = false;  // 127.0.0.0/8, ::1, ::ffff:127.0.0.0/104
    bool wildcard = false;  // 0.0.0.0 or ::: every address of the machine
};

// Resolves `host` (a name or an address in any form the system reads) to
// the address to listen on. Throws HostError naming it when it resolves to
// none.
ListenAddress resolve_listen_address(const std::string& host);

// What the server does with a request: answer it, or make the connection an
// event stream.
struct HttpAnswer {
    ApiReply reply;
    bool event_stream = false;
};

// The bytes of a whole response (status line, headers, body; no body for
// HEAD), with the headers every answer carries: no caching, no sniffing, no
// framing by other pages.
std::string http_response(const ApiReply& reply, bool keep_alive, bool head_only);

class HttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;
    // The event streams' source: blocks up to the given time for the next
    // event and returns it as text/event-stream bytes, or nothing.
    struct EventFeed {
        std::function<std::optional<std::string>(std::chrono::milliseconds)> next;
        std::function<void()> stream_opened, stream_closed;
    };

    HttpServer(Handler handler, EventFeed feed, int workers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds to `where` and `port` (0: any free one) and listens; returns the
    // port. Throws HostError naming the address when it cannot.
    int listen(const ListenAddress& where, int port);
    // Serves until stop().
    void run();
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int socket = -1;
        std::string in;  // received, not yet taken by the reader
        HttpRequestReader reader;
        Clock::time_point request_began{};  // first byte of the request being read
        bool continue_sent = false;
        std::string out;
        std::size_t out_sent = 0;
        Clock::time_point last_progress{};  // of reading or writing
        bool busy = false;                  // a worker has its request
        bool close_after_write = false;
        bool lingering = false;  // answered and half-closed; what comes is passed over
        Clock::time_point linger_until{};
        bool peer_closed = false;
        bool stream = false;
        bool stream_behind = false;  // an event came while the last was still being sent
        Clock::time_point stream_sent{};
    };
    struct Job {
        std::uint64_t connection;
        HttpRequest request;
    };
    struct Done {
        std::uint64_t connection;
        HttpAnswer answer;
        bool keep_alive;
        bool head_only;
    };

    void worker_loop();
    void feed_loop();
    void wake();
    void accept_all();
    // Reads what the connection sent; false when it is gone.
    bool receive(Connection& connection);
    bool send_out(Connection& connection);
    // Takes requests from the received bytes while the connection is free.
    void advance(std::uint64_t id, Connection& connection);
    void finish(const Done& done);
    void open_stream(Connection& connection, const Done& done);
    void close(std::uint64_t id);
    void check_timeouts(Clock::time_point now);

    Handler handler_;
    EventFeed feed_;
    int listener_ = -1;
    int wake_read_ = -1, wake_write_ = -1;
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t next_id_ = 1;
    std::size_t streams_ = 0;

    std::mutex mutex_;  // guards the queues, the latest event and stopping_
    std::condition_variable work_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    std::string latest_event_;
    bool new_event_ = false;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread feeder_;
};
