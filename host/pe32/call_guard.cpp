#include "pe32/call_guard.h"

#include <signal.h>
#include <sys/time.h>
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

// Read and written by the handler only, or before any signal can come.
std::uint32_t calls_seen = 0;
int ticks_in_one_call = 0;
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

}  // namespace

extern "C" void call_guard_signal(int signal, siginfo_t* info, void* raw_context) {
    auto& context = *static_cast<ucontext_t*>(raw_context);
    auto eip = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_EIP]);
    bool in_call = thunk_frame != nullptr;
    if (signal == SIGALRM) {
        if (!in_call || module_calls_begun != calls_seen) {
            calls_seen = module_calls_begun;
            ticks_in_one_call = 0;
            return;
        }
        if (++ticks_in_one_call < DEADLINE_TICKS) return;
        // Inside a host service that module code called: wait for it to
        // return to module code, but not for ever.
        if (in_host_code(eip)) {
            if (ticks_in_one_call < 2 * DEADLINE_TICKS) return;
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
    itimerval tick{};
    tick.it_interval.tv_usec = TICK_MS * 1000;
    tick.it_value.tv_usec = TICK_MS * 1000;
    setitimer(ITIMER_REAL, &tick, nullptr);
}
