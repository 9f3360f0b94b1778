// How a module file comes into this process: the one seam between the host
// and a platform's loader. A backend loads the file and answers for the
// loaded image (its exports, where it lies, its bitmaps); Module checks the
// records on top of it, the same for every backend. Each build has exactly
// one backend, chosen by CMake for its target: dlopen of a .so on Linux
// (core/dlopen_backend.cpp), LoadLibrary of a DLL on Windows
// (core/windows_backend.cpp), and the PE32 loader of our own in the 32-bit
// host (pe32/pe32_backend.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Addresses [begin, end) that a loaded module's image occupies.
struct ImageRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};

// One module file, loaded; unloaded when destroyed.
class LoadedLibrary {
public:
    virtual ~LoadedLibrary() = default;
    // The exported data item `name` (of at least `size` bytes), or null.
    virtual void* find_symbol(const char* name, std::size_t size) const = 0;
    // Where the image lies: the module's records must lie within these.
    virtual std::vector<ImageRange> mapped_ranges() const = 0;
    // The size the module's own symbol table gives the object at `address`,
    // where the format keeps one.
    virtual std::optional<std::size_t> symbol_size(const void* address) const = 0;
    // The DIB bytes of bitmap `id` in the module's resources, or nothing.
    virtual std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const = 0;
};

struct ModuleBackend {
    // What a deliverable's name gets to name its file: ".so", ".gau".
    std::string_view file_suffix;
    // Loads the file (already known to be a readable regular file), without
    // calling into it beyond what its loader does. Throws HostError naming
    // the file and why it does not load.
    std::unique_ptr<LoadedLibrary> (*load)(const std::filesystem::path& path);
};

// This build's backend.
extern const ModuleBackend module_backend;
