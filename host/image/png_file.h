// A canvas as an RGBA PNG, 8 bits per channel, one pixel per canvas pixel:
// the host's one PNG encoder, to a file or in memory.
#pragma once

#include <cstdio>
#include <string>

#include "base/files.h"
#include "image/canvas.h"

// Writes the picture to `stream`. Throws HostError with libpng's reason.
void write_png(const Canvas& canvas, std::FILE* stream);

// Writes the picture to the output, whole or not at all. Throws HostError
// naming the output when it cannot be written.
void write_png(const Canvas& canvas, const OutputFile& output);

// How hard the encoder works: small files, or speed over size (a live
// picture, encoded again at every change).
enum class PngEffort { small, fast };

// The picture as PNG bytes in memory. Throws HostError with libpng's reason.
std::string png_bytes(const Canvas& canvas, PngEffort effort);

// The same into `bytes`, whose room is reused from one picture to the next.
void png_bytes(const Canvas& canvas, PngEffort effort, std::string& bytes);
