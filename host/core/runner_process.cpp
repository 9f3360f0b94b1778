// The 64-bit Linux host only.
#if !defined(_WIN32) && !defined(GAUGEHOST_PE32) && !defined(__EMSCRIPTEN__)
#include "core/runner_process.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/error.h"
#include "core/module.h"

namespace {

// Tries the entries of PATH in order and returns the first candidate that may be executed, or an
// empty path. An empty entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then
// ".", then /bin.
std::filesystem::path find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view directory = rest.substr(0, colon);
        std::filesystem::path candidate = std::filesystem::path(directory.empty() ? "." : directory) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        // Checked after the candidate, because the last entry has no colon behind it and must
        // still be tried.
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// ------------------------------------------------------------------ Landlock
// The kernel's interface (linux/landlock.h), written out here because
// Debian 12's headers stop at its second version.

constexpr long LANDLOCK_CREATE_RULESET = 444, LANDLOCK_ADD_RULE = 445, LANDLOCK_RESTRICT_SELF = 446;
// With this flag the create call returns the version of the interface and makes no ruleset.
constexpr std::uint32_t LANDLOCK_CREATE_RULESET_VERSION = 1;
constexpr int LANDLOCK_RULE_PATH_BENEATH = 1;

constexpr std::uint64_t FS_EXECUTE = 1 << 0, FS_READ_FILE = 1 << 2, FS_READ_DIR = 1 << 3;
// Every access right to files of each version of the interface: what is not
// granted below is refused.
constexpr std::uint64_t FS_ALL_V1 = (1 << 13) - 1, FS_REFER = 1 << 13, FS_TRUNCATE = 1 << 14,
                        FS_IOCTL_DEV = 1 << 15;
constexpr std::uint64_t NET_BIND_TCP = 1 << 0, NET_CONNECT_TCP = 1 << 1;
constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1 << 0, SCOPE_SIGNAL = 1 << 1;

// The kernel's structure has grown at its end, so the size passed along with it says which fields
// count: 8, 16 or 24 bytes.
struct LandlockRuleset {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;  // version 4
    std::uint64_t scoped;              // version 6
};

// Packed to 12 bytes as the kernel lays it out; normal alignment would pad it to 16.
struct __attribute__((packed)) LandlockPathBeneath {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

// Worked out in the parent, with path strings ready made, since the child may not allocate between
// fork and exec.
struct LandlockPlan {
    LandlockRuleset ruleset{};
    std::size_t ruleset_size = 0;  // 0: the kernel has no Landlock
    struct Rule {
        std::string path;
        std::uint64_t access;
        bool directory;
    };
    std::vector<Rule> rules;
};

// Asks the kernel for its Landlock version, picks the rights that version knows, then lists the
// paths to be granted. Nothing is restricted yet; apply_landlock does that in the child.
LandlockPlan plan_landlock(const RunnerProgram& program, const std::vector<std::filesystem::path>& readable_files) {
    LandlockPlan plan;
    long version = syscall(LANDLOCK_CREATE_RULESET, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    // A kernel without Landlock, or with it turned off, answers -1; the size stays 0, which
    // apply_landlock takes as nothing to do.
    if (version < 1) return plan;
    // A right the running kernel does not know makes it reject the whole ruleset, so each is added
    // from its version on. Version 3 gets the first 13 rights, FS_REFER and FS_TRUNCATE.
    plan.ruleset.handled_access_fs = FS_ALL_V1 | (version >= 2 ? FS_REFER : 0) | (version >= 3 ? FS_TRUNCATE : 0) |
                                     (version >= 5 ? FS_IOCTL_DEV : 0);
    plan.ruleset_size = offsetof(LandlockRuleset, handled_access_net);
    if (version >= 4) {
        // No rule below grants a port, so handling these two rights refuses every TCP bind and
        // connect.
        plan.ruleset.handled_access_net = NET_BIND_TCP | NET_CONNECT_TCP;
        plan.ruleset_size = offsetof(LandlockRuleset, scoped);
    }
    if (version >= 6) {
        // Keeps the runner from signalling processes outside its sandbox and from connecting to
        // abstract sockets made outside it.
        plan.ruleset.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
        plan.ruleset_size = sizeof(LandlockRuleset);
    }
    std::error_code error;
    auto add = [&](const std::filesystem::path& path, std::uint64_t access) {
        // Resolves symbolic links, so the rule names the real file. A path that does not exist
        // gets no rule and does not stop the start.
        std::filesystem::path real = std::filesystem::canonical(path, error);
        if (error) return;
        bool directory = std::filesystem::is_directory(real, error);
        // Listing is granted for directories only: the kernel rejects a rule that puts a directory
        // right on a plain file, and apply_landlock would then fail.
        plan.rules.push_back({real.string(), directory ? access | FS_READ_DIR : access, directory});
    };
    // qemu and its loader run; the shared libraries and the loader's cache
    // are read; so are the 32-bit host and the module.
    add(program.qemu, FS_EXECUTE | FS_READ_FILE);
    add("/lib64/ld-linux-x86-64.so.2", FS_EXECUTE | FS_READ_FILE);
    for (const char* libraries : {"/usr/lib", "/lib", "/lib64", "/etc/ld.so.cache"}) add(libraries, FS_READ_FILE);
    // Reading is enough, because qemu loads the 32-bit host as data and the kernel never executes
    // it.
    add(program.host, FS_READ_FILE);
    for (const std::filesystem::path& file : readable_files) add(file, FS_READ_FILE);
    return plan;
}

// Between fork and exec: system calls only.
bool apply_landlock(const LandlockPlan& plan) {
    if (plan.ruleset_size == 0) return true;
    int ruleset = static_cast<int>(syscall(LANDLOCK_CREATE_RULESET, &plan.ruleset, plan.ruleset_size, 0));
    if (ruleset < 0) return false;
    for (const LandlockPlan::Rule& rule : plan.rules) {
        // O_PATH gives a descriptor that names the file without opening it for reading, which is
        // all a rule needs.
        int fd = open(rule.path.c_str(), O_PATH | O_CLOEXEC);
        // A path that cannot be opened now is passed over and stays ungranted, while a rule the
        // kernel refuses fails the whole setup.
        if (fd < 0) continue;
        LandlockPathBeneath beneath{rule.access, fd};
        long added = syscall(LANDLOCK_ADD_RULE, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        close(fd);
        if (added != 0) return false;
    }
    // The kernel demands no_new_privs for this from an unprivileged process, so the caller sets
    // that first. The restriction lasts through exec.
    bool restricted = syscall(LANDLOCK_RESTRICT_SELF, ruleset, 0) == 0;
    close(ruleset);
    return restricted;
}

// ------------------------------------------------------------------- seccomp

// x86-64 system call numbers.
enum : std::uint32_t {
    NR_OPEN = 2, NR_SOCKET = 41, NR_SOCKETPAIR = 53, NR_CLONE = 56, NR_FORK = 57, NR_VFORK = 58,
    NR_TRUNCATE = 76, NR_RENAME = 82, NR_MKDIR = 83, NR_RMDIR = 84, NR_CREAT = 85, NR_LINK = 86, NR_UNLINK = 87,
    NR_SYMLINK = 88, NR_PTRACE = 101, NR_MKNOD = 133, NR_OPENAT = 257, NR_MKDIRAT = 258, NR_MKNODAT = 259,
    NR_UNLINKAT = 263, NR_RENAMEAT = 264, NR_LINKAT = 265, NR_SYMLINKAT = 266, NR_PROCESS_VM_READV = 310,
    NR_PROCESS_VM_WRITEV = 311, NR_RENAMEAT2 = 316, NR_EXECVEAT = 322, NR_IO_URING_SETUP = 425, NR_CLONE3 = 435,
    NR_OPENAT2 = 437,
};
// Calls of the x32 ABI report the same architecture as x86-64 but carry this bit in the number, so
// comparing with the plain numbers would miss them.
constexpr std::uint32_t X32_SYSCALL_BIT = 0x40000000;
constexpr std::uint32_t CLONE_THREAD_FLAG = 0x00010000;
// Open flags that write or create: O_WRONLY, O_RDWR, O_CREAT, O_TRUNC,
// O_APPEND and O_TMPFILE's own bit.
constexpr std::uint32_t WRITING_OPEN_FLAGS = 0x1 | 0x2 | 0x40 | 0x200 | 0x400 | 0x400000;

using Filter = std::vector<sock_filter>;

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
// The two counts say how many instructions to skip after this one; 0 goes on to the next.
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false) {
    return BPF_JUMP(code, k, if_true, if_false);
}

// Arguments are 64 bits wide but the filter loads 32, and on little-endian x86-64 the low half
// comes first. Argument 2 lies at 16 + 8 * 2 = 32.
constexpr std::uint32_t argument_low(int index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * index);
}

// Builds the program the kernel runs on each system call. The accumulator holds the call number
// from the second load on, and the first return reached decides, so a call that no rule catches
// gets to the final allow.
Filter seccomp_filter() {
    const std::uint32_t refused[] = {
        NR_SOCKET, NR_SOCKETPAIR, NR_FORK, NR_VFORK, NR_CREAT, NR_TRUNCATE, NR_RENAME, NR_MKDIR, NR_RMDIR, NR_LINK,
        NR_UNLINK, NR_SYMLINK, NR_PTRACE, NR_MKNOD, NR_MKDIRAT, NR_MKNODAT, NR_UNLINKAT, NR_RENAMEAT, NR_LINKAT,
        NR_SYMLINKAT, NR_PROCESS_VM_READV, NR_PROCESS_VM_WRITEV, NR_RENAMEAT2, NR_EXECVEAT, NR_IO_URING_SETUP,
    };
    Filter filter;
    filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    // The architecture is checked before the number, since the same number means another call
    // elsewhere. A match skips the kill that follows.
    filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    filter.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, X32_SYSCALL_BIT, 0, 1));
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    for (std::uint32_t number : refused) {
        // Each refused number takes two instructions: a match falls into the trap, which raises
        // SIGSYS, and anything else skips it to the next comparison.
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
        filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    }
    // Newer calls that glibc and qemu fall back from: "not implemented".
    for (std::uint32_t number : {NR_CLONE3, NR_OPENAT2}) {
        // Both take their flags in a structure in memory, which a filter cannot read. ENOSYS sends
        // the caller back to clone and openat, whose flags are checked below.
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
        filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    }
    // A flag argument decides: clone makes threads only, open reads only.
    struct FlagRule {
        std::uint32_t number;
        int argument;
        std::uint32_t flags;
        // True traps the call when one of the flags is set, false when none is.
        bool refused_when_set;
    };
    for (FlagRule rule : {FlagRule{NR_CLONE, 0, CLONE_THREAD_FLAG, false}, FlagRule{NR_OPEN, 1, WRITING_OPEN_FLAGS, true},
                          FlagRule{NR_OPENAT, 2, WRITING_OPEN_FLAGS, true}}) {
        // Another number skips three instructions, the argument load, the test and the trap, and
        // lands on the reload of the number.
        filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, rule.number, 0, 3));
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argument_low(rule.argument)));
        // BPF_JSET is true when at least one of the bits is set. An open with O_WRONLY | O_CREAT
        // (0x41) falls into the trap, a read-only one skips it; for clone the two skips are
        // swapped.
        filter.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, rule.flags, rule.refused_when_set ? 0 : 1,
                              rule.refused_when_set ? 1 : 0));
        filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
        // The number is still needed by the next rule.
        filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return filter;
}

}  // namespace

// Finds both programs before anything is started, so that a missing one is reported by a HostError
// in the host and not by a child that has already been forked.
RunnerProgram find_runner_program() {
    std::filesystem::path qemu = find_on_path("qemu-i386");
    if (qemu.empty())
        throw HostError("a .gau runs in the 32-bit host under qemu-i386, which is not installed "
                        "(Debian package qemu-user)");
    // Beside gaugehost in dist/bin/ and the build trees; in lib/gaugehost/
    // where make install puts it.
    std::filesystem::path host = host_file("bin", "gaugehost-i386");
    if (access(host.c_str(), X_OK) != 0)
        throw HostError("a .gau runs in the 32-bit host, and " + host.string() + " is missing");
    return {qemu, host};
}

// Forks and, in the child, sets up the process group, pipes and restrictions before running qemu.
// A negative `input` or `output` leaves that stream as inherited. The caller keeps its descriptors
// and must close them, and must hand the returned id to kill_runner so that the child is reaped.
pid_t start_contained_runner(const RunnerProgram& program, const std::vector<std::string>& arguments,
                             const std::vector<std::filesystem::path>& readable_files, int input, int output) {
    // Everything the child needs is made before the fork: between fork and
    // exec it makes system calls only.
    std::vector<std::string> argv = {program.qemu.string(), program.host.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // Taken only once argv is complete, because growing the vector could move its strings. execv
    // needs the null at the end.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    LandlockPlan landlock = plan_landlock(program, readable_files);
    Filter filter = seccomp_filter();
    // Points into `filter`, which must stay unchanged until the child has installed it.
    sock_fprog filter_program{static_cast<unsigned short>(filter.size()), filter.data()};
    // Read before the fork, for the child to compare its parent with.
    pid_t parent = getpid();

    // Puts out what the host has printed so far ahead of anything the child writes; exec would
    // drop the child's copy of the buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) throw HostError("cannot start " + program.qemu.string());
    if (child == 0) {
        auto fail = [](const char* what) {
            (void)!write(STDERR_FILENO, what, std::string_view(what).size());
            // _exit and not exit: the parent's exit handlers and copied output buffers must not
            // run here.
            _exit(2);
        };
        // Makes the child the leader of its own group, so that one kill reaches it and whatever
        // shares its group, without touching the host.
        setpgid(0, 0);
        // The death signal covers only a parent that ends after this call. If it ended before, the
        // child has a new parent already, and getppid shows it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(2);
        // The copy dup2 makes stays open through exec even when the pipe's own descriptor is
        // close-on-exec.
        if (input >= 0 && dup2(input, STDIN_FILENO) < 0) fail("gaugehost: cannot hand the 32-bit host its input\n");
        if (output >= 0 && dup2(output, STDOUT_FILENO) < 0) fail("gaugehost: cannot hand the 32-bit host its output\n");
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Both Landlock and the seccomp filter need this from an unprivileged process, so it comes
        // before them.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("gaugehost: cannot set no_new_privs for the 32-bit host\n");
        if (!apply_landlock(landlock)) fail("gaugehost: cannot set up the 32-bit host's sandbox (Landlock)\n");
        // Last before exec, as the filter applies from here on; plain execve is therefore not
        // among the refused calls.
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter_program) != 0)
            fail("gaugehost: cannot set up the 32-bit host's sandbox (seccomp)\n");
        execv(pointers[0], pointers.data());
        // Reached only when execv failed, since on success it does not return.
        fail("gaugehost: cannot run qemu-i386\n");
    }
    setpgid(child, child);  // also here, so that the group exists before any kill
    return child;
}

// Kills the whole group, then waits so that no zombie is left. The id must be one from
// start_contained_runner: 0 would signal the host's own group.
void kill_runner(pid_t runner) {
    kill(-runner, SIGKILL);
    int status = 0;
    // Only an interrupted wait is repeated. If the runner was already reaped, as
    // RunnerLink::exchange may do, waitpid fails with ECHILD and the loop ends.
    while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
}
#endif
