// The thrust-lever quadrant overlay: see-through black backdrops, the block
// of four thrust-lever handles, the two side handles and the two blank
// indicator images whose palettes carry a red or green entry.
#include "art.h"
#include "support/canvas.h"
#include "support/pixel_letters.h"

using namespace art;

namespace {

constexpr Rgb stem_dark{46, 46, 50};
constexpr Rgb stem_light{78, 78, 84};
constexpr Rgb block_grey{66, 66, 70};
constexpr Rgb block_light{98, 98, 104};
constexpr Rgb block_shadow{38, 38, 42};
constexpr Rgb grip_pink{206, 186, 186};
constexpr Rgb grip_light{228, 212, 212};
constexpr Rgb grip_ridge{170, 150, 152};
constexpr Rgb grip_shadow{120, 104, 106};
constexpr Rgb handle_grey{196, 196, 196};
constexpr Rgb handle_edge{120, 120, 120};
constexpr Rgb handle_ink{40, 40, 40};
constexpr Rgb bar_grey{150, 150, 154};
constexpr Rgb bar_highlight{236, 236, 240};
constexpr Rgb bar_shadow{92, 92, 96};
constexpr Rgb bar_stem{110, 110, 114};

// The four handles' columns in the lever image (first and last pixel); rows 35-102.
constexpr Rect lever_columns[] = {Rect::inclusive(16, 35, 42, 102), Rect::inclusive(46, 35, 73, 102),
                                  Rect::inclusive(83, 35, 109, 102), Rect::inclusive(113, 35, 140, 102)};
constexpr int block_top = 53, grip_top = 73, grip_bottom = 101;

void draw_lever(Image& image, Rect column) {
    const int first = column.left(), last = column.right() - 1;  // the column's outer pixels
    // A thin stem rising from the block.
    const int middle = (first + last) / 2;
    fill(image, Rect::from_edges(middle - 1, column.top(), middle + 2, block_top), stem_dark);
    vline(image, middle - 1, column.top(), block_top - 1, stem_light);
    // The dark block, bevelled.
    const Rect block = Rect::from_edges(first, block_top, column.right(), grip_top);
    fill(image, block, block_grey);
    hline(image, first, last, block_top, block_light);
    vline(image, first, block_top, grip_top - 1, block_light);
    vline(image, last, block_top, grip_top - 1, block_shadow);
    // The grip: pinkish grey with a lit left edge, ridges and a rounded foot.
    const Rect grip = Rect::from_edges(first, grip_top, column.right(), column.bottom());
    fill_rounded(image, grip, 3, grip_shadow);
    fill_rounded(image, Rect::inclusive(first, grip_top, last - 1, grip_bottom), 3, grip_pink);
    vline(image, first + 1, grip_top, grip_bottom - 3, grip_light);
    hline(image, first, last - 1, grip_top, grip_light);
    for (int y = grip_top + 5; y <= grip_bottom - 4; y += 5) hline(image, first + 3, last - 4, y, grip_ridge);
}

Image lever_block() {
    Image image(169, 103, black);
    for (Rect column : lever_columns) draw_lever(image, column);
    return image;
}

Image left_handle() {
    Image image(26, 42, black);
    const std::vector<Point> outline{{0, 0}, {26, 0}, {19, 42}, {7, 42}};
    fill_polygon(image, outline, handle_edge);
    const std::vector<Point> body{{1, 1}, {25, 1}, {18.2, 41}, {7.8, 41}};
    fill_polygon(image, body, handle_grey);
    draw_pixel_text(image, 7, 6, "SPD", PixelFace::small, handle_ink);
    draw_pixel_text(image, 7, 13, "BRK", PixelFace::small, handle_ink);
    return image;
}

Image right_handle() {
    Image image(29, 18, black);
    fill_rounded(image, Rect::inclusive(0, 0, 28, 15), 3, bar_shadow);
    fill_rounded(image, Rect::inclusive(0, 0, 28, 14), 3, bar_grey);
    fill(image, Rect::inclusive(3, 3, 25, 4), bar_highlight);
    fill(image, Rect::inclusive(13, 16, 16, 17), bar_stem);
    return image;
}

// Blank 13 x 5 image: every pixel index 0, the palette's second entry the
// lamp colour the host may show.
void write_indicator(const std::filesystem::path& path, Rgb lamp) {
    write_bmp(path, Image(13, 5, black), {black, lamp, white});
}

}  // namespace

void draw_trim_quadrant(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "gauges/trim-quadrant/bitmaps";
    write_bmp(folder / "4096.bmp", Image(288, 82, black));
    write_bmp(folder / "4608.bmp", lever_block());
    write_bmp(folder / "5632.bmp", Image(37, 38, black));
    write_bmp(folder / "5888.bmp", left_handle());
    write_bmp(folder / "6144.bmp", right_handle());
    write_indicator(folder / "6400.bmp", red);
    write_indicator(folder / "6403.bmp", green);
}
