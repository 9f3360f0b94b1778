// The one way gauge code writes a string element's text.
#pragma once

#include <cstdint>

#include "gauge_records.h"
#include "numbers.h"

// Formats as wsprintfA does into a local buffer, then writes at most
// char_count characters and the terminating zero into the element's text
// buffer. A text longer than char_count shows as char_count dashes: no valid
// reading. Does nothing while the element has no buffer.
void write_text(StringElement& element, const char* format, ...);

// Three digits padded with zeros, the padding chosen on the unrounded value
// (9.99 shows "009"): the engine readouts of the upper and lower displays.
inline void write_zero_padded_digits(StringElement& element, double value) {
    std::int32_t shown = truncate_to_int32(value);
    const char* format = value < 10 ? "00%1d" : value < 100 ? "0%2d" : "%3d";
    write_text(element, format, shown);
}
