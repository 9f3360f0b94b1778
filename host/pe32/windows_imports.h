// The few Windows functions a gauge module may import, as the 32-bit host
// provides them: USER32's wsprintfA and wvsprintfA (the frame's own
// formatter, which has their semantics for what the gauges format) and
// msvcrt's memset and memcpy.
#pragma once

#include <string_view>

// For error lines: what the host provides.
inline constexpr const char* WINDOWS_IMPORTS_PROVIDED = "it provides USER32 wsprintfA, wvsprintfA and msvcrt memset, memcpy";

// The host's function for `function` imported from `dll` (DLL names compare
// without regard to case, as Windows compares them), or null.
const void* windows_import(std::string_view dll, std::string_view function);
