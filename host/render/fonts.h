// Fonts for string elements: a Windows face name found through fontconfig,
// drawn with FreeType. A face that is not installed is drawn with its
// metric-compatible stand-in ("Courier New" with Liberation Mono, "Arial"
// with Liberation Sans, as Debian's fonts-liberation provides them); any
// other missing name falls back to fontconfig's choice and says so once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/rect.h"

// One rendered character: its coverage mask and where the mask lies with the
// pen at (0, 0) on the baseline (y grows downward, so a letter's top is
// negative).
struct Glyph {
    Rect box;
    int advance = 0;  // whole pixels
    std::vector<std::uint8_t> coverage;  // 0..255, box.width x box.height, rows top first
};

// A font at one pixel size, with its glyphs rendered on first use.
class SizedFont {
public:
    SizedFont(void* library, const std::string& file, double pixel_size);
    ~SizedFont();
    SizedFont(const SizedFont&) = delete;
    SizedFont& operator=(const SizedFont&) = delete;

    // `byte` is a character of the Windows default character set.
    const Glyph& glyph(unsigned char byte);
    // How far the pen moves over `text`.
    int advance(std::string_view text);
    int ascent() const { return ascent_; }
    int line_height() const { return line_height_; }
    double pixel_size() const { return pixel_size_; }

private:
    void* face_ = nullptr;  // FT_Face
    double pixel_size_;
    int ascent_ = 0;
    int line_height_ = 0;
    std::array<std::unique_ptr<Glyph>, 256> glyphs_;
};

// Where a face name led: the file, the family found, and how.
struct ResolvedFont {
    std::string file;
    std::string family;
    enum class Match { exact, substitute, fallback } match = Match::exact;
};

class FontLibrary {
public:
    using WarningSink = std::function<void(const std::string&)>;
    // Warnings (one per missing face name) go to `warn`; by default one line
    // on stderr.
    explicit FontLibrary(WarningSink warn = {});
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The file for a Windows face name and weight. Throws HostError when
    // fontconfig finds no font at all.
    const ResolvedFont& resolve(const std::string& face_name, std::uint32_t weight);

    // The font that puts `char_count` character cells into a box of
    // `width` x `height` pixels: as large as it can be while `char_count`
    // figures side by side fit the width and one line fits the height.
    SizedFont& fitted(const std::string& face_name, std::uint32_t weight, int width, int height,
                      std::uint32_t char_count);

private:
    struct _FcConfig* fontconfig() const { return config_; }

    void* library_ = nullptr;  // FT_Library
    struct _FcConfig* config_ = nullptr;
    WarningSink warn_;
    std::map<std::pair<std::string, std::uint32_t>, ResolvedFont> resolved_;
    std::map<std::tuple<std::string, std::uint32_t, int, int, std::uint32_t>, std::unique_ptr<SizedFont>> fitted_;
};
