/*
 * Turns a font face name, weight and text box into a sized font whose glyphs are rendered to
 * coverage bitmaps. A request first goes through fontconfig to a font file, accepting the face
 * itself, then a family with the same metrics, then whatever came closest, with a warning. The
 * file's unscaled metrics then give the largest size that fits the box, and a font of that size is
 * opened and filled with printable ASCII. Resolved files, fitted fonts and glyphs are each cached,
 * so repeated requests do no font work. The library handle must outlive the faces opened from it,
 * which fixes the order of teardown.
 */
#include "render/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/error.h"
#include "base/text.h"

namespace {

// Faces that the gauges name, and the families drawn with the same metrics
// where the face itself is not installed.
struct MetricSubstitute {
    std::string_view face;
    std::string_view family;
};
constexpr MetricSubstitute metric_substitutes[] = {
    {"Courier New", "Liberation Mono"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
};

bool same_name(std::string_view a, std::string_view b) { return lowercase(a) == lowercase(b); }

struct FontconfigMatch {
    std::string file;
    std::vector<std::string> families;  // every family name the font goes by
};

// Fontconfig answers with the closest font it has, even for an unknown family, so a result does
// not prove that the family is installed; callers check it with goes_by. Nothing is returned when
// there is no match or the match names no file.
std::optional<FontconfigMatch> fontconfig_match(FcConfig* config, const std::string& family, std::uint32_t weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig has its own weight scale, so the 1..1000 OpenType weight is converted; a weight
    // of 0 is raised to 1.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(std::clamp(weight, 1u, 1000u))));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch: they apply the configured aliases and fill
    // in the properties left unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;
    std::optional<FontconfigMatch> found;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // The strings belong to `match`, so they are copied before it is destroyed.
        found = FontconfigMatch{reinterpret_cast<const char*>(file), {}};
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            found->families.emplace_back(reinterpret_cast<const char*>(name));
    }
    FcPatternDestroy(match);
    return found;
}

bool goes_by(const FontconfigMatch& match, std::string_view family) {
    return std::any_of(match.families.begin(), match.families.end(),
                       [&](const std::string& name) { return same_name(name, family); });
}

FT_Library freetype(void* library) { return static_cast<FT_Library>(library); }
FT_Face face_of(void* face) { return static_cast<FT_Face>(face); }

}  // namespace

// ------------------------------------------------------------------ SizedFont

SizedFont::SizedFont(void* library, const std::string& file, double pixel_size) : pixel_size_(pixel_size) {
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(library), file.c_str(), 0, &face) != 0)
        throw HostError("cannot open font file " + file);
    face_ = face;
    // 72 dots per inch: a size in points is a size in pixels.
    FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(pixel_size * 64));
    // Sizes are in 1/64 pixel: 12.5 pixels become 800. The floor of 64 keeps the size at one pixel
    // or more.
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(size, 64), 72, 72) != 0)
        throw HostError("font file " + file + " cannot be sized to " + std::to_string(pixel_size) + " pixels");
    // Rounded up to whole pixels so that no part of a row is lost: 704/64 gives 11, 705/64 gives
    // 12. The descender is negative below the baseline, hence its sign change in the line height.
    ascent_ = static_cast<int>((face->size->metrics.ascender + 63) / 64);
    line_height_ = ascent_ + static_cast<int>((-face->size->metrics.descender + 63) / 64);
}

SizedFont::~SizedFont() {
    if (face_ != nullptr) FT_Done_Face(face_of(face_));
}

// The entry is stored before loading, so a byte that fails to load keeps its default glyph and is
// not tried again.
const Glyph& SizedFont::glyph(unsigned char byte) {
    std::unique_ptr<Glyph>& cached = glyphs_[byte];
    if (cached) return *cached;
    cached = std::make_unique<Glyph>();
    FT_Face face = face_of(face_);
    // The default character set's upper half is taken as Latin-1; the gauges
    // write ASCII only.
    if (FT_Load_Char(face, byte, FT_LOAD_RENDER) != 0) return *cached;
    // The slot belongs to the face and the next load overwrites it, so the pixels are copied out
    // below.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph& glyph = *cached;
    // FreeType measures bitmap_top upwards from the baseline while y grows downwards here: a top
    // of 9 becomes y = -9.
    glyph.box = {slot->bitmap_left, -slot->bitmap_top, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows)};
    // Rounded to the nearest pixel: 480/64, or 7.5, becomes 8.
    glyph.advance = static_cast<int>((slot->advance.x + 32) / 64);
    glyph.coverage.resize(static_cast<std::size_t>(glyph.box.width) * static_cast<std::size_t>(glyph.box.height));
    for (int y = 0; y < glyph.box.height; ++y) {
        // Rows are stepped by pitch, not width, since they may be padded.
        const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < glyph.box.width; ++x) {
            // Coverage runs 0..255 whatever the source format; a pixel mode other than the two
            // below leaves it 0.
            std::uint8_t value = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                value = static_cast<std::uint8_t>(source[x] * 255 / std::max(1, bitmap.num_grays - 1));
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                value = (source[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            glyph.coverage[static_cast<std::size_t>(y * glyph.box.width + x)] = value;
        }
    }
    return glyph;
}

// Adds up whole-pixel advances without kerning. The cast keeps bytes above 0x7F from becoming
// negative indexes.
int SizedFont::advance(std::string_view text) {
    int width = 0;
    for (char c : text) width += glyph(static_cast<unsigned char>(c)).advance;
    return width;
}

// ---------------------------------------------------------------- FontLibrary

FontLibrary::FontLibrary(WarningSink warn) : warn_(warn ? std::move(warn) : WarningSink(print_warning)) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw HostError("FreeType cannot start");
    library_ = library;
    // A configuration of our own, released with the library, rather than
    // fontconfig's process-wide one.
    config_ = FcInitLoadConfigAndFonts();
    // A constructor that throws gets no destructor call, so FreeType is released by hand here.
    if (config_ == nullptr) {
        FT_Done_FreeType(library);
        throw HostError("fontconfig cannot load its configuration");
    }
}

FontLibrary::~FontLibrary() {
    fitted_.clear();  // faces before their library
    FT_Done_FreeType(freetype(library_));
    FcConfigDestroy(fontconfig());
}

// Cached by face and weight, so the fallback warning comes once for each such pair.
const ResolvedFont& FontLibrary::resolve(const std::string& face_name, std::uint32_t weight) {
    auto key = std::make_pair(face_name, weight);
    if (auto known = resolved_.find(key); known != resolved_.end()) return known->second;

    ResolvedFont resolved;
    std::optional<FontconfigMatch> first = fontconfig_match(fontconfig(), face_name, weight);
    if (!first) throw HostError("fontconfig finds no font at all for \"" + face_name + "\"");
    if (goes_by(*first, face_name)) {
        resolved = {first->file, face_name, ResolvedFont::Match::exact};
    } else {
        // fontconfig's own aliases usually lead to the stand-in already; ask
        // for it by name in case they do not.
        for (const MetricSubstitute& substitute : metric_substitutes) {
            if (!same_name(substitute.face, face_name)) continue;
            std::string family(substitute.family);
            if (goes_by(*first, family)) {
                resolved = {first->file, family, ResolvedFont::Match::substitute};
            } else if (auto named = fontconfig_match(fontconfig(), family, weight); named && goes_by(*named, family)) {
                resolved = {named->file, family, ResolvedFont::Match::substitute};
            }
        }
        if (resolved.file.empty()) {
            std::string family = first->families.empty() ? first->file : first->families.front();
            resolved = {first->file, family, ResolvedFont::Match::fallback};
            warn_("font \"" + face_name + "\" is not installed and has no known stand-in; its text is drawn with \"" +
                  family + "\"");
        }
    }
    return resolved_.emplace(key, std::move(resolved)).first->second;
}

// The key holds everything that affects the size or file, so boxes with equal values share one
// font.
SizedFont& FontLibrary::fitted(const std::string& face_name, std::uint32_t weight, int width, int height,
                               std::uint32_t char_count) {
    auto key = std::make_tuple(face_name, weight, width, height, char_count);
    if (auto known = fitted_.find(key); known != fitted_.end()) return *known->second;

    const ResolvedFont& resolved = resolve(face_name, weight);
    // The unscaled metrics decide the size: a figure's advance for the cell
    // width, ascent plus descent for the line.
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(library_), resolved.file.c_str(), 0, &face) != 0)
        throw HostError("cannot open font file " + resolved.file);
    double units = face->units_per_EM > 0 ? face->units_per_EM : 1000.0;
    // The descender is negative, so subtracting it adds the depth below the baseline.
    double line = (face->ascender - face->descender) / units;
    FT_Fixed figure_advance = 0;
    FT_UInt zero = FT_Get_Char_Index(face, '0');
    // Glyph index 0 means the font has no such character; the widest advance then stands in for
    // the figure's.
    if (zero == 0 || FT_Get_Advance(face, zero, FT_LOAD_NO_SCALE, &figure_advance) != 0)
        figure_advance = face->max_advance_width;
    FT_Done_Face(face);
    double cell = figure_advance / units;

    double size = line > 0 ? height / line : height;
    if (char_count > 0 && cell > 0) size = std::min(size, width / (char_count * cell));
    size = std::max(size, 1.0);
    auto font = std::make_unique<SizedFont>(library_, resolved.file, size);
    // Every printable ASCII character at once, so that a readout showing a
    // new digit later draws without rendering (or allocating) anything.
    for (unsigned char byte = 0x20; byte < 0x7F; ++byte) font->glyph(byte);
    return *fitted_.emplace(key, std::move(font)).first->second;
}
