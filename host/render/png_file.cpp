/*
 * Writes a canvas to disk through libpng and stdio, reporting failures as HostError. An error
 * inside libpng stores its message and jumps back into the writing function, which frees libpng's
 * structures before it throws.
 */
#include "render/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/error.h"

namespace {

// Closes the file when an exception leaves the function; the result of fclose is dropped here, so
// the success path closes by hand.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports errors through this; the message becomes the HostError.
[[noreturn]] void png_failure(png_structp png, png_const_charp message) {
    // This is the address of the string given to png_create_write_struct, which must outlive the
    // png structure.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // libpng requires that its error handler does not return.
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

}  // namespace

void write_png(const Canvas& canvas, const std::filesystem::path& file) {
    auto where = [&] { return "cannot write " + file.string() + ": "; };
    // Checked before the file is opened, so an empty picture creates none.
    if (canvas.width() <= 0 || canvas.height() <= 0) throw HostError(where() + "the picture is empty");
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out) throw HostError(where() + std::strerror(errno));

    std::string failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failure, png_warning_ignored);
    if (png == nullptr) throw HostError(where() + "libpng cannot start");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw HostError(where() + "libpng cannot start");
    }
    // Nothing below owns anything that a longjmp would skip: rows point into
    // the canvas.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw HostError(where() + failure);
    }
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()), static_cast<png_uint_32>(canvas.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(canvas.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Released first so that the file is not closed twice. Closing flushes buffered data, so a
    // full disk may show only here.
    std::FILE* raw = out.release();
    if (std::fclose(raw) != 0) throw HostError(where() + std::strerror(errno));
}
