#include "image/png_file.h"

#include <png.h>

#include <string>

#include "base/error.h"

namespace {

// The canvas as libpng's simplified API takes it: straight (not
// premultiplied) RGBA, 8 bits per channel, as the canvas holds it.
png_image described(const Canvas& canvas, PngEffort effort) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width());
    image.height = static_cast<png_uint_32>(canvas.height());
    image.format = PNG_FORMAT_RGBA;
    if (effort == PngEffort::fast) image.flags = PNG_IMAGE_FLAG_FAST;
    return image;
}

}  // namespace

void write_png(const Canvas& canvas, std::FILE* stream) {
    if (canvas.width() <= 0 || canvas.height() <= 0) throw HostError("the picture is empty");
    png_image image = described(canvas, PngEffort::small);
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

void png_bytes(const Canvas& canvas, PngEffort effort, std::string& bytes) {
    png_image image = described(canvas, effort);
    // Room for the largest PNG the picture can make, so that it is encoded
    // once (not once to measure, once to write).
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    bytes.resize(size);
    const void* pixels = canvas.height() > 0 ? canvas.row(0) : nullptr;
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr))
        throw HostError(std::string("PNG encoding failed: ") + image.message);
    bytes.resize(size);
}

std::string png_bytes(const Canvas& canvas, PngEffort effort) {
    std::string bytes;
    png_bytes(canvas, effort, bytes);
    return bytes;
}
