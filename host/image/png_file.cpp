#include "image/png_file.h"

#include <png.h>

#include <cstring>
#include <string>

#include "base/error.h"

void write_png(const Canvas& canvas, std::FILE* stream) {
    if (canvas.width() <= 0 || canvas.height() <= 0) throw HostError("the picture is empty");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width());
    image.height = static_cast<png_uint_32>(canvas.height());
    // Straight (not premultiplied) alpha, as the canvas holds it.
    image.format = PNG_FORMAT_RGBA;
    bool written = png_image_write_to_stdio(&image, stream, 0, canvas.row(0),
                                            static_cast<png_int_32>(canvas.width()) * 4, nullptr) != 0;
    std::string message = image.message;
    png_image_free(&image);
    if (!written) throw HostError(message.empty() ? "libpng failed" : message);
}

void write_png(const Canvas& canvas, const OutputFile& output) {
    if (canvas.width() <= 0 || canvas.height() <= 0)
        throw HostError("cannot write " + output.target() + ": the picture is empty");
    output.write([&](std::FILE* stream) { write_png(canvas, stream); });
}
