// Drawing of this gauge's bitmaps: filled in once the drawing core lands.
#include "art.h"

void draw_fuel_strip(const std::filesystem::path&) {}
