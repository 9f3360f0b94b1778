// lower-eicas: the screen face with its figure boxes, labels and scale marks.
#include <cmath>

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

// A scale mark between two columns: green stem, red tick pair, blue foot.
void scale_mark(Image& face, int x0) {
    fill(face, {x0 + 3, 141, x0 + 4, 198}, green);
    hline(face, x0, x0 + 7, 178, red);
    hline(face, x0, x0 + 7, 181, red);
    fill(face, {x0, 199, x0 + 7, 204}, blue);
}

}  // namespace

Image lower_face() {
    Image face(face_width, face_height, teal);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column) {
            int x0 = column == 2 && row >= 3 ? third_column_low_rows_x0 : box_columns[column][0];
            fill(face, {x0, box_rows[row][0], box_columns[column][1], box_rows[row][1]}, white);
        }
    const TextStyle style = face_label(cyan);
    for (const Label& label : labels) {
        Box ink = text_ink(label.text, style);
        draw_text_capline(face, static_cast<int>(std::lround(label_centre_x - ink.width() / 2.0)), label.cap_top,
                          label.text, style);
    }
    scale_mark(face, 61);
    scale_mark(face, 172);
    return face;
}

}  // namespace engine_art
