// A canvas as an RGBA PNG file, 8 bits per channel, one pixel per canvas
// pixel.
#pragma once

#include <filesystem>

#include "render/canvas.h"

// Throws HostError naming the file when it cannot be written.
void write_png(const Canvas& canvas, const std::filesystem::path& file);
