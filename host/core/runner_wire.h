// The protocol between the 64-bit host and the 32-bit runner that runs a
// PE32 module for it (gaugehost-i386 run FILE, under qemu-i386), over a pair
// of pipes. The runner does only what the gauge needs and the host draws.
//
// Every message is a 32-bit length and that many bytes. The runner first
// sends a Greeting (the module loaded, or why not). Then each Request from
// the host gets one Reply: the request's error, or the gauge's state after
// it. A runner that sends an error has stopped; the host ends it.
//
// Variables live in the host (gauges of one panel share them): a request
// carries every slot the host holds, and the reply every slot the runner's
// bindings wrote. Key events come once, in the reply after the request that
// fired them. Element records travel as the module's own 32-bit bytes, which
// the host reads by the 32-bit layout (frame/record_layout.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Bytes of one message, written and read in order (little-endian, as both
// sides are).
class WireWriter {
public:
    template <typename T>
    void put(T value) {
        std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof value);
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    void put_bytes(const void* data, std::size_t size);
    void put_text(const std::string& text);
    void put_optional(const std::optional<double>& value);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads a message; reading past its end throws HostError naming `what`.
class WireReader {
public:
    WireReader(const std::vector<std::uint8_t>& bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}
    template <typename T>
    T get() {
        T value;
        take(&value, sizeof value);
        return value;
    }
    std::vector<std::uint8_t> get_bytes();
    std::string get_text();
    std::optional<double> get_optional();
    bool at_end() const { return at_ == bytes_.size(); }

private:
    void take(void* out, std::size_t size);
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
    std::string what_;
};

// The largest message either side accepts: the bitmaps of a gauge come one
// at a time, and no state comes near it.
inline constexpr std::uint32_t MAX_WIRE_MESSAGE = 64u << 20;

// Writes one message to `fd` (one system call where the pipe takes it);
// false when the pipe is gone.
bool send_message(int fd, const std::vector<std::uint8_t>& bytes);

// Reads messages from one pipe, as much as has come at each read.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}
    // The next message into `bytes`; false at the end of the pipe, on a read
    // error or on a length beyond MAX_WIRE_MESSAGE. With a deadline
    // (milliseconds, -1 for none), also false when nothing whole comes by then.
    bool next(std::vector<std::uint8_t>& bytes, int deadline_ms = -1);

private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
};

enum class RunnerRequest : std::uint8_t {
    install = 'I',
    update = 'U',       // u32 passes
    click = 'C',        // i32 x, i32 y
    kill = 'K',
    no_bindings = 'N',  // key events change no variable from now on
    bitmap = 'B',       // u32 id: the reply is u8 found, then the DIB bytes
};

// Greeting: u8 loaded; then text error, or text gauge name, u32 default size.
// Request: u8 RunnerRequest, its arguments, then u32 count and (u32 id, u64
// slot) for every variable the host holds.
// Reply: u8 ok; then text error, or the state:
struct WireMouseArea {
    std::int32_t list_index;
    std::int64_t x, y, width, height;
    std::uint32_t flags, event_id;
    bool has_function;
};

struct WireNeedleRow {
    std::int32_t x, y;
    double value;
};

// An element's record, its needle table and its text come only when they
// differ from what the last reply sent (the first reply after the tree
// changes sends them all).
struct WireElement {
    std::int32_t parent;
    std::uint32_t kind;
    std::vector<std::uint8_t> record;  // the 32-bit record's bytes; empty: as before
    std::optional<double> result, result_x, result_y;
    bool text_as_before = false;
    std::optional<std::string> text;   // a string element's buffer up to its zero
    std::vector<WireNeedleRow> needle_rows;  // with the record
};

struct WireEvent {
    std::uint32_t id;
    std::int32_t value;
    std::uint8_t by_click;
};

struct WireWindow {
    std::uint32_t id;
    bool open;
    std::int32_t toggles;
};

struct RunnerState {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> written;  // variables the request wrote
    bool installed = false;
    bool mouse_registered = false;
    std::int32_t gauge_width = 0, gauge_height = 0;
    std::vector<WireEvent> events;
    std::uint64_t events_left_out = 0;
    std::vector<WireWindow> windows;
    std::vector<std::uint32_t> initialized_vars;
    std::vector<std::uint32_t> looked_up_vars;
    std::vector<WireMouseArea> mouse_areas;
    std::vector<WireElement> elements;
};

void write_state(WireWriter& out, const RunnerState& state);
RunnerState read_state(WireReader& in);
