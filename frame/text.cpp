/*
 * Formats into a local buffer, then copies the result to the element's text only if it fits. A
 * longer one becomes char_count dashes: with char_count 3, "1234" is shown as "---".
 */
#include "text.h"

#include "platform.h"

void write_text(StringElement& element, const char* format, ...) {
    char formatted[FORMAT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int length = format_text(formatted, format, arguments);
    va_end(arguments);

    char* text = element.text;  // the host may move the buffer between calls
    if (text == nullptr) return;
    std::uint32_t count = element.char_count;
    if (length < 0 || static_cast<std::uint32_t>(length) > count) {
        for (std::uint32_t i = 0; i < count; ++i) text[i] = '-';
        text[count] = '\0';
        return;
    }
    for (int i = 0; i < length; ++i) text[i] = formatted[i];
    text[length] = '\0';
}
