// The readout's face: black all over, so only its string shows.
#include "art.h"
#include "support/canvas.h"

void draw_monoread(const std::filesystem::path& root) {
    art::write_bmp(root / "gauges/monoread/bitmaps/4096.bmp", art::Image(152, 59, art::black));
}
