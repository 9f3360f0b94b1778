#include "core/runner_module.h"

#include "base/error.h"

// The 64-bit Linux host runs the runner; the other builds (Windows, the
// 32-bit host, the web page) load modules themselves and never make a
// RunnerLink.
#if !defined(_WIN32) && !defined(GAUGEHOST_PE32) && !defined(__EMSCRIPTEN__)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/module.h"
#include "core/runner_process.h"

namespace {

// qemu's start and the module's load; then each request: its passes at most
// a second each (the runner's own deadline stops a call sooner), with room
// for a loaded machine.
constexpr int GREETING_DEADLINE_MS = 20'000;
constexpr int REQUEST_DEADLINE_MS = 20'000;
constexpr int CLOSING_DEADLINE_MS = 2'000;

// A runner started, not yet greeted: its process and the host's ends of
// its pipes.
struct StartedRunner {
    int process;
    int to_runner;
    int from_runner;
};

StartedRunner start_runner(const std::filesystem::path& path) {
    std::string file = path.string();
    RunnerProgram program = find_runner_program();
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0) throw HostError(file + ": cannot make a pipe to the 32-bit runner");
    if (pipe2(from, O_CLOEXEC) != 0) {
        close(to[0]);
        close(to[1]);
        throw HostError(file + ": cannot make a pipe from the 32-bit runner");
    }
    StartedRunner started{};
    try {
        started.process = start_contained_runner(program, {"run", file}, {path}, to[0], from[1]);
    } catch (...) {
        for (int fd : {to[0], to[1], from[0], from[1]}) close(fd);
        throw;
    }
    close(to[0]);
    close(from[1]);
    started.to_runner = to[1];
    started.from_runner = from[0];
    return started;
}

// Runners started early, by the file as given; each is taken once.
std::map<std::string, StartedRunner>& early_runners() {
    static std::map<std::string, StartedRunner> runners;
    return runners;
}

}  // namespace

void start_runners_early(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        if (!is_windows_image(file) || early_runners().contains(file.string())) continue;
        try {
            early_runners().emplace(file.string(), start_runner(file));
        } catch (const HostError&) {
            // The RunnerLink made for the file says what is wrong.
        }
    }
}

RunnerLink::RunnerLink(const std::filesystem::path& path) : file_(path.string()) {
    StartedRunner started;
    if (auto early = early_runners().find(file_); early != early_runners().end()) {
        started = early->second;
        early_runners().erase(early);
    } else {
        started = start_runner(path);
    }
    process_ = started.process;
    to_runner_ = started.to_runner;
    from_runner_ = started.from_runner;
    replies_.emplace(from_runner_);

    std::vector<std::uint8_t> greeting;
    try {
        if (!replies_->next(greeting, GREETING_DEADLINE_MS))
            stop("the 32-bit runner did not start (or ended before it loaded the module)");
        WireReader in(greeting, file_);
        if (in.get<std::uint8_t>() == 0) stop(in.get_text());
        gauge_name_ = in.get_text();
        default_size_ = in.get<std::uint32_t>();
    } catch (...) {
        close(to_runner_);
        close(from_runner_);
        kill_runner(process_);
        throw;
    }
}

RunnerLink::~RunnerLink() {
    // Closing its input ends the runner's loop: the module is killed and
    // detached as a process's end does it. A runner that takes too long is
    // killed with its group.
    close(to_runner_);
    std::vector<std::uint8_t> rest;
    if (!stopped_) replies_->next(rest, CLOSING_DEADLINE_MS);
    close(from_runner_);
    kill_runner(process_);
}

void RunnerLink::stop(const std::string& error) {
    stopped_ = error;
    kill(-process_, SIGKILL);
    throw HostError(error);
}

std::vector<std::uint8_t> RunnerLink::exchange(const WireWriter& message, int deadline_ms) {
    if (stopped_) throw HostError(file_ + ": the 32-bit runner stopped before (" + *stopped_ + ")");
    std::vector<std::uint8_t> reply;
    if (!send_message(to_runner_, message.bytes()) || !replies_->next(reply, deadline_ms)) {
        int status = 0;
        if (waitpid(process_, &status, WNOHANG) == process_ && WIFSIGNALED(status))
            stop(file_ + ": the 32-bit runner ended by signal " + std::to_string(WTERMSIG(status)));
        stop(file_ + ": the 32-bit runner did not answer within " + std::to_string(deadline_ms / 1000) + " s");
    }
    return reply;
}

RunnerState RunnerLink::request(RunnerRequest kind, const VariableStore& variables, std::int32_t first,
                                std::int32_t second) {
    WireWriter message;
    message.put(static_cast<std::uint8_t>(kind));
    if (kind == RunnerRequest::update) message.put(static_cast<std::uint32_t>(first));
    if (kind == RunnerRequest::click) {
        message.put(first);
        message.put(second);
    }
    // Every variable written here so far; the others read 0 there as here.
    message.put(static_cast<std::uint32_t>(variables.written().size()));
    for (std::uint32_t id : variables.written()) {
        message.put(id);
        message.put(variables.slot(id));
    }
    std::vector<std::uint8_t> reply = exchange(message, REQUEST_DEADLINE_MS);
    WireReader in(reply, file_);
    if (in.get<std::uint8_t>() == 0) stop(in.get_text());
    return read_state(in);
}

std::optional<std::span<const std::uint8_t>> RunnerLink::bitmap(std::uint32_t id) {
    auto known = bitmaps_.find(id);
    if (known == bitmaps_.end()) {
        WireWriter message;
        message.put(static_cast<std::uint8_t>(RunnerRequest::bitmap));
        message.put(id);
        std::vector<std::uint8_t> reply = exchange(message, REQUEST_DEADLINE_MS);
        WireReader in(reply, file_);
        std::optional<std::vector<std::uint8_t>> dib;
        if (in.get<std::uint8_t>() != 0) dib = in.get_bytes();
        known = bitmaps_.emplace(id, std::move(dib)).first;
    }
    if (!known->second) return std::nullopt;
    return std::span<const std::uint8_t>(*known->second);
}
#else
RunnerLink::RunnerLink(const std::filesystem::path& path) : file_(path.string()) {
    throw HostError(file_ + ": this build runs no 32-bit runner");
}
RunnerLink::~RunnerLink() = default;
void start_runners_early(const std::vector<std::filesystem::path>&) {}
RunnerState RunnerLink::request(RunnerRequest, const VariableStore&, std::int32_t, std::int32_t) {
    throw HostError(file_ + ": this build runs no 32-bit runner");
}
std::optional<std::span<const std::uint8_t>> RunnerLink::bitmap(std::uint32_t) {
    throw HostError(file_ + ": this build runs no 32-bit runner");
}
#endif
