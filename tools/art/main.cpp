// art [ROOT]: writes every bitmap under ROOT (default: the current folder,
// which should be the source tree's top), then says how many it wrote and
// names each one whose bytes changed.
#include <cstdio>
#include <exception>

#include "art.h"
#include "support/canvas.h"

namespace {

void report(const std::filesystem::path& root) {
    int created = 0, changed = 0, unchanged = 0;
    for (const art::WrittenBitmap& file : art::written_bitmaps())
        ++(file.how == art::Written::created ? created : file.how == art::Written::changed ? changed : unchanged);
    std::printf("art: wrote %zu bitmaps under %s: %d unchanged, %d changed, %d new\n", art::written_bitmaps().size(),
                root.string().c_str(), unchanged, changed, created);
    for (const art::WrittenBitmap& file : art::written_bitmaps())
        if (file.how == art::Written::changed) std::printf("  changed: %s\n", file.path.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path root = argc > 1 ? argv[1] : ".";
    try {
        draw_monoread(root);
        draw_engine_displays(root);
        draw_goaround_button(root);
        draw_fuel_strip(root);
        draw_trim_quadrant(root);
        draw_egt_dial(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "art: %s\n", error.what());
        return 2;
    }
    report(root);
    return 0;
}
