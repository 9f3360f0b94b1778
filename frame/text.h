// The one way gauge code writes a string element's text.
#pragma once

#include "gauge_records.h"

// Formats as wsprintfA does into a local buffer, then writes at most
// char_count characters and the terminating zero into the element's text
// buffer. A text longer than char_count shows as char_count dashes: no valid
// reading. Does nothing while the element has no buffer.
void write_text(StringElement& element, const char* format, ...);
