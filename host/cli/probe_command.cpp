// gaugehost probe MODULE [STEP]...: loads and installs the module, runs the
// steps in order and prints the gauge's state as one JSON object. Steps are
// all checked before anything runs, and the JSON is built in memory and
// printed only at the end, so a failure leaves stdout empty.
#include "cli/probe_command.h"

#include <cstdio>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "base/error.h"
#include "base/files.h"
#include "cli/commands.h"
#include "core/i386_host.h"
#include "core/module.h"
#include "core/probe.h"

int run_probe(const CommandLine& line) {
#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
    // A .gau as it ships runs in the 32-bit host, which prints for itself.
    std::filesystem::path module = resolve_module(line.plan.module);
    if (is_windows_image(module)) return run_in_i386_host("probe", line.arguments, module);
#endif
    write_stdout(probe_output(line.plan));
    return 0;
}

const CommandSpec& probe_command() {
    static const CommandSpec command = {
        .name = "probe",
        .summary = "run steps on a gauge and print its state as JSON",
        .operand = "MODULE",
        .operand_help = "a module file, or a deliverable name looked up beside the host",
        .takes_steps = true,
        .examples = {"probe monoread --set 64=2560 --update 1", "probe {share}/monoread.gau --set 64=2560 --update 1"},
        .run = run_probe,
    };
    return command;
}

#if !defined(_WIN32)
ProbeOutcome probe_captured(const std::vector<std::string>& arguments) {
    std::vector<std::string> command_line = {"probe"};
    command_line.insert(command_line.end(), arguments.begin(), arguments.end());
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* captured[2] = {std::tmpfile(), std::tmpfile()};
    if (captured[0] == nullptr || captured[1] == nullptr) throw HostError("cannot make a temporary file");
    int saved[2] = {dup(1), dup(2)};
    dup2(fileno(captured[0]), 1);
    dup2(fileno(captured[1]), 2);
    ProbeOutcome outcome;
    outcome.exit_code = run_gaugehost({probe_command()}, command_line, "");
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved[0], 1);
    dup2(saved[1], 2);
    close(saved[0]);
    close(saved[1]);
    for (int i = 0; i < 2; ++i) {
        std::string& text = i == 0 ? outcome.out : outcome.err;
        std::rewind(captured[i]);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, captured[i])) > 0;) text.append(buffer, n);
        std::fclose(captured[i]);
    }
    return outcome;
}
#endif
