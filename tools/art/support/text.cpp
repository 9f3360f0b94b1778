/*
 * Turns text into pixels on an Image by way of fontconfig and FreeType. A style's font is resolved
 * to a file, opened as a face and set to the size that gives the wanted capital height; rendered
 * glyphs are then cached in one shared Fonts object. Layout walks the code points and hands each
 * glyph's position to a visitor, which either measures ink or draws it. The placing functions
 * measure first, then shift the pen so that the ink, not the advance box, lands where the caller
 * asked.
 */
#include "support/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace art {
namespace {

struct FontSource {
    const char* pattern;  // fontconfig pattern
    const char* family;   // the family the match must have, so output never depends on a substitute
};

FontSource source_of(Font font) {
    switch (font) {
        case Font::sans: return {"Liberation Sans:style=Regular", "Liberation Sans"};
        case Font::sans_bold: return {"Liberation Sans:style=Bold", "Liberation Sans"};
        case Font::sans_narrow: return {"Liberation Sans Narrow:style=Regular", "Liberation Sans Narrow"};
        case Font::sans_narrow_bold: return {"Liberation Sans Narrow:style=Bold", "Liberation Sans Narrow"};
        case Font::mono: return {"Liberation Mono:style=Regular", "Liberation Mono"};
        case Font::mono_bold: return {"Liberation Mono:style=Bold", "Liberation Mono"};
    }
    // Reached only by a value that is none of the enumerators.
    throw std::invalid_argument("unknown font");
}

std::string font_file(Font font) {
    FontSource source = source_of(font);
    if (!FcInit()) throw std::runtime_error("fontconfig cannot start");
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(source.pattern));
    // Both substitutions must run before FcFontMatch, which expects a pattern already completed
    // with the configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file, family;
    if (match) {
        FcChar8* value = nullptr;
        // The string returned belongs to the match, so it is copied into a std::string before the
        // match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) file = reinterpret_cast<char*>(value);
        if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch) family = reinterpret_cast<char*>(value);
        FcPatternDestroy(match);
    }
    // FcFontMatch answers with the nearest font it has, so a match alone does not prove that the
    // font is installed. A different family is treated as not found, since its letters would have
    // other shapes and widths.
    if (file.empty() || family != source.family)
        throw std::runtime_error(std::string("font \"") + source.pattern + "\" not found by fontconfig (got \"" +
                                 family + "\"); install fonts-liberation");
    return file;
}

// A rendered glyph: coverage 0..255 per pixel, placed relative to the pen.
struct Glyph {
    int left = 0, top = 0;  // bitmap offset from the pen (top is above the baseline, FreeType's sense)
    int width = 0, rows = 0;
    int advance = 0;        // whole pixels
    std::vector<std::uint8_t> coverage;
};

// Owns the FreeType library, the open faces and two caches: the size found for each capital height
// and the glyphs rendered at it. Copying is ruled out because the destructor releases the handles.
class Fonts {
public:
    static Fonts& instance() {
        static Fonts fonts;
        return fonts;
    }

    // The key holds only whether the style is smooth, not its number of levels, because the stored
    // coverage is the same for 2 levels as for 4; coverage_step applies the levels later. The
    // reference stays valid while more glyphs are added, as std::map does not move its elements,
    // and draw_text_spanning relies on that.
    const Glyph& glyph(Font font, int cap_height, int levels, char32_t code) {
        auto key = std::make_tuple(font, cap_height, levels > 1, code);
        auto found = glyphs_.find(key);
        if (found != glyphs_.end()) return found->second;
        FT_Face face = sized_face(font, cap_height, levels > 1);
        return glyphs_.emplace(key, render(face, code, levels > 1)).first->second;
    }

    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

private:
    Fonts() {
        if (FT_Init_FreeType(&library_)) throw std::runtime_error("FreeType cannot start");
    }
    ~Fonts() {
        // Faces go before the library they were opened from, as FT_Done_FreeType would also
        // discard any still open.
        for (auto& [font, face] : faces_) FT_Done_Face(face);
        FT_Done_FreeType(library_);
        FcFini();
    }

    FT_Face face(Font font) {
        auto found = faces_.find(font);
        if (found != faces_.end()) return found->second;
        std::string file = font_file(font);
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.c_str(), 0, &face))
            throw std::runtime_error("FreeType cannot open " + file);
        faces_.emplace(font, face);
        return face;
    }

    static FT_Int32 load_flags(bool smooth) {
        // The target picks both the hinting and the bitmap format: one bit per pixel for mono, one
        // byte of grey for normal. render has to read both.
        return FT_LOAD_RENDER | (smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    }

    // Copies the glyph out of the face's slot, which the next FT_Load_Glyph overwrites. The face
    // must already be set to the wanted size.
    static Glyph render(FT_Face face, char32_t code, bool smooth) {
        FT_UInt index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, index, load_flags(smooth)))
            throw std::runtime_error("FreeType cannot render character " + std::to_string(code));
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        Glyph glyph;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        // The advance is in 1/64 pixels; adding 32 before the shift rounds to the nearest whole
        // pixel, so 480 (7.5 pixels) becomes 512 >> 6 = 8.
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
        for (int y = 0; y < glyph.rows; ++y) {
            // Rows are pitch bytes apart, which may be more than the width because of padding, and
            // pitch is signed, hence the ptrdiff_t.
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            for (int x = 0; x < glyph.width; ++x) {
                // Mono rows pack eight pixels to a byte, leftmost in the highest bit: x = 10 is
                // bit 5 of byte 1. Set bits become 255, so both formats share one coverage scale.
                std::uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                         ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                         : row[x];
                glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x] = value;
            }
        }
        return glyph;
    }

    // Sets the face to the size whose "H" is cap_height rows tall: of all
    // quarter-pixel sizes that give that height, the middle one.
    FT_Face sized_face(Font font, int cap_height, bool smooth) {
        FT_Face f = face(font);
        auto key = std::make_tuple(font, cap_height, smooth);
        auto found = sizes_.find(key);
        if (found == sizes_.end()) {
            std::vector<FT_F26Dot6> fitting;
            // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so this tries 3 to 400
            // pixels in steps of 16/64. The search stops at the first "H" that is too tall, taking
            // heights not to shrink as the size grows.
            for (FT_F26Dot6 size = 3 * 64; size <= 400 * 64; size += 16) {
                if (FT_Set_Char_Size(f, 0, size, 72, 72)) continue;
                Glyph h = render(f, U'H', smooth);
                if (h.rows == cap_height) fitting.push_back(size);
                if (h.rows > cap_height) break;
            }
            if (fitting.empty())
                throw std::runtime_error("no font size gives capitals " + std::to_string(cap_height) +
                                         " pixels tall");
            // With an even number of fitting sizes this takes the upper of the two middle ones: of
            // four, the third.
            found = sizes_.emplace(key, fitting[fitting.size() / 2]).first;
        }
        // Needed on a cache hit too: one face serves all heights of its font, so it may still be
        // at the size of another style, or at the last size the search tried.
        FT_Set_Char_Size(f, 0, found->second, 72, 72);
        return f;
    }

    FT_Library library_ = nullptr;
    std::map<Font, FT_Face> faces_;
    std::map<std::tuple<Font, int, bool>, FT_F26Dot6> sizes_;
    std::map<std::tuple<Font, int, bool, char32_t>, Glyph> glyphs_;
};

// Latin-1 is all the lettering needs ("°" in "X100 °C" comes as UTF-8).
std::vector<char32_t> code_points(const std::string& text) {
    std::vector<char32_t> codes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0xC0 && byte < 0xE0 && i + 1 < text.size()) {
            codes.push_back(((byte & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
        } else {
            codes.push_back(byte);
        }
    }
    return codes;
}

// Calls visit(glyph, x, y) for each glyph's bitmap origin (top-left) relative to the pen at (0, 0).
template <typename Visit>
void lay_out(const std::string& text, const TextStyle& style, Visit visit) {
    int pen = 0;
    for (char32_t code : code_points(text)) {
        const Glyph& glyph = Fonts::instance().glyph(style.font, style.cap_height, style.levels, code);
        // FreeType measures top upwards from the baseline while image rows grow downwards, hence
        // the minus sign.
        visit(glyph, pen + glyph.left, -glyph.top);
        pen += glyph.advance + style.spacing;
    }
}

void check_style(const TextStyle& style) {
    if (style.levels < 1 || style.levels > 255) throw std::invalid_argument("text levels must lie in 1..255");
    if (style.cap_height < 1) throw std::invalid_argument("cap height must be at least 1");
}

// Coverage 0..255 as one of the style's steps (0 draws nothing).
int coverage_step(std::uint8_t coverage, const TextStyle& style) {
    // Rounds to the nearest step. With 4 levels, coverage 31 gives 251 / 255 = 0 and draws
    // nothing, 32 gives 1, 128 gives 2 and 255 gives 4, so a step never exceeds the number of
    // levels.
    return style.levels == 1 ? (coverage ? 1 : 0) : (coverage * style.levels + 127) / 255;
}

// Calls visit(x, y, step) for each pixel of the glyph's bitmap that takes
// ink, (x, y) from the bitmap's top-left, step as coverage_step gives it.
template <typename Visit>
void for_each_inked(const Glyph& glyph, const TextStyle& style, Visit visit) {
    for (int y = 0; y < glyph.rows; ++y)
        for (int x = 0; x < glyph.width; ++x) {
            const int step = coverage_step(glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x], style);
            if (step != 0) visit(x, y, step);
        }
}

// Draws a glyph's bitmap with its top-left at (left, top); returns the
// area of the pixels it inks.
Rect put_glyph(Image& image, const Glyph& glyph, int left, int top, const TextStyle& style) {
    Rect inked;
    for_each_inked(glyph, style, [&](int x, int y, int step) {
        const int px = left + x, py = top + y;
        // Counted before the clipping test, so the area returned describes the whole glyph even
        // where part of it falls outside the image.
        inked = inked.united({px, py, 1, 1});
        // Image::at throws outside the image, so clipping must come before the mix below.
        if (!image.contains(px, py)) return;
        // Full steps write the colour directly; with levels 1 every inked pixel takes this path
        // and no mixed colours arise.
        image.set(px, py,
                  step == style.levels ? style.colour : mix(image.at(px, py), style.colour, step, style.levels));
    });
    return inked;
}
}  // namespace

// Counts the same pixels that put_glyph would ink: those too faint to reach step 1 are left out,
// so side bearings and faint fringes do not widen the area.
Rect text_ink(const std::string& text, const TextStyle& style) {
    check_style(style);
    Rect ink;
    lay_out(text, style, [&](const Glyph& glyph, int gx, int gy) {
        for_each_inked(glyph, style, [&](int x, int y, int) { ink = ink.united({gx + x, gy + y, 1, 1}); });
    });
    return ink;
}

void draw_text(Image& image, int pen_x, int baseline, const std::string& text, const TextStyle& style) {
    check_style(style);
    lay_out(text, style, [&](const Glyph& glyph, int gx, int gy) {
        put_glyph(image, glyph, pen_x + gx, baseline + gy, style);
    });
}

Rect draw_text_at(Image& image, int x, int y, const std::string& text, const TextStyle& style) {
    const Rect ink = text_ink(text, style);
    if (ink.empty()) return ink;
    // ink.x and ink.y are the ink's offsets from the pen, so subtracting them puts its corner on
    // (x, y). With ink starting at (1, -7) and a target of (10, 20), the pen goes to (9, 27).
    draw_text(image, x - ink.x, y - ink.y, text, style);
    return {x, y, ink.width, ink.height};
}

Rect draw_text_capline(Image& image, int x, int cap_top, const std::string& text, const TextStyle& style) {
    const Rect ink = text_ink(text, style);
    if (ink.empty()) return ink;
    // The baseline is the row just below the capitals: cap_top 9 with cap_height 9 gives 18, and
    // an "H" fills rows 9 to 17. Vertical placement ignores the ink's own top, so words with and
    // without tall letters line up.
    const int pen_x = x - ink.x, baseline = cap_top + style.cap_height;
    draw_text(image, pen_x, baseline, text, style);
    return ink.translated(pen_x, baseline);
}

namespace {
int place(Align align, int start, int room, int size) {
    switch (align) {
        case Align::start: return start;
        case Align::end: return start + room - size;
        // Room 10 and size 7 leave 3 spare pixels: 1 before and 2 after. Callers check that the
        // size fits the room first.
        case Align::centre: return start + (room - size) / 2;
    }
    return start;
}
}  // namespace

Rect draw_text_in(Image& image, Rect area, const std::string& text, const TextStyle& style, Align horizontal,
                  Align vertical) {
    const Rect ink = text_ink(text, style);
    if (ink.empty()) return ink;
    // Checked before any drawing, so text that does not fit leaves the image untouched.
    if (ink.width > area.width || ink.height > area.height)
        throw std::runtime_error("text \"" + text + "\" (" + std::to_string(ink.width) + " x " +
                                 std::to_string(ink.height) + ") does not fit its " + std::to_string(area.width) +
                                 " x " + std::to_string(area.height) + " box at (" + std::to_string(area.x) + ", " +
                                 std::to_string(area.y) + ")");
    return draw_text_at(image, place(horizontal, area.x, area.width, ink.width),
                        place(vertical, area.y, area.height, ink.height), text, style);
}

Rect draw_text_spanning(Image& image, Rect area, const std::string& text, const TextStyle& style) {
    // text_ink checks the style as well, but lay_out runs before it here.
    check_style(style);
    struct Placed {
        const Glyph* glyph;
        int x, y;
    };
    // Holds pointers into the glyph cache, with positions relative to the pen, so the shares can
    // be worked out once the number of letters is known.
    std::vector<Placed> glyphs;
    lay_out(text, style, [&](const Glyph& glyph, int gx, int gy) { glyphs.push_back({&glyph, gx, gy}); });
    const Rect ink = text_ink(text, style);
    // Also catches empty text, for which gaps would be -1.
    if (ink.empty()) return ink;
    const int gaps = static_cast<int>(glyphs.size()) - 1;
    const int spare = area.width - ink.width;
    // A single glyph has no gap to stretch, so its ink must already be as wide as the area.
    // Otherwise each gap may lose at most one column.
    if (gaps == 0 ? spare != 0 : spare < -gaps)
        throw std::runtime_error("text \"" + text + "\" (" + std::to_string(ink.width) +
                                 " wide) cannot be spread over " + std::to_string(area.width) + " columns");
    const int pen_x = area.x - ink.x, baseline = area.y + style.cap_height;
    Rect drawn;
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
        // Floor division keeps the shares even for negative spare too.
        int share = gaps == 0 ? 0 : (spare * i - ((spare * i) % gaps + gaps) % gaps) / gaps;
        drawn = drawn.united(
            put_glyph(image, *glyphs[i].glyph, pen_x + glyphs[i].x + share, baseline + glyphs[i].y, style));
    }
    return drawn;
}

Rect draw_text_down(Image& image, Rect area, const std::string& text, const TextStyle& style) {
    std::vector<std::string> letters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lead byte takes the byte after it along, so "°" stays one letter.
        std::size_t length = static_cast<unsigned char>(text[i]) >= 0xC0 ? 2 : 1;
        letters.push_back(text.substr(i, length));
        i += length - 1;
    }
    std::vector<Rect> inks;
    int total = 0;
    for (const std::string& letter : letters) {
        inks.push_back(text_ink(letter, style));
        total += inks.back().height;
    }
    int spare = area.height - total;
    int gaps = static_cast<int>(letters.size()) - 1;
    if (letters.empty()) return {};
    if (spare < 0)
        throw std::runtime_error("letters of \"" + text + "\" need " + std::to_string(total) + " rows, the box has " +
                                 std::to_string(area.height));
    Rect all;
    int y = area.y;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (inks[i].width > area.width)
            throw std::runtime_error("letter \"" + letters[i] + "\" is wider than its column");
        int x = place(Align::centre, area.x, area.width, inks[i].width);
        all = all.united(draw_text_at(image, x, y, letters[i], style));
        // Spread the spare rows: gap k gets the share that keeps the total exact.
        int k = static_cast<int>(i);
        // Each gap is the difference of two running totals, so rounding never adds up: 5 spare
        // rows over 3 gaps give 1, 2 and 2. A single letter has no gaps and stays at the top.
        if (gaps > 0) y += inks[i].height + (spare * (k + 1)) / gaps - (spare * k) / gaps;
    }
    return all;
}

}  // namespace art
