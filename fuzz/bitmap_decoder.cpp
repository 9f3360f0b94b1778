// A bitmap resource as the host decodes it at install. Input that starts as a
// BMP file ("BM") is read from its DIB on, so that artwork serves as seeds. A
// refused bitmap is fine; a decoded one must hold what its size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/bitmap.h"
#include "base/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> dib(data, size);
    constexpr std::size_t BMP_FILE_HEADER = 14;
    if (dib.size() >= BMP_FILE_HEADER && dib[0] == 'B' && dib[1] == 'M') dib = dib.subspan(BMP_FILE_HEADER);
    try {
        Bitmap bitmap = decode_dib(dib, "fuzz");
        if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.palette.empty() || bitmap.palette.size() > 256 ||
            bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
            std::abort();
        for (std::uint8_t index : bitmap.pixels)
            if (index >= bitmap.palette.size()) std::abort();
    } catch (const HostError&) {
    }
    return 0;
}
