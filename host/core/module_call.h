// Every call from the host into module code: a routine, a callback, a mouse
// function, the entry routine. In the 32-bit host each goes through one
// assembly thunk that calls as Windows does (x87 control word 0x27F, an
// aligned stack, stdcall) and then checks that the callee kept the stdcall
// rules: ESP where a callee of that many argument bytes leaves it, and EBX,
// ESI, EDI and EBP as they were. Elsewhere it is a plain call.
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

    static constexpr std::uint32_t CLOBBERED_EBX = 1, CLOBBERED_ESI = 2, CLOBBERED_EDI = 4, CLOBBERED_EBP = 8;

    explicit operator bool() const { return esp_offset != 0 || clobbered != 0; }
    // "left ESP 4 bytes below where a stdcall callee of 4 argument bytes
    // leaves it (a cdecl function?)", "changed EBX and ESI".
    std::string text() const;
};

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
};
static_assert(offsetof(ThunkCall, st0) == 20 && offsetof(ThunkCall, clobbered) == 32);
extern "C" void module_call_thunk(ThunkCall* call);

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
    ThunkCall call{reinterpret_cast<const void*>(function), words, bytes, std::is_floating_point_v<Result>, 0, 0, 0, 0};
    module_call_thunk(&call);
    fault = {call.esp_offset, call.clobbered, bytes};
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
