/*
 * Draws simple shapes into an in-memory pixel image and stores the result as an 8-bit palette BMP.
 * Straight-edged pieces go through fill, while lines, ellipses, polygons and rounded boxes each
 * hand an inside test to fill_shape, which decides how much of a pixel they cover. Both clip to
 * the image, so callers may draw past its edges. write_bmp then encodes the image, compares the
 * bytes with the file already on disk, replaces it and records the outcome in a list that lives
 * for the whole run.
 */
#include "support/canvas.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

namespace art {

// The pixels are allocated before the body runs, so negative sizes are raised to 0 first;
// converted directly to size_t they would ask for a huge block instead of reaching the check
// below.
Image::Image(int width, int height, Rgb fill)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)), fill) {
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("image size " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is empty");
}

// Reading outside the image throws, whereas set ignores such a pixel: a stray write loses nothing,
// but a stray read has no colour to give back.
Rgb Image::at(int x, int y) const {
    if (!contains(x, y))
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside a " +
                                std::to_string(width_) + " x " + std::to_string(height_) + " image");
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Image::set(int x, int y, Rgb colour) {
    if (contains(x, y)) pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
}

// Weighted average, rounded to nearest by the added levels / 2. With step 1 of 4, 0 under 200
// gives (0 + 200 + 2) / 4 = 50. Step must stay within 0 to levels, or the result can leave the
// byte range.
Rgb mix(Rgb under, Rgb over, int step, int levels) {
    auto channel = [&](int a, int b) {
        return static_cast<std::uint8_t>((a * (levels - step) + b * step + levels / 2) / levels);
    };
    return {channel(under.r, over.r), channel(under.g, over.g), channel(under.b, over.b)};
}

void fill(Image& image, Rect area, Rgb colour) {
    const Rect clipped = area.intersected(image.bounds());
    for (int y = clipped.top(); y < clipped.bottom(); ++y)
        for (int x = clipped.left(); x < clipped.right(); ++x) image.set(x, y, colour);
}

// The border lies wholly inside the area, so outlining an opening without covering its edge takes
// the opening grown by the thickness.
void frame(Image& image, Rect area, int thickness, Rgb colour) {
    fill(image, {area.x, area.y, area.width, thickness}, colour);
    fill(image, {area.x, area.bottom() - thickness, area.width, thickness}, colour);
    fill(image, {area.x, area.y, thickness, area.height}, colour);
    fill(image, {area.right() - thickness, area.y, thickness, area.height}, colour);
}

// split_row is the first row of the lower colour: height 152 split at 76 gives rows 0-75 above and
// 76-151 below.
Image two_tone(int width, int height, int split_row, Rgb above, Rgb below) {
    Image image(width, height, above);
    fill(image, Rect::from_edges(0, split_row, width, height), below);
    return image;
}

Image framed_opening(int width, int height, int rim, Rgb rim_colour, Rgb opening) {
    Image image(width, height, rim_colour);
    fill(image, image.bounds().grown(-rim), opening);
    return image;
}

void hline(Image& image, int x0, int x1, int y, Rgb colour) {
    fill(image, Rect::inclusive(std::min(x0, x1), y, std::max(x0, x1), y), colour);
}

void vline(Image& image, int x, int y0, int y1, Rgb colour) {
    fill(image, Rect::inclusive(x, std::min(y0, y1), x, std::max(y0, y1)), colour);
}

// The test gets continuous coordinates, in which pixel x spans x to x + 1. Blending reads what is
// already there, so the order of drawing matters, and each colour underneath can yield up to
// levels - 1 new ones, all of which count towards the palette's 256.
void fill_shape(Image& image, Rect area, const InsideTest& inside, Rgb colour, Edges edges) {
    if (edges.levels < 1) throw std::invalid_argument("edge levels must be at least 1");
    const Rect clipped = area.intersected(image.bounds());
    for (int y = clipped.top(); y < clipped.bottom(); ++y)
        for (int x = clipped.left(); x < clipped.right(); ++x) {
            // One level means hard edges: the pixel's centre alone decides, and no blended colours
            // arise.
            if (edges.levels == 1) {
                if (inside(x + 0.5, y + 0.5)) image.set(x, y, colour);
                continue;
            }
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
            // Rounds the 16 samples to the nearest level. With 4 levels, 1 hit gives 12 / 16 = 0
            // and leaves the pixel alone, 2 hits give step 1, and 14 hits already give the full
            // colour.
            int step = (hits * edges.levels + 8) / 16;
            if (step == 0) continue;
            image.set(x, y, step == edges.levels ? colour : mix(image.at(x, y), colour, step, edges.levels));
        }
}

namespace {
// The pixels to sample for a shape within x0..x1, y0..y1 (continuous),
// with room to spare: from the pixel before its first to the one after its last.
Rect around(double x0, double y0, double x1, double y1) {
    return Rect::inclusive(static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                           static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1);
}
}  // namespace

void thick_line(Image& image, Point from, Point to, double width, Rgb colour, Edges edges) {
    double dx = to.x - from.x, dy = to.y - from.y;
    double length_squared = dx * dx + dy * dy;
    double half = width / 2.0;
    auto inside = [=](double x, double y) {
        // t is the position along the line, 0 at from and 1 at to. Rejecting values outside that
        // range cuts the ends square; a line of no length keeps t at 0 and becomes a round dot as
        // wide as the line.
        double t = length_squared > 0 ? ((x - from.x) * dx + (y - from.y) * dy) / length_squared : 0.0;
        if (t < 0 || t > 1) return false;
        double px = from.x + t * dx - x, py = from.y + t * dy - y;
        return px * px + py * py <= half * half;
    };
    fill_shape(image,
               around(std::min(from.x, to.x) - half, std::min(from.y, to.y) - half, std::max(from.x, to.x) + half,
                      std::max(from.y, to.y) + half),
               inside, colour, edges);
}

void fill_ellipse(Image& image, Point centre, double radius_x, double radius_y, Rgb colour, Edges edges) {
    auto inside = [=](double x, double y) {
        double u = (x - centre.x) / radius_x, v = (y - centre.y) / radius_y;
        return u * u + v * v <= 1.0;
    };
    fill_shape(image, around(centre.x - radius_x, centre.y - radius_y, centre.x + radius_x, centre.y + radius_y),
               inside, colour, edges);
}

void fill_circle(Image& image, Point centre, double radius, Rgb colour, Edges edges) {
    fill_ellipse(image, centre, radius, radius, colour, edges);
}

void fill_polygon(Image& image, const std::vector<Point>& vertices, Rgb colour, Edges edges) {
    if (vertices.size() < 3) return;
    double x0 = vertices[0].x, x1 = x0, y0 = vertices[0].y, y1 = y0;
    for (const Point& p : vertices) {
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
    auto inside = [&vertices](double x, double y) {
        bool in = false;
        // Even-odd rule: each edge crossed to the right of the sample flips the answer. Starting j
        // at the last vertex closes the outline.
        for (std::size_t i = 0, j = vertices.size() - 1; i < vertices.size(); j = i++) {
            const Point& a = vertices[i];
            const Point& b = vertices[j];
            // Comparing both ends with the same strict test counts a shared vertex once and skips
            // level edges, so the division never meets a zero height.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
    fill_shape(image, around(x0, y0, x1, y1), inside, colour, edges);
}

void fill_rounded(Image& image, Rect area, double radius, Rgb colour, Edges edges) {
    const double left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    auto inside = [=](double x, double y) {
        if (x < left || x > right || y < top || y > bottom) return false;
        // Distance is measured to the nearest point of the box shrunk by the radius. For a 10 x 10
        // area at 0 with radius 3, (1, 1) clamps to (3, 3) and 8 <= 9 is inside; (0.5, 0.5) gives
        // 12.5 and is cut off. The radius may be at most half the shorter side, since std::clamp
        // needs its low bound no higher than its high one.
        double cx = std::clamp(x, left + radius, right - radius);
        double cy = std::clamp(y, top + radius, bottom - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    fill_shape(image, area, inside, colour, edges);
}

// The set drops duplicates and sorts, so the palette depends on which colours occur and not on
// where; equal images therefore encode to equal bytes.
std::vector<Rgb> used_colours(const Image& image) {
    std::set<Rgb> colours(image.pixels().begin(), image.pixels().end());
    return {colours.begin(), colours.end()};
}

namespace {
// BMP fields are little-endian, hence the low byte first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
}  // namespace

std::vector<std::uint8_t> encode_bmp(const Image& image, const std::vector<Rgb>& palette) {
    if (palette.empty() || palette.size() > 256)
        throw std::invalid_argument("a palette of " + std::to_string(palette.size()) +
                                    " colours cannot be stored in an 8-bit bitmap (1 to 256 allowed)");
    // emplace keeps the first entry when a colour is listed twice; the 256 limit above lets every
    // index fit a byte.
    std::map<Rgb, std::uint8_t> index;
    for (std::size_t i = 0; i < palette.size(); ++i) index.emplace(palette[i], static_cast<std::uint8_t>(i));

    // Rows are padded to a multiple of 4 bytes. A 15 x 126 image in two colours has stride 16 and
    // 2016 pixel bytes, starting at 14 + 40 + 8 = 62.
    const std::uint32_t stride = (static_cast<std::uint32_t>(image.width()) + 3) & ~3u;
    const std::uint32_t pixel_bytes = stride * static_cast<std::uint32_t>(image.height());
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(palette.size());

    std::vector<std::uint8_t> out;
    out.reserve(offset + pixel_bytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + pixel_bytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(image.width()));
    put32(out, static_cast<std::uint32_t>(image.height()));  // positive: bottom-up rows
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);  // BI_RGB
    put32(out, pixel_bytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, static_cast<std::uint32_t>(palette.size()));
    put32(out, 0);
    // Palette entries are stored blue, green, red and a zero byte.
    for (const Rgb& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    // Last row first, to match the positive height in the header.
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            Rgb c = image.at(x, y);
            auto found = index.find(c);
            // A colour missing from a caller's palette is an error, not replaced by a near one, so
            // such a palette must also list the blends that smooth edges produce.
            if (found == index.end())
                throw std::invalid_argument("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") colour (" +
                                            std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
                                            std::to_string(c.b) + ") is not in the palette");
            out.push_back(found->second);
        }
        for (std::uint32_t pad = image.width(); pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

namespace {
std::vector<WrittenBitmap> written;
}  // namespace

// Returns the live list, in writing order; later write_bmp calls add to it, so don't hold
// iterators across them.
const std::vector<WrittenBitmap>& written_bitmaps() { return written; }

void write_bmp(const std::filesystem::path& path, const Image& image, const std::vector<Rgb>& palette) {
    std::vector<std::uint8_t> bytes;
    // Encoding comes before the file is touched, so an image that can't be stored leaves the old
    // bitmap intact; the path is added to tell which one failed.
    try {
        bytes = encode_bmp(image, palette);
    } catch (const std::exception& error) {
        throw std::runtime_error(path.string() + ": " + error.what());
    }
    Written how = Written::created;
    // The old bytes must be read before the truncating open below. The stream's scope ends with
    // this block, so it is closed by then.
    if (std::ifstream old(path, std::ios::binary); old) {
        std::vector<std::uint8_t> before{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
        how = before == bytes ? Written::unchanged : Written::changed;
    }
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to a failed stream does nothing and leaves
    // it failed. The throw keeps the path out of the list.
    if (!file) throw std::runtime_error(path.string() + ": cannot write the file");
    written.push_back({path, how});
}

void write_bmp(const std::filesystem::path& path, const Image& image) {
    write_bmp(path, image, used_colours(image));
}

}  // namespace art
