// lower-eicas: the screen face with its figure boxes, labels and scale marks.
#include <cmath>
#include <string>
#include <utility>

#include "engine_art.h"

using namespace art;

namespace engine_art {
namespace {

// Figure boxes: the string elements' teal covers their inside and leaves a
// thin white outline.
constexpr int box_rows[][2] = {{8, 23}, {118, 133}, {151, 166}, {181, 196}, {211, 226}};
constexpr int box_columns[][2] = {{18, 55}, {74, 110}, {128, 166}, {186, 222}};
constexpr int third_column_low_rows_x0 = 130;  // rows 4 and 5 (OIL-T, OIL-Q)

struct Label {
    const char* text;
    int cap_top;
};
constexpr Label labels[] = {{"N2", 43}, {"FF", 106}, {"OIL-P", 140}, {"OIL-T", 171}, {"OIL-Q", 201}};
constexpr double label_centre_x = 121;

// The font's Q hangs its tail below the capitals, onto the figure box under
// the label; this Q is the font's O with a short tail across its lower
// right, inside the capitals' rows.
void draw_label(Image& face, const Label& label, const TextStyle& style) {
    std::string text = label.text;
    const bool ends_in_q = text.back() == 'Q';
    if (ends_in_q) text.back() = 'O';
    const Rect ink = text_ink(text, style);
    const Rect drawn = draw_text_capline(face, static_cast<int>(std::lround(label_centre_x - ink.width / 2.0)),
                                         label.cap_top, text, style);
    if (ends_in_q) {
        const int right = drawn.right() - 1, bottom = drawn.bottom() - 1;  // the O's lower right pixel
        for (auto [x, y] :
             {std::pair{right - 2, bottom - 2}, {right - 1, bottom - 1}, {right, bottom}, {right + 1, bottom}})
            face.set(x, y, style.colour);
    }
}

// A scale mark between two columns: green stem, red tick pair, blue foot.
void scale_mark(Image& face, int x0) {
    fill(face, Rect::inclusive(x0 + 3, 141, x0 + 4, 198), green);
    hline(face, x0, x0 + 7, 178, red);
    hline(face, x0, x0 + 7, 181, red);
    fill(face, Rect::inclusive(x0, 199, x0 + 7, 204), blue);
}

}  // namespace

Image lower_face() {
    Image face(face_width, face_height, teal);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column) {
            int x0 = column == 2 && row >= 3 ? third_column_low_rows_x0 : box_columns[column][0];
            fill(face, Rect::inclusive(x0, box_rows[row][0], box_columns[column][1], box_rows[row][1]), white);
        }
    const TextStyle style = face_label(cyan);
    for (const Label& label : labels) draw_label(face, label, style);
    scale_mark(face, 61);
    scale_mark(face, 172);
    return face;
}

}  // namespace engine_art
