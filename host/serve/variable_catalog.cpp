#include "serve/variable_catalog.h"

namespace {

// The README's table of variables, row for row.
constexpr VariableInfo catalog[] = {
    {64, "readout value", 0, 65536, 1},
    {124, "go-around lamp", 0, 1, 1},
    {128, "thrust levers", 0, 16383, 1},
    {135, "N2 engine 1", 0, 20480, 1},
    {136, "N1 engine 1", 0, 20480, 1},
    {138, "fuel flow engine 1", 0, 16384, 1},
    {144, "EGT engine 1", 0, 20480, 1},
    {147, "oil temp. engine 1", 0, 2000, 1},
    {148, "oil press. engine 1", 0, 16384, 1},
    {149, "oil qty engine 1", 0, 16384, 1},
    {170, "N2 engine 2", 0, 20480, 1},
    {171, "N1 engine 2", 0, 20480, 1},
    {173, "fuel flow engine 2", 0, 16384, 1},
    {179, "EGT engine 2", 0, 20480, 1},
    {182, "oil temp. engine 2", 0, 2000, 1},
    {183, "oil press. engine 2", 0, 16384, 1},
    {184, "oil qty engine 2", 0, 16384, 1},
    {205, "N2 engine 3", 0, 20480, 1},
    {206, "N1 engine 3", 0, 20480, 1},
    {208, "fuel flow engine 3", 0, 16384, 1},
    {214, "EGT engine 3", 0, 20480, 1},
    {217, "oil temp. engine 3", 0, 2000, 1},
    {218, "oil press. engine 3", 0, 16384, 1},
    {219, "oil qty engine 3", 0, 16384, 1},
    {240, "N2 engine 4", 0, 20480, 1},
    {241, "N1 engine 4", 0, 20480, 1},
    {243, "fuel flow engine 4", 0, 16384, 1},
    {249, "EGT engine 4", 0, 20480, 1},
    {252, "oil temp. engine 4", 0, 2000, 1},
    {253, "oil press. engine 4", 0, 16384, 1},
    {254, "oil qty engine 4", 0, 16384, 1},
    {289, "tank C quantity", 0, 8000000, 1000},
    {290, "tank C in use", 0, 1, 1},
    {291, "tank L quantity", 0, 8000000, 1000},
    {292, "tank L in use", 0, 1, 1},
    {293, "tank A (left) quantity", 0, 8000000, 1000},
    {294, "tank A (left) in use", 0, 1, 1},
    {297, "tank R quantity", 0, 8000000, 1000},
    {298, "tank R in use", 0, 1, 1},
    {299, "tank A (right) quantity", 0, 8000000, 1000},
    {300, "tank A (right) in use", 0, 1, 1},
    {307, "tank selector", 0, 6, 1},
    {319, "speed brake", 0, 32767, 1},
    {325, "left handle", 0, 16383, 1},
    {329, "flaps", 0, 16383, 1},
    {333, "gear", 0, 1, 1},
    {341, "TAT", -60, 60, 1},
};

}  // namespace

VariableInfo variable_info(std::uint32_t id) {
    for (const VariableInfo& info : catalog)
        if (info.id == id) return info;
    return {id, "", 0, 16384, 1};
}
