// Conversions from FLOAT64 to integers with a defined result for every input.
#pragma once

#include <cstdint>

// Toward zero to 32 bits. NaN and values outside the 32-bit range give
// 0x80000000, as the x86 conversion instruction does.
inline std::int32_t truncate_to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// Toward zero to 64 bits, for callers that keep the low 32 bits of a value
// wider than 32 bits. NaN and values outside the 64-bit range give
// 0x8000000000000000.
inline std::int64_t truncate_to_int64(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}
