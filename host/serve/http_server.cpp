/*
 * Serves HTTP with a poll loop, worker threads and a feeder thread. The thread in run() does the
 * reading and writing on connections; it passes each whole request through jobs_ to a worker,
 * which calls the handler and returns the answer through done_, with a byte in the wake pipe. The
 * feeder keeps the newest event for clients that hold a stream open. Both queues, that event and
 * stopping_ are guarded by mutex_, while connections_ is not. listen() comes before run(), and
 * stop() ends run() and the threads.
 */
#include "serve/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/text.h"

namespace {

// Bytes taken from a socket at a time, and how much may wait unread or
// unsent before the server stops reading from that client.
constexpr std::size_t RECEIVE_PIECE = 16 * 1024;
// Compared before a read, which adds at most RECEIVE_PIECE: a client with just under 64 KiB
// waiting can reach just under 80 KiB.
constexpr std::size_t MAX_WAITING_INPUT = 64 * 1024;
// Compared before an answer is added, so a single answer may go past it. Bytes already sent count
// too, because `out` is cleared only when all of it has gone.
constexpr std::size_t MAX_WAITING_OUTPUT = 4 * 1024 * 1024;
// How long a connection closed by the server passes over what its client
// still sends.
constexpr std::chrono::seconds LINGER{2};

// There is no Content-Length, since the stream has no known end: the body lasts until the
// connection closes, which is what "Connection: close" announces.
const std::string EVENT_STREAM_HEAD =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: frame-ancestors 'none'\r\n"
    "Connection: close\r\n\r\n";
// In an event stream a line that begins with a colon is a comment, so the page's EventSource sees
// no event.
const std::string HEARTBEAT = ": still here\n\n";

bool is_loopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        auto ip = ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
        // In host byte order the top byte is the first number of the address, so all of 127.x.x.x
        // counts, not just 127.0.0.1.
        return (ip >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&ip)) return true;
        return IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127;
    }
    return false;
}

bool is_wildcard(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == htonl(INADDR_ANY);
    if (address.ss_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_UNSPECIFIED(&ip)) return true;
        static const std::uint8_t mapped_any[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
        return std::memcmp(ip.s6_addr, mapped_any, 16) == 0;
    }
    return false;
}

// Any family but AF_INET is treated as IPv6. The cast keeps 16 bits, so `port` has to be within 0
// to 65535.
void set_port(ListenAddress& where, int port) {
    if (where.address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(where.address).sin_port = htons(static_cast<std::uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6&>(where.address).sin6_port = htons(static_cast<std::uint16_t>(port));
}

}  // namespace

// Looks the host up, which may block on a name server, and uses the first address found. The port
// is left for listen() to fill in.
ListenAddress resolve_listen_address(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // getaddrinfo returns its own error codes, which gai_strerror puts into words; strerror would
    // not know them.
    if (error != 0 || found == nullptr)
        throw HostError("cannot listen on " + printable(host) + ": " +
                        (error == 0 ? std::string("no address") : ::gai_strerror(error)));
    ListenAddress where;
    // The result belongs to the list that is freed next, so the address is copied out.
    // sockaddr_storage is large enough for either family.
    std::memcpy(&where.address, found->ai_addr, found->ai_addrlen);
    where.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    char text[INET6_ADDRSTRLEN] = {};
    if (where.address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(where.address).sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(where.address).sin6_addr, text, sizeof text);
    where.numeric = text;
    where.loopback = is_loopback(where.address);
    where.wildcard = is_wildcard(where.address);
    return where;
}

std::string http_response(const ApiReply& reply, bool keep_alive, bool head_only) {
    std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + http_reason(reply.status) + "\r\n";
    if (!reply.content_type.empty()) bytes += "Content-Type: " + reply.content_type + "\r\n";
    // The length is that of the full body even when head_only leaves the body out, as a HEAD
    // answer describes what a GET would have brought.
    bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    bytes +=
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "X-Frame-Options: DENY\r\n"
        "Content-Security-Policy: frame-ancestors 'none'\r\n";
    bytes += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head_only) bytes += reply.body;
    return bytes;
}

HttpServer::HttpServer(Handler handler, EventFeed feed, int workers)
    : handler_(std::move(handler)), feed_(std::move(feed)) {
    // Both ends are non-blocking: wake() must not stall on a full pipe, and run() empties the pipe
    // by reading until nothing is left.
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw HostError(std::string("cannot start the server: ") + std::strerror(errno));
    wake_read_ = pipe_ends[0];
    wake_write_ = pipe_ends[1];
    // At least one worker is started even for zero or a negative count, since otherwise requests
    // would queue without an answer.
    for (int index = 0; index < std::max(1, workers); ++index) workers_.emplace_back([this] { worker_loop(); });
    feeder_ = std::thread([this] { feed_loop(); });
}

// run() must have returned by now, because connections_ is used here without a lock. The threads
// are joined before the pipe is closed, as they may still write to it. The feeder can take until
// its current wait for an event ends.
HttpServer::~HttpServer() {
    stop();
    for (std::thread& worker : workers_) worker.join();
    feeder_.join();
    for (auto& [id, connection] : connections_) ::close(connection.socket);
    if (listener_ >= 0) ::close(listener_);
    ::close(wake_read_);
    ::close(wake_write_);
}

int HttpServer::listen(const ListenAddress& given, int port) {
    ListenAddress where = given;
    set_port(where, port);
    // An IPv6 address needs brackets in front of a port: "[::1]:8080", where the plain form would
    // run the two together.
    std::string named = (where.address.ss_family == AF_INET6 ? "[" + where.numeric + "]" : where.numeric) + ":" +
                        std::to_string(port);
    listener_ = ::socket(where.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw HostError("cannot listen on " + named + ": " + std::strerror(errno));
    // SO_REUSEADDR only (not SO_REUSEPORT, which would let a second server
    // share a port in use).
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&where.address), where.length) != 0) {
        // Saved first, because building the message may change errno.
        int error = errno;
        throw HostError("cannot listen on " + named + ": " +
                        (error == EADDRINUSE ? std::string("the port is in use")
                         : error == EADDRNOTAVAIL ? std::string("not an address of this machine")
                                                  : std::string(std::strerror(error))));
    }
    if (::listen(listener_, 128) != 0) throw HostError("cannot listen on " + named + ": " + std::strerror(errno));
    // With port 0 the system picks a free port, so the real one is read back from the socket and
    // returned in host byte order.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                            : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
}

// May be called from another thread than run(), and more than once. The flag is set under the
// mutex so that a worker between its test and its wait cannot miss the notification; the pipe byte
// gets run() out of poll.
void HttpServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    wake();
}

void HttpServer::wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_write_, &byte, 1);  // a full pipe is awake already
}

void HttpServer::worker_loop() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Stopping comes before the queue, so jobs still waiting are dropped rather than
            // worked off.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is already released, so a slow handler holds up neither the other workers nor
        // the poll loop. The connection is named by its id, because it may be closed before the
        // answer is ready.
        Done done{job.connection, {}, job.request.keep_alive, job.request.method == "HEAD"};
        try {
            done.answer = handler_(job.request);
        } catch (const std::exception& error) {
            // An exception from the handler becomes a 500 for this one client, and the worker goes
            // on to its next job.
            done.answer.reply = {500, "application/json", error_json(std::string("the server failed: ") + error.what())};
        }
        {
            std::lock_guard lock(mutex_);
            done_.push_back(std::move(done));
        }
        wake();
    }
}

void HttpServer::feed_loop() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        // The half second bounds how long a stop goes unnoticed when there are no events.
        std::optional<std::string> event = feed_.next(std::chrono::milliseconds(500));
        if (!event) continue;
        {
            std::lock_guard lock(mutex_);
            // Only the newest event is kept: one that arrives before run() has taken the last
            // replaces it, so streams may skip events.
            latest_event_ = std::move(*event);
            new_event_ = true;
        }
        wake();
    }
}

void HttpServer::run() {
    std::vector<pollfd> polled;
    std::vector<std::uint64_t> polled_ids;
    while (true) {
        polled.clear();
        polled_ids.clear();
        // The two fixed entries come first, so the connection at position i in polled_ids is at i
        // + 2 in `polled`.
        polled.push_back({wake_read_, POLLIN, 0});
        polled.push_back({listener_, POLLIN, 0});
        for (auto& [id, connection] : connections_) {
            short events = 0;
            bool room = connection.in.size() < MAX_WAITING_INPUT && connection.out.size() < MAX_WAITING_OUTPUT;
            // After the client's end of stream the socket stays readable, so asking for POLLIN
            // again would make poll return at once, over and over.
            if (!connection.peer_closed && (connection.lingering || (room && !connection.close_after_write)))
                events |= POLLIN;
            // Asked for only with something to send, since an idle socket is nearly always
            // writable and would keep the loop spinning.
            if (connection.out_sent < connection.out.size()) events |= POLLOUT;
            polled.push_back({connection.socket, events, 0});
            polled_ids.push_back(id);
        }
        // Wake at least once a second for the timeouts and the streams'
        // heartbeats.
        if (::poll(polled.data(), polled.size(), 1000) < 0 && errno != EINTR)
            throw HostError(std::string("the server's poll failed: ") + std::strerror(errno));

        // The pipe is emptied before done_ is read. A worker queues its answer first and wakes
        // second, so an answer that comes after the emptying leaves a byte for the next poll. In
        // the other order it could lie there until the timeout.
        if (polled[0].revents & POLLIN) {
            char drain[256];
            while (::read(wake_read_, drain, sizeof drain) > 0) {
            }
        }
        std::vector<Done> done;
        std::string event;
        bool new_event = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            done.swap(done_);
            if (new_event_) {
                event = latest_event_;
                new_event = true;
                new_event_ = false;
            }
        }
        for (const Done& each : done) finish(each);
        if (new_event)
            for (auto& [id, connection] : connections_) {
                if (!connection.stream) continue;
                // An event partly sent cannot be replaced without garbling the stream.
                if (connection.out_sent < connection.out.size()) {
                    connection.stream_behind = true;  // sent the latest once this one is out
                } else {
                    connection.out = event;
                    connection.out_sent = 0;
                    connection.stream_sent = Clock::now();
                }
            }

        for (std::size_t index = 0; index < polled_ids.size(); ++index) {
            std::uint64_t id = polled_ids[index];
            auto found = connections_.find(id);
            // finish() above may have closed a connection that was polled, which is why ids are
            // looked up again instead of keeping pointers.
            if (found == connections_.end()) continue;
            Connection& connection = found->second;
            short revents = polled[index + 2].revents;
            bool alive = true;
            // Errors and hang-ups also go to receive(), where recv reports which it is.
            if (revents & (POLLIN | POLLHUP | POLLERR)) alive = receive(connection);
            if (alive && (revents & POLLOUT)) alive = send_out(connection);
            if (!alive) {
                close(id);
                continue;
            }
            // Also called without any socket event, which sends a stream event queued above in
            // this same round. It may close the connection, so `connection` must not be used
            // afterwards.
            advance(id, connection);
        }
        if (polled[1].revents & POLLIN) accept_all();
        check_timeouts(Clock::now());
    }
}

void HttpServer::accept_all() {
    while (true) {
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) return;  // EAGAIN: all taken; anything else: try again on the next round
        // A client over the limit is accepted just to be told so, as otherwise it would wait in
        // the backlog without an answer.
        if (connections_.size() >= MAX_CONNECTIONS) {
            std::string busy = http_response({503, "application/json", error_json("the server has too many connections")},
                                             false, false);
            // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
            // would by default end the process.
            [[maybe_unused]] ssize_t ignored = ::send(socket, busy.data(), busy.size(), MSG_NOSIGNAL);
            ::close(socket);
            continue;
        }
        int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        Connection connection;
        connection.socket = socket;
        connection.last_progress = Clock::now();
        // Ids are counted up and not reused, unlike socket numbers, so a late answer cannot reach
        // a newer client.
        connections_.emplace(next_id_++, std::move(connection));
    }
}

bool HttpServer::receive(Connection& connection) {
    char buffer[RECEIVE_PIECE];
    ssize_t got = ::recv(connection.socket, buffer, sizeof buffer, 0);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) {
        // The client sent all it will; what it sent is still answered.
        connection.peer_closed = true;
        return true;
    }
    connection.last_progress = Clock::now();
    if (connection.stream || connection.lingering) return true;  // read only to be passed over
    // The request's clock starts with its first bytes and is not moved by later ones, so sending a
    // byte now and then does not extend the time allowed.
    if (connection.in.empty() && connection.reader.state() == HttpRequestReader::State::head &&
        connection.request_began == Clock::time_point{})
        connection.request_began = connection.last_progress;
    connection.in.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool HttpServer::send_out(Connection& connection) {
    while (connection.out_sent < connection.out.size()) {
        ssize_t sent = ::send(connection.socket, connection.out.data() + connection.out_sent,
                              connection.out.size() - connection.out_sent, MSG_NOSIGNAL);
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.out_sent += static_cast<std::size_t>(sent);
        connection.last_progress = Clock::now();
    }
    connection.out.clear();
    connection.out_sent = 0;
    // The stream missed one or more events while its last one was going out. It gets the newest in
    // their place, and the ones between are skipped.
    if (connection.stream && connection.stream_behind) {
        std::lock_guard lock(mutex_);
        connection.out = latest_event_;
        connection.stream_behind = false;
        connection.stream_sent = Clock::now();
    }
    return true;
}

// Moves a connection as far as it can go now: parses waiting input, hands over a request, sends
// output and closes when done. It runs after socket events, after a worker's answer and after a
// timeout, and may destroy `connection`.
void HttpServer::advance(std::uint64_t id, Connection& connection) {
    using State = HttpRequestReader::State;
    // A client that does not read its answers is not served more of them.
    while (!connection.busy && !connection.close_after_write && !connection.stream &&
           connection.out.size() < MAX_WAITING_OUTPUT) {
        std::size_t taken = connection.reader.read(connection.in);
        connection.in.erase(0, taken);
        State state = connection.reader.state();
        if (state == State::complete) {
            HttpRequest request = connection.reader.take_request();
            // Taken before the reset, which replaces the whole reader. Bytes of a following
            // request are safe from it, as they are still in connection.in.
            connection.reader.reset();
            connection.continue_sent = false;
            connection.request_began = connection.in.empty() ? Clock::time_point{} : Clock::now();
            // One request per connection is out at a time, so pipelined requests are answered in
            // the order they came, whichever worker is faster.
            connection.busy = true;
            {
                std::lock_guard lock(mutex_);
                jobs_.push_back({id, std::move(request)});
            }
            work_.notify_one();
            break;
        }
        if (state == State::refused) {
            const HttpRefusal& refusal = connection.reader.refusal();
            ApiReply answer{refusal.status, "application/json", error_json(refusal.message)};
            connection.out += http_response(answer, false, false);
            connection.close_after_write = true;
            // Where the next request would begin is unknown after a refusal, so what is buffered
            // is of no use.
            connection.in.clear();
            break;
        }
        if (state == State::body && connection.reader.request().expects_continue && !connection.continue_sent) {
            connection.out += "HTTP/1.1 100 Continue\r\n\r\n";
            connection.continue_sent = true;
        }
        if (connection.in.empty() || taken == 0) break;
    }
    // Tried at once rather than after the next poll, as the socket usually has room; what does not
    // fit waits for POLLOUT.
    if (connection.out_sent < connection.out.size() && !send_out(connection)) {
        close(id);
        return;
    }
    // Closed when all is said: when the client has sent its last request
    // (one it did not finish is not carried out), or when a stream's page
    // has gone. After a refusal or a "Connection: close" the server stops
    // sending and passes over what still comes for a while, so that the
    // client, perhaps still sending a body refused, reads the answer
    // rather than a reset.
    bool drained = connection.out.empty();
    if (!drained || connection.busy) return;
    if (connection.peer_closed) {
        close(id);
    } else if (connection.close_after_write && !connection.lingering) {
        ::shutdown(connection.socket, SHUT_WR);
        connection.lingering = true;
        // The time is fixed here and not extended by what arrives, so a client that keeps sending
        // cannot hold the connection open.
        connection.linger_until = Clock::now() + LINGER;
        connection.in.clear();
    }
}

void HttpServer::finish(const Done& done) {
    auto found = connections_.find(done.connection);
    if (found == connections_.end()) return;  // the client has gone
    Connection& connection = found->second;
    connection.busy = false;
    if (done.answer.event_stream) {
        open_stream(connection, done);
    } else {
        // A client that has half-closed still gets every answer, also to
        // the requests it pipelined before.
        connection.out += http_response(done.answer.reply, done.keep_alive, done.head_only);
        // Set after the answer is queued, so the output still drains, while advance() takes up no
        // further request.
        if (!done.keep_alive) connection.close_after_write = true;
    }
    advance(done.connection, connection);
}

void HttpServer::open_stream(Connection& connection, const Done& done) {
    if (streams_ >= MAX_EVENT_STREAMS) {
        connection.out += http_response(
            {503, "application/json",
             error_json("too many event streams are open (at most " + std::to_string(MAX_EVENT_STREAMS) + ")")},
            false, done.head_only);
        connection.close_after_write = true;
        return;
    }
    connection.stream = true;
    connection.in.clear();
    ++streams_;
    // Called on the thread in run(), outside the mutex, so a callback that takes long holds up all
    // connections.
    if (feed_.stream_opened) feed_.stream_opened();
    connection.out += EVENT_STREAM_HEAD;
    std::lock_guard lock(mutex_);
    // A new page gets the newest event with the head, instead of staying empty until something
    // changes.
    connection.out += latest_event_;
    connection.stream_sent = Clock::now();
}

void HttpServer::close(std::uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    // Pairs with open_stream(): a stream refused for the limit was not marked or counted, so it
    // does not lower the count here.
    if (found->second.stream) {
        --streams_;
        if (feed_.stream_closed) feed_.stream_closed();
    }
    ::close(found->second.socket);
    connections_.erase(found);
}

// Closing erases from connections_, which would break the loop over it, so ids are gathered first
// and acted on afterwards. Busy connections are left alone: there the server is the slow side.
void HttpServer::check_timeouts(Clock::time_point now) {
    std::vector<std::uint64_t> expired, timed_out;
    for (auto& [id, connection] : connections_) {
        if (connection.busy) continue;
        if (connection.lingering) {
            if (now > connection.linger_until) expired.push_back(id);
            continue;
        }
        bool writing = connection.out_sent < connection.out.size();
        if (writing) {
            if (now - connection.last_progress > WRITE_TIMEOUT) expired.push_back(id);
            continue;
        }
        if (connection.stream) {
            if (now - connection.stream_sent >= STREAM_HEARTBEAT) {
                // Nothing is waiting to be sent at this point, so replacing the output loses no
                // event.
                connection.out = HEARTBEAT;
                connection.out_sent = 0;
                connection.stream_sent = now;
            }
            continue;
        }
        if (connection.close_after_write) continue;
        bool reading = connection.request_began != Clock::time_point{};
        if (reading && now - connection.request_began > REQUEST_TIMEOUT) {
            // Too slow to send its request: told so, and closed.
            connection.out = http_response(
                {408, "application/json",
                 error_json("the request did not arrive whole within " + std::to_string(REQUEST_TIMEOUT.count()) +
                            " seconds")},
                false, false);
            connection.out_sent = 0;
            connection.close_after_write = true;
            connection.last_progress = now;
            connection.in.clear();
            timed_out.push_back(id);
        } else if (!reading && now - connection.last_progress > IDLE_TIMEOUT) {
            expired.push_back(id);
        }
    }
    for (std::uint64_t id : expired) close(id);
    // advance() sends the 408 and may close the connection, hence the fresh lookup for each id.
    for (std::uint64_t id : timed_out)
        if (auto found = connections_.find(id); found != connections_.end()) advance(id, found->second);
}
