/*
 * Turns the record of a failed call into module code into the words of an error line.
 * CallFault::text looks first at stopped_by: a stopped call is described by stop_text alone. For a
 * call that returned, it joins up to three findings with "and": the ESP offset, the changed
 * registers and the direction flag. A fault with none of these gives an empty string.
 */
#include "core/module_call.h"

#include <cstdio>

namespace {

std::string stop_text(int reason, std::uintptr_t address) {
    char where[32];
    std::snprintf(where, sizeof where, "%#llx", static_cast<unsigned long long>(address));
    switch (reason) {
        case STOPPED_AT_DEADLINE: return "did not return within " + std::to_string(MODULE_CALL_DEADLINE_MS / 1000) + " s";
        case STOPPED_BY_MEMORY_FAULT: return std::string("crashed: a memory access fault at ") + where;
        case STOPPED_BY_ILLEGAL_INSTRUCTION: return std::string("crashed: an illegal instruction at ") + where;
        case STOPPED_BY_ARITHMETIC_FAULT: return std::string("crashed: an arithmetic fault at ") + where;
        case STOPPED_BY_FORBIDDEN_SYSTEM_CALL:
            return "made a system call that module code may not make (the sandbox refused it)";
        default: return "was stopped (reason " + std::to_string(reason) + ")";
    }
}

}  // namespace

std::string CallFault::text() const {
    if (stopped_by != 0) return stop_text(stopped_by, fault_address);
    std::string text;
    if (esp_offset != 0) {
        // Negated as unsigned, so that even the lowest int32 value has a distance; an offset of -8
        // gives 8.
        std::uint32_t distance = esp_offset < 0 ? 0u - static_cast<std::uint32_t>(esp_offset)
                                                : static_cast<std::uint32_t>(esp_offset);
        text = "left ESP " + std::to_string(distance) + " bytes " + (esp_offset < 0 ? "below" : "above") +
               " where a stdcall function taking " + std::to_string(argument_bytes) + " bytes of arguments leaves it";
        // A cdecl callee leaves its arguments for the caller to pop, so with 8 bytes of arguments
        // ESP ends 8 below the stdcall place.
        if (esp_offset == -static_cast<std::int32_t>(argument_bytes)) text += " (a cdecl function where stdcall is required?)";
    }
    std::string registers;
    // The index is the bit number in `clobbered`: 0x201 has bits 0 and 9 and gives "EBX, GS". Bit
    // 5 is the direction flag, no register, so its place is null and it is worded apart below.
    const char* names[] = {"EBX", "ESI", "EDI", "EBP", "MXCSR", nullptr, "DS", "ES", "FS", "GS", "SS"};
    for (int bit = 0; bit < 11; ++bit)
        if (names[bit] != nullptr && (clobbered & (1u << bit)))
            registers += (registers.empty() ? "" : ", ") + std::string(names[bit]);
    if (!registers.empty()) text += (text.empty() ? "" : " and ") + std::string("did not preserve ") + registers;
    if (clobbered & LEFT_DIRECTION_FLAG)
        text += (text.empty() ? "" : " and ") + std::string("returned with the direction flag set");
    return text;
}
