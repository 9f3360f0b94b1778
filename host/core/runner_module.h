// A PE32 module run for this host by the 32-bit runner (gaugehost-i386 run
// FILE under qemu-i386, contained as core/runner_process.h sets out), started
// once when the module is loaded and kept until it is closed. Requests go
// over the protocol of core/runner_wire.h; the gauge's state comes back to
// be drawn here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/runner_wire.h"
#include "core/variables.h"

// Starts the runners of these PE32 files now, side by side, so that a panel
// of many waits for qemu's start once rather than once per module; each is
// taken up by the RunnerLink made for its file later in this process.
void start_runners_early(const std::vector<std::filesystem::path>& files);

class RunnerLink {
public:
    // Starts the runner on `path` and waits for it to load the module.
    // Throws HostError with the runner's one line (naming the file and the
    // fault) when it cannot.
    explicit RunnerLink(const std::filesystem::path& path);
    ~RunnerLink();
    RunnerLink(const RunnerLink&) = delete;
    RunnerLink& operator=(const RunnerLink&) = delete;

    const std::string& gauge_name() const { return gauge_name_; }
    std::uint32_t default_size() const { return default_size_; }

    // Runs one request with the host's variables and returns the state after
    // it. A request that fails stops the runner: its error is thrown, and so
    // is every later request's.
    RunnerState request(RunnerRequest kind, const VariableStore& variables, std::int32_t first = 0,
                        std::int32_t second = 0);
    // The DIB bytes of bitmap `id`, asked for once and kept.
    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id);

private:
    std::vector<std::uint8_t> exchange(const WireWriter& message, int deadline_ms);
    [[noreturn]] void stop(const std::string& error);

    std::string file_;
    int process_ = -1;  // its process id, also its group's
    int to_runner_ = -1;
    int from_runner_ = -1;
    std::optional<MessageReader> replies_;
    std::optional<std::string> stopped_;  // why the runner no longer answers
    std::string gauge_name_;
    std::uint32_t default_size_ = 0;
    std::map<std::uint32_t, std::optional<std::vector<std::uint8_t>>> bitmaps_;
};
