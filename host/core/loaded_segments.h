// The segments the dynamic loader mapped for one loaded object (Linux only).
#pragma once

#include <cstdint>
#include <vector>

struct LoadedSegment {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool writable = false;
};

// The loaded segments of the object that `dlopen` returned as `handle`;
// empty when the loader cannot say.
std::vector<LoadedSegment> loaded_segments(void* handle);
