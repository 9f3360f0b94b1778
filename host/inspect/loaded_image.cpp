// A module loaded into this process by the host's loader and read in memory
// before install: its records as the dynamic loader mapped them. Reads are
// limited to the module's own loaded segments.
#include <dlfcn.h>

#include <algorithm>

#include "base/text.h"
#include "bitmap_table.h"
#include "core/loaded_segments.h"
#include "core/module.h"
#include "inspect/module_image.h"
#include "pe/inspect_error.h"

namespace {

// A plain byte copy that the address sanitizer does not check: the module's
// segments hold the redzones of its own globals, which the mouse-list search
// reads past. The bounds are ours, checked before the call.
__attribute__((no_sanitize("address"))) void copy_module_bytes(std::uint64_t address, void* out,
                                                               std::size_t size) {
    auto* source = reinterpret_cast<const volatile std::uint8_t*>(address);
    auto* target = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < size; ++i) target[i] = source[i];
}

class LoadedImage final : public ModuleImage {
public:
    explicit LoadedImage(const std::string& path) : module_(path) {
        void* handle = dlopen(loaded_name().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) {
            segments_ = loaded_segments(handle);
            dlclose(handle);
        }
        if (segments_.empty()) throw InspectError("cannot find the loaded module's segments");
    }

    std::uint32_t pointer_size() const override { return sizeof(void*); }

    std::uint64_t export_address(const std::string& name) const override {
        if (name == "Linkage") return reinterpret_cast<std::uint64_t>(&module_.linkage());
        if (name == "ImportTable") return reinterpret_cast<std::uint64_t>(&module_.import_table());
        throw InspectError("no export '" + name + "' is read from a loaded module");
    }

    void read(std::uint64_t address, void* out, std::size_t size, const std::string& what) const override {
        check(address, size, what);
        copy_module_bytes(address, out, size);
    }

    std::vector<AddressRange> writable_data() const override {
        std::vector<AddressRange> ranges;
        for (const LoadedSegment& segment : segments_)
            if (segment.writable) ranges.push_back({segment.begin, segment.end});
        return ranges;
    }

    std::vector<BitmapBytes> bitmaps() const override {
        std::vector<BitmapBytes> list;
        std::uint64_t table = bitmap_table_address();
        if (table == 0) return list;
        for (std::uint64_t entry = table;; entry += sizeof(BitmapTableEntry)) {
            BitmapTableEntry fields;
            read(entry, &fields, sizeof fields, "bitmap table entry");
            if (fields.id == 0) break;
            check(reinterpret_cast<std::uint64_t>(fields.dib), fields.size, "bitmap " + std::to_string(fields.id));
            BitmapBytes bitmap{fields.id, std::vector<std::uint8_t>(fields.size)};
            read(reinterpret_cast<std::uint64_t>(fields.dib), bitmap.dib.data(), fields.size,
                 "bitmap " + std::to_string(fields.id));
            list.push_back(std::move(bitmap));
        }
        std::sort(list.begin(), list.end(), [](const BitmapBytes& a, const BitmapBytes& b) { return a.id < b.id; });
        return list;
    }

    bool reference_is_relocated(std::uint64_t) const override { return true; }

    void describe(JsonWriter& json) const override {
        json.key("format").value("ELF (loaded)");
        json.key("machine").value("x86-64");
    }

    std::uint64_t byte_size() const override {
        std::uint64_t total = 0;
        for (const LoadedSegment& segment : segments_) total += segment.end - segment.begin;
        return total;
    }

private:
    // Throws unless `size` bytes at `address` lie in one loaded segment.
    void check(std::uint64_t address, std::size_t size, const std::string& what) const {
        for (const LoadedSegment& segment : segments_)
            if (address >= segment.begin && address < segment.end) {
                if (size > segment.end - address)
                    throw InspectError(what + " at " + hex(address) + " (" + std::to_string(size) +
                                       " bytes) runs past the end of the module's segment");
                return;
            }
        throw InspectError(what + " at " + hex(address) + " lies outside the loaded module");
    }

    // The exported bitmap table, found by name in the already loaded object.
    std::uint64_t bitmap_table_address() const {
        void* handle = dlopen(loaded_name().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return 0;
        void* table = dlsym(handle, BITMAP_TABLE_SYMBOL);
        dlclose(handle);
        return reinterpret_cast<std::uint64_t>(table);
    }

    // The name the module was opened by, to find it again among the loaded objects.
    std::string loaded_name() const {
        return module_.path().has_parent_path() ? module_.path().string() : "./" + module_.path().string();
    }

    Module module_;
    std::vector<LoadedSegment> segments_;
};

}  // namespace

std::unique_ptr<ModuleImage> open_loaded_image(const std::string& path) {
    return std::make_unique<LoadedImage>(path);
}
