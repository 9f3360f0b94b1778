/*
 * Packs values into messages, takes them out again and moves whole messages through a pipe. A
 * sender fills a WireWriter, as write_state does, and gives its bytes to send_message, which puts
 * the length in front. On the other side MessageReader::next cuts one message out of the stream,
 * and a WireReader takes the values from it in the order they were put. Nothing in a message tells
 * a field's name or type, so write_state and read_state must change together. A message that ends
 * too soon throws HostError, while a failing pipe only returns false.
 */
#include "core/runner_wire.h"

#if !defined(_WIN32)
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/error.h"

// The count goes first, so 3 bytes take 7 in the message. An empty block is its zero count alone,
// and data, not touched then, may be null.
void WireWriter::put_bytes(const void* data, std::size_t size) {
    put(static_cast<std::uint32_t>(size));
    std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    if (size > 0) std::memcpy(bytes_.data() + at, data, size);
}

void WireWriter::put_text(const std::string& text) { put_bytes(text.data(), text.size()); }

void WireWriter::put_optional(const std::optional<double>& value) {
    put<std::uint8_t>(value.has_value());
    if (value) put(*value);
}

void WireReader::take(void* out, std::size_t size) {
    // Comparing with what is left cannot wrap, as at_ never passes the end, whereas at_ + size
    // could where size_t has 32 bits.
    if (bytes_.size() - at_ < size) throw HostError(what_ + ": a message from the 32-bit runner ends too soon");
    std::memcpy(out, bytes_.data() + at_, size);
    at_ += size;
}

std::vector<std::uint8_t> WireReader::get_bytes() {
    auto size = get<std::uint32_t>();
    // Checked before the vector is made, so a false length throws instead of allocating up to 4
    // GiB.
    if (bytes_.size() - at_ < size) throw HostError(what_ + ": a message from the 32-bit runner ends too soon");
    std::vector<std::uint8_t> bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return bytes;
}

std::string WireReader::get_text() {
    std::vector<std::uint8_t> bytes = get_bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::optional<double> WireReader::get_optional() {
    if (get<std::uint8_t>() == 0) return std::nullopt;
    return get<double>();
}

// Sends the length and the payload with one writev, and again for whatever the pipe did not take.
// The caller keeps to MAX_WIRE_MESSAGE, as next on the other side refuses a longer one.
bool send_message(int fd, const std::vector<std::uint8_t>& bytes) {
    auto size = static_cast<std::uint32_t>(bytes.size());
    iovec parts[2] = {{&size, sizeof size}, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
    std::size_t left = sizeof size + bytes.size();
    int first = 0;
    while (left > 0) {
        ssize_t written = writev(fd, parts + first, 2 - first);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        left -= static_cast<std::size_t>(written);
        // Moves the parts past what was written. With a payload of 10, a write of 6 uses up the 4
        // length bytes and 2 of the payload, so the next call sends 8 bytes from part 1. The index
        // stops at 1 to stay inside the array.
        for (auto done = static_cast<std::size_t>(written); done > 0;) {
            std::size_t taken = std::min(done, parts[first].iov_len);
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            done -= taken;
            if (parts[first].iov_len == 0 && first < 1) ++first;
        }
    }
    return true;
}

// Bytes beyond the returned message stay in buffer_ from start_ on, so a later call may answer
// without touching the pipe. A timeout loses nothing: the partial message waits for the next call.
// The deadline spans the whole message, not each read.
bool MessageReader::next(std::vector<std::uint8_t>& bytes, int deadline_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (true) {
        std::size_t held = buffer_.size() - start_;
        if (held >= 4) {
            std::uint32_t size;
            std::memcpy(&size, buffer_.data() + start_, 4);
            if (size > MAX_WIRE_MESSAGE) return false;
            if (held >= 4 + std::size_t{size}) {
                bytes.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4),
                             buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4 + size));
                start_ += 4 + size;
                return true;
            }
        }
        if (start_ > 0) {  // what is held moves to the front
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        if (deadline_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() < 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            // left is cut to whole milliseconds, and the 1 added makes up for the lost fraction:
            // with 0.4 ms to go, poll waits up to 1 ms rather than spinning on 0.
            int polled = poll(&ready, 1, static_cast<int>(left.count()) + 1);
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return false;
        }
        std::size_t at = buffer_.size();
        buffer_.resize(at + 65536);
        ssize_t got = read(fd_, buffer_.data() + at, 65536);
        // Cut back to what came before any exit or retry, or a failed read would leave 65536 zero
        // bytes to be taken for a message.
        buffer_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
    }
}

void write_state(WireWriter& out, const RunnerState& state) {
    out.put(static_cast<std::uint32_t>(state.written.size()));
    for (auto [id, slot] : state.written) {
        out.put(id);
        out.put(slot);
    }
    out.put<std::uint8_t>(state.installed);
    out.put<std::uint8_t>(state.mouse_registered);
    out.put(state.gauge_width);
    out.put(state.gauge_height);
    out.put(static_cast<std::uint32_t>(state.events.size()));
    for (const WireEvent& event : state.events) {
        out.put(event.id);
        out.put(event.value);
        out.put(event.by_click);
    }
    out.put(state.events_left_out);
    out.put(static_cast<std::uint32_t>(state.windows.size()));
    for (const WireWindow& window : state.windows) {
        out.put(window.id);
        out.put<std::uint8_t>(window.open);
        out.put(window.toggles);
    }
    for (const auto* ids : {&state.initialized_vars, &state.looked_up_vars}) {
        out.put(static_cast<std::uint32_t>(ids->size()));
        for (std::uint32_t id : *ids) out.put(id);
    }
    out.put(static_cast<std::uint32_t>(state.mouse_areas.size()));
    // Field by field rather than as one block: inside a struct an int64 aligns to 4 bytes on i386
    // and to 8 on x86-64, so x would sit at offset 4 on one side and 8 on the other.
    for (const WireMouseArea& area : state.mouse_areas) {
        out.put(area.list_index);
        out.put(area.x);
        out.put(area.y);
        out.put(area.width);
        out.put(area.height);
        out.put(area.flags);
        out.put(area.event_id);
        out.put<std::uint8_t>(area.has_function);
    }
    out.put(static_cast<std::uint32_t>(state.elements.size()));
    for (const WireElement& element : state.elements) {
        out.put(element.parent);
        out.put(element.kind);
        out.put_bytes(element.record.data(), element.record.size());
        out.put_optional(element.result);
        out.put_optional(element.result_x);
        out.put_optional(element.result_y);
        // 2 keeps the text of the last reply, 1 has a text after it, 0 means none. text must be
        // empty with text_as_before, since read_state takes no text after a 2 and would read on
        // from the wrong byte.
        out.put<std::uint8_t>(element.text_as_before ? 2 : element.text.has_value() ? 1 : 0);
        if (element.text) out.put_text(*element.text);
        out.put(static_cast<std::uint32_t>(element.needle_rows.size()));
        for (const WireNeedleRow& row : element.needle_rows) {
            out.put(row.x);
            out.put(row.y);
            out.put(row.value);
        }
    }
}

RunnerState read_state(WireReader& in) {
    RunnerState state;
    // Counts are bounded by the message itself: each entry takes bytes.
    auto count = [&] { return in.get<std::uint32_t>(); };
    for (std::uint32_t n = count(), i = 0; i < n; ++i) {
        // Read into a variable first: two gets among the arguments of one call could run in either
        // order and swap id and slot.
        auto id = in.get<std::uint32_t>();
        state.written.emplace_back(id, in.get<std::uint64_t>());
    }
    state.installed = in.get<std::uint8_t>() != 0;
    state.mouse_registered = in.get<std::uint8_t>() != 0;
    state.gauge_width = in.get<std::int32_t>();
    state.gauge_height = in.get<std::int32_t>();
    for (std::uint32_t n = count(), i = 0; i < n; ++i) {
        WireEvent event;
        event.id = in.get<std::uint32_t>();
        event.value = in.get<std::int32_t>();
        event.by_click = in.get<std::uint8_t>();
        state.events.push_back(event);
    }
    state.events_left_out = in.get<std::uint64_t>();
    for (std::uint32_t n = count(), i = 0; i < n; ++i) {
        WireWindow window;
        window.id = in.get<std::uint32_t>();
        window.open = in.get<std::uint8_t>() != 0;
        window.toggles = in.get<std::int32_t>();
        state.windows.push_back(window);
    }
    for (auto* ids : {&state.initialized_vars, &state.looked_up_vars})
        for (std::uint32_t n = count(), i = 0; i < n; ++i) ids->push_back(in.get<std::uint32_t>());
    for (std::uint32_t n = count(), i = 0; i < n; ++i) {
        WireMouseArea area;
        area.list_index = in.get<std::int32_t>();
        area.x = in.get<std::int64_t>();
        area.y = in.get<std::int64_t>();
        area.width = in.get<std::int64_t>();
        area.height = in.get<std::int64_t>();
        area.flags = in.get<std::uint32_t>();
        area.event_id = in.get<std::uint32_t>();
        area.has_function = in.get<std::uint8_t>() != 0;
        state.mouse_areas.push_back(area);
    }
    for (std::uint32_t n = count(), i = 0; i < n; ++i) {
        WireElement element;
        element.parent = in.get<std::int32_t>();
        element.kind = in.get<std::uint32_t>();
        element.record = in.get_bytes();
        element.result = in.get_optional();
        element.result_x = in.get_optional();
        element.result_y = in.get_optional();
        auto text = in.get<std::uint8_t>();
        element.text_as_before = text == 2;
        if (text == 1) element.text = in.get_text();
        for (std::uint32_t rows = count(), r = 0; r < rows; ++r) {
            WireNeedleRow row;
            row.x = in.get<std::int32_t>();
            row.y = in.get<std::int32_t>();
            row.value = in.get<double>();
            element.needle_rows.push_back(row);
        }
        state.elements.push_back(std::move(element));
    }
    return state;
}
#endif
