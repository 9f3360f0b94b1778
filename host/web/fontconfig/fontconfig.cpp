/*
 * Answers font queries from a fixed alias table and a file naming rule, without reading any font
 * file or configuration. A caller fills a pattern with a family and a weight, and FcFontMatch
 * turns it into a new pattern whose file path FcPatternGetString then hands out.
 * FcWeightFromOpenType gives weights on the scale the match compares. Patterns and configs are
 * heap objects that the caller releases with the matching Destroy function.
 */
#include "fontconfig/fontconfig.h"

#include <cctype>
#include <string>
#include <string_view>

// Holds nothing, since matching depends on no configuration, but the type must be complete here
// for new and delete.
struct _FcConfig {};

// Serves as both query and result. In a query file stays empty, and a query given no weight counts
// as regular.
struct _FcPattern {
    std::string family;
    int weight = 80;  // fontconfig's scale: 80 regular, 200 bold
    std::string file;
};

namespace {

// fontconfig's weights for OpenType's 400 (regular) and 700 (bold).
constexpr int REGULAR = 80, BOLD = 200;

// The name must be written in lower case, because FcFontMatch lowercases the wanted family before
// comparing it exactly.
struct Alias {
    std::string_view name;
    std::string_view family;  // a shipped family
};
constexpr Alias aliases[] = {
    {"liberation sans", "Liberation Sans"}, {"liberation mono", "Liberation Mono"},
    {"liberation serif", "Liberation Serif"}, {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},        {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},          {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},           {"sans-serif", "Liberation Sans"},
    {"monospace", "Liberation Mono"},        {"serif", "Liberation Serif"},
};

std::string lowercase(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which bytes above 127 become where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

extern "C" {

FcConfig* FcInitLoadConfigAndFonts(void) { return new FcConfig; }
void FcConfigDestroy(FcConfig* config) { delete config; }
FcPattern* FcPatternCreate(void) { return new FcPattern; }
void FcPatternDestroy(FcPattern* pattern) { delete pattern; }

// Copies the text, so the caller's buffer may go afterwards. A second family replaces the first
// instead of joining a list.
FcBool FcPatternAddString(FcPattern* pattern, const char* object, const FcChar8* value) {
    if (std::string_view(object) != FC_FAMILY) return FcFalse;
    pattern->family = reinterpret_cast<const char*>(value);
    return FcTrue;
}

// Properties other than the weight are accepted and dropped, so a slant or the like has no effect
// on the match.
FcBool FcPatternAddInteger(FcPattern* pattern, const char* object, int value) {
    if (std::string_view(object) == FC_WEIGHT) pattern->weight = value;
    return FcTrue;
}

FcBool FcPatternAddBool(FcPattern*, const char*, FcBool) { return FcTrue; }

// On success the pointer leads into the pattern's own string: it must not be freed, and it is
// valid only until the pattern is destroyed or that string changes. Each property has at most one
// value, so an index other than 0 finds nothing, as does an empty string.
FcResult FcPatternGetString(const FcPattern* pattern, const char* object, int index, FcChar8** value) {
    std::string_view name(object);
    const std::string* text = name == FC_FILE ? &pattern->file : name == FC_FAMILY ? &pattern->family : nullptr;
    if (text == nullptr || index != 0 || text->empty()) return FcResultNoMatch;
    *value = reinterpret_cast<FcChar8*>(const_cast<char*>(text->c_str()));
    return FcResultMatch;
}

FcBool FcConfigSubstitute(FcConfig*, FcPattern*, FcMatchKind) { return FcTrue; }
void FcDefaultSubstitute(FcPattern*) {}

// Finds a font for every query, as unlisted families keep the default set first. Weight 140 lies
// 60 from both 80 and 200 and stays regular; 141 takes bold. The query is left unchanged, and the
// caller owns the result.
FcPattern* FcFontMatch(FcConfig*, FcPattern* pattern, FcResult* result) {
    std::string family = "Liberation Sans";
    std::string wanted = lowercase(pattern->family);
    for (const Alias& alias : aliases)
        if (alias.name == wanted) family = alias.family;
    // The nearer of the two weights each family ships; a tie goes to regular.
    bool bold = pattern->weight - REGULAR > BOLD - pattern->weight;
    // File names carry the family without its spaces: "Liberation Sans" in bold becomes
    // "/fonts/LiberationSans-Bold.ttf".
    std::string file_stem;
    for (char c : family)
        if (c != ' ') file_stem += c;
    auto* match = new FcPattern;
    match->family = family;
    match->weight = bold ? BOLD : REGULAR;
    match->file = std::string(FC_STAND_IN_FONT_DIRECTORY) + "/" + file_stem + (bold ? "-Bold.ttf" : "-Regular.ttf");
    *result = FcResultMatch;
    return match;
}

// fontconfig's own piecewise-linear map from OpenType weights.
int FcWeightFromOpenType(int weight) {
    struct Point {
        int open_type, fontconfig;
    };
    // Must stay in strictly ascending OpenType order: the search stops at the first point not
    // below the weight, and equal neighbours would divide by zero.
    constexpr Point map[] = {{100, 0},   {200, 40},  {300, 50},  {350, 55},  {380, 75},  {400, 80},
                             {500, 100}, {600, 180}, {700, 200}, {800, 205}, {900, 210}, {1000, 215}};
    if (weight <= map[0].open_type) return map[0].fontconfig;
    for (std::size_t i = 1; i < sizeof map / sizeof map[0]; ++i) {
        if (weight <= map[i].open_type) {
            const Point& low = map[i - 1];
            const Point& high = map[i];
            // Multiplying before dividing keeps the integer arithmetic from losing the fraction:
            // 450 gives 80 + 50 * 20 / 100 = 90, where 50 / 100 first would give 0 and leave 80.
            return low.fontconfig + (weight - low.open_type) * (high.fontconfig - low.fontconfig) /
                                        (high.open_type - low.open_type);
        }
    }
    // Weights above the last point are held at its value, 215.
    return map[sizeof map / sizeof map[0] - 1].fontconfig;
}

}  // extern "C"
