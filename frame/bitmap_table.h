// How an ELF module carries its bitmaps: a table exported beside Linkage and
// ImportTable, since ELF files have no resource section. Each entry points at
// a device-independent bitmap as a Windows resource holds it (the bitmap
// file without its 14-byte file header). Windows modules keep their bitmaps
// as RT_BITMAP resources instead.
#pragma once

#include <cstdint>

struct BitmapTableEntry {
    std::uint32_t id;  // 0 ends the table
    std::uint32_t size;
    const unsigned char* dib;
};

inline constexpr const char* BITMAP_TABLE_SYMBOL = "BitmapTable";
