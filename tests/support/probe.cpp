/*
 * Runs the host, natively or under wine, as a child process and turns what it prints into values
 * that tests can check. Every run goes through run_command, which captures both output streams and
 * the exit code; the probe and inspect helpers build its arguments and parse the JSON that comes
 * back. Runs under wine first make sure, under a lock shared between test processes, that the wine
 * prefix exists. The remaining helpers convert doubles to and from the host's text forms and
 * compare records, keeping NaN, the infinities and the sign of zero distinct.
 */
#include "support/probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

extern char** environ;

// The parent reads both pipes as data arrives and waits for the child only afterwards. Reading one
// stream to its end first could deadlock once the child filled the other pipe. If the pipes cannot
// be made, the result keeps its exit code of -1.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
    CommandResult result;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Only 1 and 2 stay open on the pipes: a daemon a program leaves
        // behind (wine's server) must not keep them open.
        for (int end : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(end);
        // The program reads end of file at once instead of waiting on the test's own input.
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        // This runs in the child, so the settings never reach the test process. putenv keeps the
        // pointer, and the strings live until the exec.
        for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the program cannot be started. 127 is the shell's code for that, and
        // _exit skips the exit handlers and buffered output inherited from the test process.
        _exit(127);
    }
    // While the parent held a write end open, its reads would never see end of file and the loop
    // below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // End of file and a read error both retire the pipe. poll ignores a negative
            // descriptor, so the other pipe can be served alone.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal gets 128 plus its number, as in a shell: a segmentation fault,
    // signal 11, gives 139.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string module_path(const std::string& deliverable) {
    return std::string(MODULE_DIR) + "/" + deliverable + ".so";
}

CommandResult probe_raw(const std::string& module, const std::vector<std::string>& steps) {
    std::vector<std::string> argv = {GAUGEHOST, "probe", module};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return run_command(argv);
}

// Works on the text, so the rest keeps its exact formatting: {"file": "/a.so", "x": 1} becomes
// {"x": 1}, with /a.so in file. Text that does not start this way, or has no key after the file,
// comes back unchanged with file empty.
std::string without_file_key(const std::string& probe_out, std::string& file) {
    file.clear();
    const std::string start = "{\"file\": \"";
    if (!probe_out.starts_with(start)) return probe_out;
    std::size_t end = start.size();  // past the string's closing quote
    while (end < probe_out.size() && probe_out[end] != '"') end += probe_out[end] == '\\' ? 2 : 1;
    ++end;
    // An unterminated string leaves end beyond the text; testing that first keeps compare from
    // throwing.
    if (end > probe_out.size() || probe_out.compare(end, 2, ", ") != 0) return probe_out;
    // The slice includes both quotes, so the JSON parser undoes the escapes in the path.
    file = nlohmann::json::parse(probe_out.substr(start.size() - 1, end - (start.size() - 1))).get<std::string>();
    return "{" + probe_out.substr(end + 2);
}

nlohmann::json probe(const std::string& module, const std::vector<std::string>& steps) {
    CommandResult result = probe_raw(module, steps);
    EXPECT_EQ(result.exit_code, 0) << "probe " << module << " failed: " << result.err;
    if (result.exit_code != 0) return nlohmann::json::object();
    return nlohmann::json::parse(result.out);
}

nlohmann::json inspect_records(const std::string& deliverable) {
    CommandResult inspected = run_command({GAUGEHOST, "inspect", module_path(deliverable)});
    EXPECT_EQ(inspected.exit_code, 0) << "inspect " << deliverable << " failed: " << inspected.err;
    return inspected.exit_code == 0 ? nlohmann::json::parse(inspected.out) : nlohmann::json::object();
}

void expect_no_mouse_areas(const nlohmann::json& records) {
    const nlohmann::json& mouse = records.at("mouse");
    // A fatal check, because the entries are indexed below. It leaves only this function; the
    // calling test goes on.
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0].at("type"), "parent");
    EXPECT_EQ(mouse[1].at("type"), "end_parent");
    EXPECT_EQ(mouse[2].at("type"), "end");
    for (const nlohmann::json& rect : mouse) {
        EXPECT_EQ(rect.at("box"), nlohmann::json::array({0, 0, 0, 0}));
        EXPECT_EQ(rect.at("cursor"), -1);
        EXPECT_EQ(rect.at("help_id"), 0);
        EXPECT_EQ(rect.at("flags"), 0);
        EXPECT_EQ(rect.at("event_id"), 0);
        EXPECT_EQ(rect.at("function"), false);
    }
}

namespace {

constexpr const char* WINE64 = "/usr/lib/wine/wine64";

// The first start of wine64 in a new prefix builds it, which takes a while,
// and two first starts at once collide: the tests (separate processes, run in
// parallel) build it once, under a lock, before any of them runs a program.
bool ensure_wine_prefix(const std::string& prefix, const std::vector<std::string>& environment,
                        std::string& why) {
    std::string lock_path = prefix + ".lock";
    // The lock belongs to the open file, and a wine server left running would hold it if it
    // inherited the descriptor; O_CLOEXEC prevents that. The file lies beside the prefix, so it
    // can exist before the prefix does.
    int lock = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        why = "cannot lock " + lock_path;
        if (lock >= 0) close(lock);
        return false;
    }
    // Checked only once the lock is held, so a process that waited finds the prefix another one
    // has just built.
    bool ready = std::filesystem::exists(prefix + "/system.reg");
    if (!ready) {
        CommandResult boot = run_command({WINE64, "wineboot", "-i"}, environment);
        ready = boot.exit_code == 0 && std::filesystem::exists(prefix + "/system.reg");
        if (!ready) why = "wineboot failed in " + prefix + ": " + boot.err;
    }
    // Closing the descriptor releases the lock.
    close(lock);
    return ready;
}

}  // namespace

CommandResult probe_win64(const std::string& deliverable, const std::vector<std::string>& steps) {
    std::string host = std::string(WIN64_DIR) + "/bin/gaugehost.exe";
    // Returned as it stands when something is missing: the exit code is still -1, the output is
    // empty and err holds the reason.
    CommandResult missing;
    if (!std::filesystem::exists(host)) missing.err = "no win64 host at " + host;
    if (!std::filesystem::exists(WINE64)) missing.err = std::string("no wine64 at ") + WINE64;
    if (!missing.err.empty()) return missing;
    std::string prefix = std::string(WIN64_DIR) + "/wineprefix";
    std::vector<std::string> environment = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                                            "WINEDLLOVERRIDES=mscoree,mshtml="};
    if (!ensure_wine_prefix(prefix, environment, missing.err)) return missing;
    std::vector<std::string> argv = {WINE64, host, "probe", deliverable};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return run_command(argv, environment);
}

std::string shipped_module(const std::string& deliverable) {
    return std::string(WIN32_DIR) + "/native/" + deliverable + ".gau";
}

// The reference points into probe_json, which must outlive it; a missing key throws.
const nlohmann::json& element(const nlohmann::json& probe_json, int index) {
    return probe_json.at("elements").at(index);
}

std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0 && std::signbit(value)) return "-0";
    char text[64];
    // Seventeen significant digits are enough for any double to read back exactly: 0.1 becomes
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Hands over to the text overload: variable 11 and 0.5 give "11=0.5".
std::string set_argument(int variable, double value) { return set_argument(variable, number_text(value)); }

std::string set_argument(int variable, const std::string& value_text) {
    return std::to_string(variable) + "=" + value_text;
}

// JSON has no numbers for NaN or the infinities, so these three strings are the only text
// accepted.
double probe_number(const nlohmann::json& value) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
        ADD_FAILURE() << "not a number: " << text;
        return 0;
    }
    if (!value.is_number()) {
        ADD_FAILURE() << "not a number: " << value.dump();
        return 0;
    }
    return value.get<double>();
}

void expect_same_double(double actual, double expected, const std::string& where) {
    std::string lead = where.empty() ? "" : where + ": ";
    // NaN is unequal even to itself, so it is tested apart, before the comparison.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << lead << actual;
        return;
    }
    EXPECT_EQ(actual, expected) << where;
    // 0.0 and -0.0 compare equal above; only the sign bit tells them apart.
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << lead << actual;
}

void expect_display_string_style(const nlohmann::json& element, const std::string& where) {
    EXPECT_EQ(element.at("font_face"), "Courier New") << where;
    EXPECT_EQ(element.at("font_weight"), 400) << where;
    EXPECT_EQ(element.at("font_charset"), 1) << where;
    EXPECT_EQ(element.at("draw_text_flags"), 0x25) << where;
    EXPECT_EQ(element.at("background_color"), 0x493F00) << where;
    EXPECT_EQ(element.at("highlight_color"), 0x5C5C5C) << where;
}
