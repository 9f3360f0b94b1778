// Every call from the host into module code: a routine, a callback, a mouse
// function, the entry routine. In the 32-bit host each goes through one
// assembly thunk that calls as Windows does (x87 control word 0x27F, an
// aligned stack, stdcall) and then checks that the callee kept the stdcall
// rules: ESP where a callee of that many argument bytes leaves it; EBX, ESI,
// EDI, EBP, MXCSR and the segment registers as they were; the direction flag
// clear. A call that faults or runs past its deadline is stopped there and
// comes back as a fault too (pe32/call_guard.h). Elsewhere it is a plain call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "gauge_records.h"

// What a callee broke; empty when it kept the rules.
struct CallFault {
    std::int32_t esp_offset = 0;   // ESP after the call minus where it should be
    std::uint32_t clobbered = 0;   // CLOBBERED_* bits
    std::uint32_t argument_bytes = 0;
    // What stopped the call (a StopReason), 0 when it returned; for a
    // fault, the address the signal gives.
    int stopped_by = 0;
    std::uintptr_t fault_address = 0;

    // As call_thunk.S sets them.
    static constexpr std::uint32_t CLOBBERED_EBX = 1, CLOBBERED_ESI = 2, CLOBBERED_EDI = 4, CLOBBERED_EBP = 8,
                                   CHANGED_MXCSR = 0x10, LEFT_DIRECTION_FLAG = 0x20, CHANGED_DS = 0x40,
                                   CHANGED_ES = 0x80, CHANGED_FS = 0x100, CHANGED_GS = 0x200, CHANGED_SS = 0x400;

    explicit operator bool() const { return esp_offset != 0 || clobbered != 0 || stopped_by != 0; }
    // "left ESP 4 bytes below where a stdcall callee of 4 argument bytes
    // leaves it (a cdecl function?)", "did not preserve EBX, GS",
    // "did not return within 1 s".
    std::string text() const;
};

// Why a call into module code was stopped before it returned.
enum StopReason : int {
    STOPPED_AT_DEADLINE = 1,
    STOPPED_BY_MEMORY_FAULT,
    STOPPED_BY_ILLEGAL_INSTRUCTION,
    STOPPED_BY_ARITHMETIC_FAULT,
    STOPPED_BY_FORBIDDEN_SYSTEM_CALL,
};

// How long one call into module code may run before it is stopped.
inline constexpr int MODULE_CALL_DEADLINE_MS = 1000;

#if defined(GAUGEHOST_PE32)
// Host services that module code calls: stdcall, and no more than 4-byte
// stack alignment assumed on entry.
#define HOST_SERVICE __attribute__((force_align_arg_pointer))

// The thunk's one argument, laid out for the assembly (call_thunk.S).
struct ThunkCall {
    const void* function;           // 0
    const std::uint32_t* arguments;  // 4: pushed as they lie, first lowest
    std::uint32_t argument_bytes;   // 8
    std::uint32_t returns_double;   // 12: the result comes in ST(0)
    std::uint32_t eax;              // 16: the result, unless it is a double
    double st0;                     // 20
    std::int32_t esp_offset;        // 28
    std::uint32_t clobbered;        // 32
    std::int32_t stopped_by;        // 36: set by module_call_escape
};
static_assert(offsetof(ThunkCall, st0) == 20 && offsetof(ThunkCall, clobbered) == 32 &&
              offsetof(ThunkCall, stopped_by) == 36);
extern "C" void module_call_thunk(ThunkCall* call);
// The address of the last fault that stopped a call (call_guard.cpp).
std::uintptr_t last_fault_address();

template <typename T>
constexpr std::uint32_t stack_bytes() {
    return (sizeof(T) + 3) / 4 * 4;
}

// Calls `function` with `arguments`; `fault` tells whether it kept the rules.
template <typename Result, typename... Parameters, typename... Arguments>
Result call_into_module(Result(GAUGE_CALL* function)(Parameters...), CallFault& fault, Arguments... arguments) {
    static_assert(sizeof...(Parameters) == sizeof...(Arguments));
    constexpr std::uint32_t bytes = (0 + ... + stack_bytes<Parameters>());
    std::uint32_t words[bytes / 4 + 1] = {};
    std::uint32_t offset = 0;
    [[maybe_unused]] auto push = [&]<typename P>(P value) {
        std::memcpy(reinterpret_cast<char*>(words) + offset, &value, sizeof value);
        offset += stack_bytes<P>();
    };
    (push.template operator()<Parameters>(static_cast<Parameters>(arguments)), ...);
    ThunkCall call{reinterpret_cast<const void*>(function), words, bytes, std::is_floating_point_v<Result>, 0, 0, 0, 0, 0};
    module_call_thunk(&call);
    fault = {call.esp_offset, call.clobbered, bytes, call.stopped_by,
             call.stopped_by != 0 ? last_fault_address() : 0};
    if constexpr (std::is_void_v<Result>)
        return;
    else if constexpr (std::is_floating_point_v<Result>)
        return call.st0;
    else
        return static_cast<Result>(call.eax);
}
#else
#define HOST_SERVICE

template <typename Result, typename... Parameters, typename... Arguments>
Result call_into_module(Result(GAUGE_CALL* function)(Parameters...), CallFault& fault, Arguments... arguments) {
    fault = {};
    return function(static_cast<Parameters>(arguments)...);
}
#endif
