// The one string style of the engine and fuel displays: "Courier New",
// weight 400, the default character set, one line centred both ways, on the
// displays' teal with a grey highlight. The gauge gives the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gauge_records.h"

inline constexpr char DISPLAY_FONT_FACE[] = "Courier New";
inline constexpr std::uint32_t DISPLAY_FONT_WEIGHT = 400;
inline constexpr std::uint32_t DISPLAY_FONT_CHARSET = 1;
// Windows colour values, 0x00BBGGRR.
inline constexpr std::uint32_t DISPLAY_BACKGROUND_COLOR = 0x493F00;
inline constexpr std::uint32_t DISPLAY_HIGHLIGHT_COLOR = 0x5C5C5C;

// `element` with the style filled in, and its header made a string's (kind
// string, no bitmap). Evaluated at compile time: the records it makes are
// constant data like any other.
constexpr StringElement display_string(StringElement element) {
    element.header.kind = ELEMENT_STRING;
    element.header.resource_id = NO_BITMAP;
    for (std::size_t i = 0; i < sizeof DISPLAY_FONT_FACE; ++i) element.font_face[i] = DISPLAY_FONT_FACE[i];
    element.font_weight = DISPLAY_FONT_WEIGHT;
    element.font_charset = DISPLAY_FONT_CHARSET;
    element.draw_text_flags = DRAW_TEXT_CENTERED_LINE;
    element.background_color = DISPLAY_BACKGROUND_COLOR;
    element.highlight_color = DISPLAY_HIGHLIGHT_COLOR;
    return element;
}
