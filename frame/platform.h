// The seam between the frame and the operating system.
#pragma once

#include <cstdarg>

// Longest text the formatter writes, as wsprintfA: 1024 characters and a zero.
inline constexpr int FORMAT_BUFFER_SIZE = 1025;

// wvsprintfA on Windows; on Linux our own formatter of the same subset:
// literal text, %%, and %d, %u, %s with the flags '-' and '0' and a width.
// Writes at most FORMAT_BUFFER_SIZE bytes including the zero; returns the
// length written.
int format_text(char* out, const char* format, va_list arguments);
