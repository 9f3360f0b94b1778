// The drawing core of the art program: an RGB image, shapes with optional
// quantised anti-aliasing, and an 8-bit palette BMP writer.
//
// Coordinates are pixels, x to the right, y downwards, (0, 0) the top-left
// pixel. Areas are the host's `Rect` (top-left, width, height; the right
// and bottom edges excluded); where a description gives the first and last
// pixel ("x 15 to 272"), Rect::inclusive(15, 107, 272, 353) takes them as
// they stand. Drawing outside the image is clipped silently. Everything is
// deterministic: the same calls give the same bytes on every run and
// machine with the same fonts.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/rect.h"

namespace art {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    auto operator<=>(const Rgb&) const = default;
};

// Colours the gauges name; the rest live beside the drawing that uses them.
inline constexpr Rgb black{0, 0, 0};           // see-through in flagged elements
inline constexpr Rgb near_black{1, 1, 1};      // shows as black; window interiors
inline constexpr Rgb screen_black{8, 8, 8};    // display openings
inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb green{0, 255, 0};
inline constexpr Rgb yellow{255, 255, 0};
inline constexpr Rgb cyan{0, 255, 255};

struct Point {
    double x = 0, y = 0;
};

class Image {
public:
    Image(int width, int height, Rgb fill = black);

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    bool contains(int x, int y) const { return bounds().contains(x, y); }

    Rgb at(int x, int y) const;            // throws outside the image
    void set(int x, int y, Rgb colour);    // ignored outside the image
    const std::vector<Rgb>& pixels() const { return pixels_; }  // row by row, top first

    bool operator==(const Image&) const = default;

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

// How edges are drawn. levels 1: hard edges, a pixel is in or out by its
// centre. levels N > 1: 4 x 4 samples per pixel, coverage rounded to one of
// N steps and mixed with what lies below, so a shape adds at most N - 1 new
// colours per background it crosses (keeps the palette small).
struct Edges {
    int levels = 1;
};
inline constexpr Edges hard{1};
inline constexpr Edges smooth{4};

// Mixes `over` onto `under` by step/levels (0 gives under, levels gives over).
Rgb mix(Rgb under, Rgb over, int step, int levels);

// --- shapes ---------------------------------------------------------------
void fill(Image& image, Rect area, Rgb colour);
// A frame `thickness` pixels wide lying inside `area`.
void frame(Image& image, Rect area, int thickness, Rgb colour);
// Lines along a row or a column, both end pixels included.
void hline(Image& image, int x0, int x1, int y, Rgb colour);
void vline(Image& image, int x, int y0, int y1, Rgb colour);
// A line of the given width between two points (pixel centres are at .5
// offsets: the centre of pixel (3, 4) is Point{3.5, 4.5}).
void thick_line(Image& image, Point from, Point to, double width, Rgb colour, Edges edges = hard);

// Circles in continuous coordinates: a disc centred on Point{10, 10} with
// radius 5 covers pixels 5..14 in both directions.
void fill_circle(Image& image, Point centre, double radius, Rgb colour, Edges edges = hard);
void fill_ellipse(Image& image, Point centre, double radius_x, double radius_y, Rgb colour,
                  Edges edges = hard);
// Polygon (even-odd rule), vertices in continuous coordinates (pixel corners
// at whole numbers).
void fill_polygon(Image& image, const std::vector<Point>& vertices, Rgb colour, Edges edges = hard);
// An area with its corners rounded off by `radius` pixels.
void fill_rounded(Image& image, Rect area, double radius, Rgb colour, Edges edges = hard);

// The strips and windows that moving and masked elements use: an image in
// two colours, rows before `split_row` one and the rest the other; and an
// opening framed `rim` pixels wide all round.
Image two_tone(int width, int height, int split_row, Rgb above, Rgb below);
Image framed_opening(int width, int height, int rim, Rgb rim_colour, Rgb opening);

// Any shape given as an inside test in continuous coordinates, sampled over
// the pixels of `area`.
using InsideTest = std::function<bool(double x, double y)>;
void fill_shape(Image& image, Rect area, const InsideTest& inside, Rgb colour, Edges edges = hard);

// --- BMP files ------------------------------------------------------------
// The colours used, sorted by (r, g, b): the palette write_bmp makes.
std::vector<Rgb> used_colours(const Image& image);

// 8-bit palette BMP (BITMAPFILEHEADER + BITMAPINFOHEADER, bottom-up rows
// padded to 4 bytes) whose palette is exactly the colours used, sorted.
// Throws if more than 256 colours are used. Creates missing folders.
void write_bmp(const std::filesystem::path& path, const Image& image);
// The same with a given palette: each pixel takes the first entry equal to
// its colour; throws if a pixel's colour is not in the palette or the
// palette has more than 256 entries. Unused entries are kept.
void write_bmp(const std::filesystem::path& path, const Image& image, const std::vector<Rgb>& palette);
// The encoded file, for callers that compare bytes.
std::vector<std::uint8_t> encode_bmp(const Image& image, const std::vector<Rgb>& palette);

// Every file write_bmp wrote in this run, in order, and what it found there
// before: the art program reports them.
enum class Written { created, changed, unchanged };
struct WrittenBitmap {
    std::filesystem::path path;
    Written how;
};
const std::vector<WrittenBitmap>& written_bitmaps();

}  // namespace art
