// art [ROOT]: writes every bitmap under ROOT (default: the current folder,
// which should be the source tree's top).
#include <cstdio>
#include <exception>

#include "art.h"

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
    return 0;
}
