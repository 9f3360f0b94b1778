// A canvas as an RGBA PNG, 8 bits per channel, one pixel per canvas pixel.
#pragma once

#include <cstdio>

#include "base/files.h"
#include "image/canvas.h"

// Writes the picture to `stream`. Throws HostError with libpng's reason.
void write_png(const Canvas& canvas, std::FILE* stream);

// Writes the picture to the output, whole or not at all. Throws HostError
// naming the output when it cannot be written.
void write_png(const Canvas& canvas, const OutputFile& output);
