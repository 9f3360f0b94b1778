// Starting the 32-bit runner (gaugehost-i386 under qemu-i386) as a contained
// process, the one way the 64-bit host runs module code of a .gau:
//
//  - its own process group, so that a terminal's signals reach the host, and
//    the host ends the whole group;
//  - ended with the host: a parent-death signal (SIGKILL), and killed by
//    the host on any error;
//  - no core files (RLIMIT_CORE 0, which qemu honours for the guest's too);
//  - a sandbox, set before qemu starts and kept by it: Landlock lets the
//    process read only the files qemu and the runner need and execute only
//    qemu and its loader, write or create nothing, and reach no TCP port nor
//    abstract socket nor process outside itself; a seccomp filter refuses
//    the system calls that create files, sockets or processes (a thread is
//    allowed: qemu uses them) with SIGSYS, which the runner turns into a
//    fault naming the call into module code that made it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// qemu-i386 and the 32-bit host, found as the host runs them. Throws
// HostError naming the package when qemu-i386 is missing, or the 32-bit
// host's path when that is.
struct RunnerProgram {
    std::filesystem::path qemu;
    std::filesystem::path host;
};
RunnerProgram find_runner_program();

// Starts `qemu-i386 gaugehost-i386 ARGUMENTS...` contained as above, with
// `readable_files` (the module) readable in its sandbox. Standard input and
// output are `input` and `output` when not -1 (else the host's); standard
// error is the host's. Returns the process id, which is also its group's.
pid_t start_contained_runner(const RunnerProgram& program, const std::vector<std::string>& arguments,
                             const std::vector<std::filesystem::path>& readable_files, int input = -1,
                             int output = -1);

// Kills a runner's process group and collects it.
void kill_runner(pid_t runner);
