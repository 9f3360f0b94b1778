// The art program: draws every gauge's bitmaps and writes them as 8-bit
// palette BMP files under a root folder laid out as the source tree
// (root/gauges/<deliverable>/bitmaps/<id>.bmp, root/gauges/shared/bitmaps/...).
#pragma once

#include <filesystem>

void draw_monoread(const std::filesystem::path& root);
void draw_engine_displays(const std::filesystem::path& root);  // upper, lower, synoptic, shared
void draw_goaround_button(const std::filesystem::path& root);
void draw_fuel_strip(const std::filesystem::path& root);
void draw_trim_quadrant(const std::filesystem::path& root);
void draw_egt_dial(const std::filesystem::path& root);
