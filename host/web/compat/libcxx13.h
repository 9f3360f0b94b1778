// Put ahead of every C++ file of the web build (-include): fills in what
// emscripten 3.1.6's libc++ 13 lacks of what the host uses, and only where
// it lacks it.
#pragma once

#ifdef __cplusplus
#include <version>

#include "charconv_compat.h"

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_to_chars)
inline to_chars_result to_chars(char* first, char* last, double value) {
    return charconv_compat::to_chars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return charconv_compat::from_chars(first, last, value);
}
#endif

}  // namespace std
#endif
