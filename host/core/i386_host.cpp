#include "core/i386_host.h"

#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "core/module.h"

namespace {

std::filesystem::path find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view directory = rest.substr(0, colon);
        std::filesystem::path candidate = std::filesystem::path(directory.empty() ? "." : directory) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

int run_in_i386_host(const std::string& command, const std::vector<std::string>& arguments) {
    std::filesystem::path qemu = find_on_path("qemu-i386");
    if (qemu.empty())
        throw HostError("a .gau runs in the 32-bit host under qemu-i386, which is not installed "
                        "(Debian package qemu-user)");
    // Beside gaugehost in dist/bin/ and the build trees; in lib/gaugehost/
    // where make install puts it.
    std::filesystem::path host = host_file("bin", "gaugehost-i386");
    if (access(host.c_str(), X_OK) != 0)
        throw HostError("a .gau runs in the 32-bit host, and " + host.string() + " is missing");

    std::vector<std::string> argv = {qemu.string(), host.string(), command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) throw HostError("cannot start " + qemu.string());
    if (child == 0) {
        execv(pointers[0], pointers.data());
        std::fprintf(stderr, "gaugehost: cannot run %s\n", pointers[0]);
        _exit(2);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw HostError("lost the 32-bit host's process");
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    throw HostError("the 32-bit host " + host.string() + " ended by signal " + std::to_string(WTERMSIG(status)));
}
#endif
