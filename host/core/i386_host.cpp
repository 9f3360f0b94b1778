/*
 * Runs one command in the 32-bit host as a contained child process, waits for it, and turns its
 * end into an exit status or a HostError.
 */
#include "core/i386_host.h"

#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/error.h"
#include "core/runner_process.h"

int run_in_i386_host(const std::string& command, const std::vector<std::string>& arguments,
                     const std::filesystem::path& module) {
    RunnerProgram program = find_runner_program();
    pid_t child = start_contained_runner(program, [&] {
        std::vector<std::string> all = {command};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }(), {module});
    int status = 0;
    // A signal may interrupt the wait, so EINTR just repeats it.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            kill_runner(child);
            throw HostError("lost the 32-bit host's process");
        }
    // The negative number addresses the process group; the child itself has already been reaped.
    kill(-child, SIGKILL);  // anything the runner's group left behind
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    throw HostError(module.string() + ": the 32-bit host " + program.host.string() + " ended by signal " +
                    std::to_string(WTERMSIG(status)));
}
#endif
