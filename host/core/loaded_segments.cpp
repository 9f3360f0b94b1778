/*
 * Finds where the dynamic loader mapped an object, by taking its load address from the handle and
 * looking for that address among the loaded objects.
 */
#include "core/loaded_segments.h"

#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
#include <dlfcn.h>
#include <link.h>

namespace {

struct SegmentSearch {
    std::uintptr_t base;
    std::vector<LoadedSegment> segments;
};

// The loaded segments of the object whose load address is `base`.
int collect_segments(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<SegmentSearch*>(data);
    // Returning 0 moves dl_iterate_phdr on to the next object; the 1 after a match ends the walk.
    if (info->dlpi_addr != search->base) return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        // p_vaddr counts from the load address, and p_memsz includes zero-filled data that the
        // file does not store.
        std::uint64_t begin = info->dlpi_addr + header.p_vaddr;
        search->segments.push_back({begin, begin + header.p_memsz, (header.p_flags & PF_W) != 0});
    }
    return 1;
}

}  // namespace

std::vector<LoadedSegment> loaded_segments(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    SegmentSearch search{map->l_addr, {}};
    dl_iterate_phdr(collect_segments, &search);
    return search.segments;
}
#endif
