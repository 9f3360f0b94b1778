// The single-value readout: host variable 64 with two decimals, white on a
// black panel, or dashes outside 0 to 3.2.
#include <bit>
#include <cstdint>

#include "gauge_records.h"
#include "text.h"

namespace {

FLOAT64 GAUGE_CALL readout_text(FLOAT64 value);

FailureRecord readout_failures[] = {{1, 3, 0}, {0, 0, 0}};

StringElement readout = {
    .header = {.kind = ELEMENT_STRING,
               .resource_id = NO_BITMAP,
               .position = {28, 9},
               .gauge = &gauge_header,
               .failures = readout_failures,
               .image_flags = 0x6},
    .sources = {{.id = 64}, {.id = 0}, {.id = 0}},
    .callback = readout_text,
    .size = {60, 29},
    .text_color = 0xFFFFFF,
    .background_color = 0x000000,
    .highlight_color = 0x5C5C5C,
    .font_face = "Courier New",
    .font_weight = 400,
    .font_charset = 1,
    .draw_text_flags = DRAW_TEXT_CENTERED_LINE,
    .char_count = 4,
};

ElementHeader* face_children[] = {&readout.header, nullptr};

StaticImageElement face = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = 4096,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = face_children,
               .image_flags = 0x1},
};

ElementHeader* root_element = &face.header;

// q rounded to hundredths, half up, on the exact value of the double: q is
// mantissa / 2^shift, so 100 q splits exactly into whole and fraction bits.
// Only for 0 <= q < 4; platform printf implementations disagree on halves.
std::int32_t hundredths_half_up(double q) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    std::int32_t exponent = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent == 0)
        exponent = 1;  // subnormal
    else
        mantissa |= std::uint64_t{1} << 52;
    std::int32_t shift = 1075 - exponent;
    std::uint64_t scaled = mantissa * 100;  // below 2^60
    if (shift <= 0) return static_cast<std::int32_t>(scaled << -shift);
    if (shift > 60) return 0;  // 100 q below one half
    std::uint64_t whole = scaled >> shift;
    std::uint64_t fraction = scaled & ((std::uint64_t{1} << shift) - 1);
    if (fraction >= (std::uint64_t{1} << (shift - 1))) ++whole;
    return static_cast<std::int32_t>(whole);
}

FLOAT64 GAUGE_CALL readout_text(FLOAT64 value) {
    double q = value / 20480;
    if (q > 3.2 || q < 0 || q != q) {
        write_text(readout, "%4s", "----");
    } else {
        // Negative zero passes both comparisons and shows as "0.00".
        std::int32_t hundredths = hundredths_half_up(q);
        write_text(readout, "%1d.%02d", hundredths / 100, hundredths % 100);
    }
    return q;
}

}  // namespace

GaugeHeader gauge_header = {
    .version = GAUGE_VERSION,
    .name = "monoread",
    .root = &root_element,
    .routines = frame_routines,
    .default_size = 40,
};

MouseRect mouse_rects[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR, .help_id = 41441},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = NO_CURSOR},
};

const InstallSteps install_steps = {};
