#include "pe32/windows_imports.h"

#include <cstdarg>
#include <cstring>

#include "core/module_call.h"
#include "platform.h"

namespace {

// stdcall, as USER32 exports it; va_list is a pointer to the arguments on
// both sides.
int GAUGE_CALL HOST_SERVICE bound_wvsprintfA(char* out, const char* format, va_list arguments) {
    return format_text(out, format, arguments);
}

// cdecl: the caller pops its variable arguments.
int HOST_SERVICE bound_wsprintfA(char* out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = format_text(out, format, arguments);
    va_end(arguments);
    return length;
}

void* HOST_SERVICE bound_memset(void* target, int value, std::size_t size) {
    return std::memset(target, value, size);
}

void* HOST_SERVICE bound_memcpy(void* target, const void* source, std::size_t size) {
    return std::memcpy(target, source, size);
}

struct WindowsImport {
    std::string_view dll;
    std::string_view function;
    const void* address;
};

const WindowsImport windows_imports[] = {
    {"user32.dll", "wvsprintfA", reinterpret_cast<const void*>(bound_wvsprintfA)},
    {"user32.dll", "wsprintfA", reinterpret_cast<const void*>(bound_wsprintfA)},
    {"msvcrt.dll", "memset", reinterpret_cast<const void*>(bound_memset)},
    {"msvcrt.dll", "memcpy", reinterpret_cast<const void*>(bound_memcpy)},
};

// Folds ASCII A to Z alone, whatever the locale: "USER32.DLL" equals "user32.dll", and names of
// different length differ at once.
bool same_name_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The function name must match exactly, case included, so "WSPRINTFA" finds nothing even with the
// right DLL.
const void* windows_import(std::string_view dll, std::string_view function) {
    for (const WindowsImport& import : windows_imports)
        if (same_name_any_case(import.dll, dll) && import.function == function) return import.address;
    return nullptr;
}
