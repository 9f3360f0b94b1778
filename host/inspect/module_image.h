// The address space in which inspect reads one module's records: a PE file's
// image at its preferred base (read from the file, never run), or a module
// loaded into this process before install. Every read is checked against the
// module's own extent; a reference that leads outside it throws InspectError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "pe/pe_file.h"

struct AddressRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct BitmapBytes {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> dib;
};

class ModuleImage {
public:
    virtual ~ModuleImage() = default;

    // 4 for PE32 files, 8 for PE32+ files and modules loaded by this host.
    virtual std::uint32_t pointer_size() const = 0;
    // Address of an exported record; throws if the module does not export it.
    virtual std::uint64_t export_address(const std::string& name) const = 0;
    // Copies `size` bytes at `address`; `what` names the record for the error.
    virtual void read(std::uint64_t address, void* out, std::size_t size, const std::string& what) const = 0;
    // The module's writable data, where its mouse list lives.
    virtual std::vector<AddressRange> writable_data() const = 0;
    // The module's bitmaps by number, in id order.
    virtual std::vector<BitmapBytes> bitmaps() const = 0;
    // Whether the loader fixes up the reference stored at `field_address`
    // when it maps the module away from its preferred base.
    virtual bool reference_is_relocated(std::uint64_t field_address) const = 0;
    // The container's own facts (format, exports, imports), as JSON members.
    virtual void describe(JsonWriter& json) const = 0;
    // The module's own size in bytes (the file, or the loaded segments):
    // what reading its records may cost is bounded by it.
    virtual std::uint64_t byte_size() const = 0;
};

// A PE file; `kind` is the kind the caller expects, and a file of the other
// kind is refused.
std::unique_ptr<ModuleImage> open_pe_image(const std::string& path, PeKind kind);
// The same for a file's bytes already in memory; any kind when none is given.
std::unique_ptr<ModuleImage> pe_image_from_bytes(std::vector<std::uint8_t> bytes,
                                                 std::optional<PeKind> kind = std::nullopt);

#if !defined(_WIN32)
// A module loaded with the host's own loader, read in memory before install.
// A file the loader refuses throws its HostError.
std::unique_ptr<ModuleImage> open_loaded_image(const std::string& path);
#endif
