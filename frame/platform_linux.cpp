// Linux side of the platform seam: a formatter for the subset of wsprintfA
// that the gauges use.
#include <cstdint>

#include "platform.h"

namespace {

// Bounded writer: `length` counts only stored characters and stops at 1024, so out[length] stays
// inside a buffer of FORMAT_BUFFER_SIZE bytes and the closing zero fits.
struct Output {
    char* out;
    int length = 0;
    void put(char c) {
        if (length < FORMAT_BUFFER_SIZE - 1) out[length++] = c;
    }
};

// The sign goes after padding spaces but before padding zeros, and counts towards the width. With
// width 6, -42 gives "   -42", "-00042" with zero_pad, or "-42   " with left_align, which
// overrides zero_pad.
void put_field(Output& output, const char* digits, int digit_count, bool negative, int width,
               bool left_align, bool zero_pad) {
    int field = digit_count + (negative ? 1 : 0);
    int padding = width > field ? width - field : 0;
    if (!left_align && !zero_pad)
        for (int i = 0; i < padding; ++i) output.put(' ');
    if (negative) output.put('-');
    if (!left_align && zero_pad)
        for (int i = 0; i < padding; ++i) output.put('0');
    for (int i = 0; i < digit_count; ++i) output.put(digits[i]);
    if (left_align)
        for (int i = 0; i < padding; ++i) output.put(' ');
}

void put_number(Output& output, std::uint32_t magnitude, bool negative, int width, bool left_align,
                bool zero_pad) {
    // Ten digits hold the largest 32-bit value, 4294967295. They come out lowest first, and the
    // loop runs at least once so that 0 gives "0".
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char digits[10];
    for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    put_field(output, digits, count, negative, width, left_align, zero_pad);
}

}  // namespace

int format_text(char* out, const char* format, va_list arguments) {
    Output output{out};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            output.put(*p);
            continue;
        }
        const char* start = p++;
        bool left_align = false;
        bool zero_pad = false;
        for (; *p == '-' || *p == '0'; ++p) (*p == '-' ? left_align : zero_pad) = true;
        int width = 0;
        // Digits beyond the cap are still consumed, but the width stops growing once it reaches
        // 1025, so it cannot exceed 10249 or overflow.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (width < FORMAT_BUFFER_SIZE) width = width * 10 + (*p - '0');
        if (*p == 'd' || *p == 'i') {
            std::int32_t value = va_arg(arguments, std::int32_t);
            // Negated as unsigned, because -2147483648 has no positive counterpart in 32 signed
            // bits; here it gives 2147483648.
            std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                                : static_cast<std::uint32_t>(value);
            put_number(output, magnitude, value < 0, width, left_align, zero_pad);
        } else if (*p == 'u') {
            put_number(output, va_arg(arguments, std::uint32_t), false, width, left_align, zero_pad);
        } else if (*p == 's') {
            const char* text = va_arg(arguments, const char*);
            if (text == nullptr) text = "(null)";
            int length = 0;
            while (text[length] != '\0' && length < FORMAT_BUFFER_SIZE) ++length;
            // The '0' flag has no effect on strings: they are padded with spaces.
            put_field(output, text, length, false, width, left_align, false);
        } else if (*p == '%') {
            output.put('%');
        } else {
            // Not a conversion of the subset: written as it stands.
            for (const char* q = start; q <= p && *q != '\0'; ++q) output.put(*q);
            // The format ended inside a conversion, as in "50%". Without the break, the loop's ++p
            // would step past the terminator.
            if (*p == '\0') break;
        }
    }
    out[output.length] = '\0';
    return output.length;
}
