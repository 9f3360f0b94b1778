#include "pe32/call_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/module_call.h"

extern "C" {
// call_thunk.S
extern void* volatile thunk_frame;
extern volatile std::uint32_t module_calls_begun;
extern const std::uint32_t host_segments[5];  // DS, ES, FS, GS, SS
void module_call_escape();
void call_guard_signal_entry(int, siginfo_t*, void*);
void call_guard_signal(int signal, siginfo_t* info, void* context);
// The host's own code, as the linker lays out a static program.
extern const char __executable_start[];
extern const char etext[];
}

namespace {

constexpr int TICK_MS = 250;
constexpr int DEADLINE_TICKS = MODULE_CALL_DEADLINE_MS / TICK_MS;

// The watchdog's view of the call it found running too long: that call's
// number and how many ticks it has run. Written by the watchdog only.
volatile std::uint32_t overdue_call = 0;
volatile int overdue_ticks = 0;
pid_t guarded_thread = 0;  // the thread that calls module code

volatile std::uintptr_t fault_address = 0;
volatile unsigned stopped = 0;
char module_file[512] = "(no module)";
alignas(16) char signal_stack[64 * 1024];

bool in_host_code(std::uintptr_t address) {
    return address >= reinterpret_cast<std::uintptr_t>(__executable_start) &&
           address < reinterpret_cast<std::uintptr_t>(etext);
}

void write_text(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

[[noreturn]] void give_up(const char* what, int signal, std::uintptr_t address) {
    char line[800];
    std::snprintf(line, sizeof line, "gaugehost: %s: %s (signal %d at %#lx); the 32-bit host stops\n", module_file,
                  what, signal, static_cast<unsigned long>(address));
    write_text(line);
    _exit(2);
}

// Sends the interrupted module call to module_call_escape, which returns
// from it with `reason`.
void escape(ucontext_t& context, int reason, std::uintptr_t address) {
    fault_address = address;
    stopped = stopped + 1;
    greg_t* registers = context.uc_mcontext.gregs;
    registers[REG_EIP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(module_call_escape));
    registers[REG_EAX] = reason;
    registers[REG_DS] = static_cast<greg_t>(host_segments[0]);
    registers[REG_ES] = static_cast<greg_t>(host_segments[1]);
    registers[REG_FS] = static_cast<greg_t>(host_segments[2]);
    registers[REG_GS] = static_cast<greg_t>(host_segments[3]);
    registers[REG_SS] = static_cast<greg_t>(host_segments[4]);
    registers[REG_EFL] &= ~greg_t{0x400};  // the direction flag
}

int reason_of(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS: return STOPPED_BY_MEMORY_FAULT;
        case SIGILL: return STOPPED_BY_ILLEGAL_INSTRUCTION;
        case SIGFPE: return STOPPED_BY_ARITHMETIC_FAULT;
        case SIGSYS: return STOPPED_BY_FORBIDDEN_SYSTEM_CALL;
        default: return 0;
    }
}

// Watches the calls into module code from a thread of its own, and signals
// the calling thread only when one has run past its deadline. A periodic
// timer signal would reach every call, and qemu-i386 does not always give
// back the x87 registers it interrupted: a value being computed came out
// wrong now and then.
void* watch_module_calls(void*) {
    std::uint32_t call = 0;
    int ticks = 0;
    const timespec tick{0, TICK_MS * 1'000'000L};
    for (;;) {
        nanosleep(&tick, nullptr);
        std::uint32_t begun = module_calls_begun;
        if (thunk_frame == nullptr || begun != call) {
            call = begun;
            ticks = 0;
            continue;
        }
        if (++ticks < DEADLINE_TICKS) continue;
        overdue_call = call;
        overdue_ticks = ticks;
        syscall(SYS_tgkill, getpid(), guarded_thread, SIGALRM);
    }
    return nullptr;
}

}  // namespace

extern "C" void call_guard_signal(int signal, siginfo_t* info, void* raw_context) {
    auto& context = *static_cast<ucontext_t*>(raw_context);
    auto eip = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_EIP]);
    bool in_call = thunk_frame != nullptr;
    if (signal == SIGALRM) {
        // The overdue call may have returned while the signal was on its way.
        if (!in_call || module_calls_begun != overdue_call) return;
        // Inside a host service that module code called: wait for it to
        // return to module code, but not for ever.
        if (in_host_code(eip)) {
            if (overdue_ticks < 2 * DEADLINE_TICKS) return;
            give_up("module code did not return within its deadline", signal, eip);
        }
        escape(context, STOPPED_AT_DEADLINE, eip);
        return;
    }
    if (!in_call || in_host_code(eip)) give_up("the 32-bit host itself faulted", signal, eip);
    std::uintptr_t address = signal == SIGSEGV || signal == SIGBUS ? reinterpret_cast<std::uintptr_t>(info->si_addr) : eip;
    escape(context, reason_of(signal), address);
}

std::uintptr_t last_fault_address() { return fault_address; }

unsigned module_calls_stopped() { return stopped; }

void set_call_guard_module(const std::string& path) {
    std::snprintf(module_file, sizeof module_file, "%s", path.c_str());
}

void install_call_guard() {
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = call_guard_signal_entry;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGALRM}) sigaction(signal, &action, nullptr);
    guarded_thread = static_cast<pid_t>(syscall(SYS_gettid));
    // The watchdog takes no signal of the guard's: they are the calling thread's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t watchdog;
    if (pthread_create(&watchdog, &attributes, watch_module_calls, nullptr) != 0)
        give_up("cannot start the watch on calls into module code", 0, 0);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
