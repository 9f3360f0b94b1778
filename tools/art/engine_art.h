// The engine displays' bitmaps, shared between the files that draw them:
// upper-eicas, lower-eicas, fuel-synoptic and the pieces two of them share.
#pragma once

#include "support/canvas.h"
#include "support/text.h"

namespace engine_art {

inline constexpr art::Rgb teal{0, 63, 73};            // the engine displays' face
inline constexpr art::Rgb synoptic_teal{0, 66, 66};   // the fuel synoptic's face
inline constexpr art::Rgb bezel_brown{148, 123, 82};  // the upper bezel's texture ...
inline constexpr art::Rgb bezel_dot{132, 107, 82};    // ... and its darker dots
inline constexpr art::Rgb flap_grey{231, 231, 231};
inline constexpr art::Rgb blue{0, 0, 255};

// Where the screen lies on both 290 x 370 backgrounds, and where the faces sit.
inline constexpr Rect screen = Rect::inclusive(15, 107, 272, 353);
inline constexpr int face_x = 22, face_y = 117;
inline constexpr int face_width = 242, face_height = 229;

// The brown texture of the upper bezel at a bezel pixel; a mode-icon patch
// drawn from it matches the bezel around it.
art::Rgb bezel_texture(int x, int y);

// Labels printed on the faces: hinted, one colour.
inline art::TextStyle face_label(art::Rgb colour, int cap_height = 8) {
    return {art::Font::sans, cap_height, colour, 1, 0};
}

// Shared pieces (gauges/shared/bitmaps).
art::Image bar_strip(art::Rgb bar);  // 15 x 126: teal rows 0-60, bar colour 61-125
art::Image bar_window();             // 15 x 64
art::Image engine_bezel();           // 290 x 370, lower-eicas and fuel-synoptic
// Rows 89-369 of a background: the grey-brown frame around the screen, on
// `surround` (the gap above the frame and its rounded-off corners).
void draw_display_frame(art::Image& background, art::Rgb surround);

// upper-eicas
art::Image upper_background();
art::Image upper_face();
art::Image reference_marks();
art::Image gear_indication(bool down);
art::Image flap_bar();
art::Image flap_window();
art::Image mode_icon();

// lower-eicas and fuel-synoptic
art::Image lower_face();
art::Image synoptic_face();

}  // namespace engine_art
