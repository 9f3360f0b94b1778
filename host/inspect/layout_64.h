// Where inspect finds each field of the records: the 32-bit layout of the
// shipped modules (references 4 bytes wide), from the frame's one table, and
// the 64-bit layout of the win64 build and of modules loaded by this host
// (references 8 bytes wide), which is this program's own view of the
// declarations. Both follow from the records' declaration order under
// 4-byte packing.
#pragma once

#include "gauge_records.h"
#include "record_layout.h"

// The host is a 64-bit program, so its own view of the records is the 64-bit
// layout that the win64 build and loaded modules share.
static_assert(sizeof(void*) == 8, "the host reads 64-bit records by its own layout");
inline constexpr const RecordLayout& layout_64 = declared_layout;

// The two tables differ only where a reference lies before a field: the
// 64-bit one is never shorter, and agrees up to the first reference.
static_assert(layout_64.element.kind == layout_32.element.kind &&
              layout_64.element.image_origin == layout_32.element.image_origin);
static_assert(layout_64.mouse.function == layout_32.mouse.function &&
              layout_64.mouse.size == layout_32.mouse.size + 4);
