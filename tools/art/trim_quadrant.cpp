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

// The four handles' columns in the lever image; rows 35-102.
constexpr Box lever_columns[] = {{16, 35, 42, 102}, {46, 35, 73, 102}, {83, 35, 109, 102}, {113, 35, 140, 102}};
constexpr int block_top = 53, grip_top = 73, grip_bottom = 101;

void draw_lever(Image& image, Box column) {
    // A thin stem rising from the block.
    const int middle = (column.x0 + column.x1) / 2;
    fill(image, {middle - 1, column.y0, middle + 1, block_top - 1}, stem_dark);
    vline(image, middle - 1, column.y0, block_top - 1, stem_light);
    // The dark block, bevelled.
    const Box block{column.x0, block_top, column.x1, grip_top - 1};
    fill(image, block, block_grey);
    hline(image, block.x0, block.x1, block.y0, block_light);
    vline(image, block.x0, block.y0, block.y1, block_light);
    vline(image, block.x1, block.y0, block.y1, block_shadow);
    // The grip: pinkish grey with a lit left edge, ridges and a rounded foot.
    const Box grip{column.x0, grip_top, column.x1, column.y1};
    fill_rounded(image, grip, 3, grip_shadow);
    fill_rounded(image, {grip.x0, grip.y0, grip.x1 - 1, grip_bottom}, 3, grip_pink);
    vline(image, grip.x0 + 1, grip.y0, grip_bottom - 3, grip_light);
    hline(image, grip.x0, grip.x1 - 1, grip.y0, grip_light);
    for (int y = grip.y0 + 5; y <= grip_bottom - 4; y += 5) hline(image, grip.x0 + 3, grip.x1 - 4, y, grip_ridge);
}

Image lever_block() {
    Image image(169, 103, black);
    for (Box column : lever_columns) draw_lever(image, column);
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
    fill_rounded(image, {0, 0, 28, 15}, 3, bar_shadow);
    fill_rounded(image, {0, 0, 28, 14}, 3, bar_grey);
    fill(image, {3, 3, 25, 4}, bar_highlight);
    fill(image, {13, 16, 16, 17}, bar_stem);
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
