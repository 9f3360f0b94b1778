// Modules on Linux: a .so loaded with dlopen, its bitmaps in the table the
// frame exports for ELF builds. The web build's side modules load the same
// way, with emscripten's dlopen.
#include <dlfcn.h>
#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif

#include <string>

#include "base/error.h"
#include "bitmap_table.h"
#if !defined(__EMSCRIPTEN__)
#include "core/loaded_segments.h"
#endif
#include "core/module_backend.h"

namespace {

class DlopenLibrary final : public LoadedLibrary {
public:
    explicit DlopenLibrary(void* handle) : handle_(handle) {}
    ~DlopenLibrary() override { dlclose(handle_); }
    DlopenLibrary(const DlopenLibrary&) = delete;
    DlopenLibrary& operator=(const DlopenLibrary&) = delete;

    void* find_symbol(const char* name, std::size_t) const override { return dlsym(handle_, name); }

    std::vector<ImageRange> mapped_ranges() const override {
#if defined(__EMSCRIPTEN__)
        // A side module's data lies in the one linear memory, where the
        // loader put it; any address in that memory can be read, and one
        // past it traps rather than reading another process's pages.
        return {{1, __builtin_wasm_memory_size(0) * std::uintptr_t{65536}}};
#else
        std::vector<ImageRange> ranges;
        for (const LoadedSegment& segment : loaded_segments(handle_))
            ranges.push_back({static_cast<std::uintptr_t>(segment.begin), static_cast<std::uintptr_t>(segment.end)});
        return ranges;
#endif
    }

    // The size that the module's symbol table gives the object at `address`.
    std::optional<std::size_t> symbol_size(const void* address) const override {
#if defined(__EMSCRIPTEN__)
        (void)address;  // a side module keeps no sizes of its symbols
        return std::nullopt;
#else
        Dl_info info;
        void* entry = nullptr;
        if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
            info.dli_saddr != address)
            return std::nullopt;
        return static_cast<const ElfW(Sym)*>(entry)->st_size;
#endif
    }

    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const override {
        auto* table = static_cast<const BitmapTableEntry*>(dlsym(handle_, BITMAP_TABLE_SYMBOL));
        if (table == nullptr) return std::nullopt;
        for (const BitmapTableEntry* entry = table; entry->id != 0; ++entry)
            if (entry->id == id) return std::span<const std::uint8_t>(entry->dib, entry->size);
        return std::nullopt;
    }

private:
    void* handle_;
};

std::unique_ptr<LoadedLibrary> load(const std::filesystem::path& path) {
    // dlopen searches the library path for a bare name; a path with a
    // directory part loads exactly that file.
    std::string file = path.has_parent_path() ? path.string() : "./" + path.string();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw HostError(path.string() + ": not a loadable module (" + (error != nullptr ? error : "unknown error") +
                        ")");
    }
    return std::make_unique<DlopenLibrary>(handle);
}

}  // namespace

const ModuleBackend module_backend = {.file_suffix = ".so", .load = load};
