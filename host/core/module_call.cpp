#include "core/module_call.h"

std::string CallFault::text() const {
    std::string text;
    if (esp_offset != 0) {
        std::uint32_t distance = esp_offset < 0 ? 0u - static_cast<std::uint32_t>(esp_offset)
                                                : static_cast<std::uint32_t>(esp_offset);
        text = "left ESP " + std::to_string(distance) + " bytes " + (esp_offset < 0 ? "below" : "above") +
               " where a stdcall function taking " + std::to_string(argument_bytes) + " bytes of arguments leaves it";
        if (esp_offset == -static_cast<std::int32_t>(argument_bytes)) text += " (a cdecl function where stdcall is required?)";
    }
    if (clobbered != 0) {
        std::string registers;
        const char* names[] = {"EBX", "ESI", "EDI", "EBP"};
        for (int bit = 0; bit < 4; ++bit)
            if (clobbered & (1u << bit)) registers += (registers.empty() ? "" : ", ") + std::string(names[bit]);
        text += (text.empty() ? "" : " and ") + std::string("did not preserve ") + registers;
    }
    return text;
}
