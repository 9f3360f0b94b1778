// A PE file as an address space: references are virtual addresses at the
// file's preferred image base.
#include <algorithm>
#include <fstream>
#include <new>

#include "base/text.h"
#include "inspect/module_image.h"
#include "pe/inspect_error.h"

namespace {

// Adapts a parsed PeFile, which it owns, to the ModuleImage interface. Callers use virtual
// addresses at the preferred base while PeFile works in offsets from it, so an address coming in
// goes through rva() and one going out has image_base() added.
class PeImage final : public ModuleImage {
public:
    explicit PeImage(PeFile file) : file_(std::move(file)) {}

    std::uint32_t pointer_size() const override { return file_.pointer_size(); }

    // With a base of 0x10000000, an export at offset 0x2040 gives 0x10002040, which read() turns
    // back into the offset.
    std::uint64_t export_address(const std::string& name) const override {
        auto found = file_.exports().find(name);
        if (found == file_.exports().end()) throw InspectError("the DLL exports no '" + name + "'");
        return file_.image_base() + found->second;
    }

    void read(std::uint64_t address, void* out, std::size_t size, const std::string& what) const override {
        file_.read(rva(address, what), out, size, what.c_str());
    }

    // Each range ends at the smaller of the section's two sizes: a virtual size of 0x3000 with
    // 0x1000 raw bytes gives 0x1000 bytes, and raw padding past the virtual size is left out too.
    std::vector<AddressRange> writable_data() const override {
        std::vector<AddressRange> ranges;
        for (const PeSection& section : file_.sections())
            if ((section.characteristics & pe::SECTION_WRITE) != 0 && !section.is_code())
                // Only what the file stores: no mouse record is all zeros, so
                // none lies in the zeros that a section maps past its data.
                ranges.push_back({file_.image_base() + section.virtual_address,
                                  file_.image_base() + section.virtual_address +
                                      std::min(section.virtual_size, section.raw_size)});
        return ranges;
    }

    // Keeps the order of PeFile's list without sorting, so the id order that the interface
    // promises rests on file_.bitmaps().
    std::vector<BitmapBytes> bitmaps() const override {
        std::vector<BitmapBytes> list;
        for (const PeBitmapResource& resource : file_.bitmaps())
            list.push_back({resource.id, file_.read_bytes(resource.rva, resource.size, "bitmap resource")});
        return list;
    }

    // Takes the address of the field that holds the reference, not the address it refers to,
    // because relocation entries name the places to patch.
    bool reference_is_relocated(std::uint64_t field_address) const override {
        return file_.has_relocation_at(rva(field_address, "reference"));
    }

    void describe(JsonWriter& json) const override {
        json.key("format").value(pe_kind_name(file_.kind()));
        json.key("machine").value(file_.kind() == PeKind::pe32 ? "i386" : "x86-64");
        json.key("file_size").value(static_cast<std::int64_t>(file_.file_size()));
        json.key("exports").begin_array();
        for (const auto& [name, address] : file_.exports()) json.value(name);
        json.end_array();
        json.key("imports").begin_object();
        for (const PeImport& import : file_.imports()) {
            json.key(import.dll).begin_array();
            for (const std::string& function : import.functions) json.value(function);
            json.end_array();
        }
        json.end_object();
    }

    std::uint64_t byte_size() const override { return file_.file_size(); }

private:
    std::uint32_t rva(std::uint64_t address, const std::string& what) const {
        // Unsigned, so an address below the base wraps to a large offset; the next line therefore
        // compares the addresses as well. The offset test keeps the cast at the end from dropping
        // high bits.
        std::uint64_t offset = address - file_.image_base();
        if (address < file_.image_base() || offset > 0xFFFFFFFFu)
            throw InspectError(what + " at " + hex(address) + " lies outside the image (base " +
                               hex(file_.image_base()) + ")");
        return static_cast<std::uint32_t>(offset);
    }

    PeFile file_;
};

}  // namespace

std::unique_ptr<ModuleImage> open_pe_image(const std::string& path, PeKind kind) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw InspectError("cannot open the file");
    stream.seekg(0, std::ios::end);
    std::streamoff size = stream.tellg();
    stream.seekg(0);
    // tellg() gives -1 on failure, so the sign is tested before the size is cast to unsigned types
    // below.
    if (size < 0 || !stream) throw InspectError("cannot read the file's size");
    // The signatures first, from the first bytes: a file that is no PE file
    // is refused without reading the rest of it.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::streamoff>(size, 4096)));
    if (!stream.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size())))
        throw InspectError("cannot read the file");
    // The head holds at most 4096 bytes, so the true size is passed beside it. The signature may
    // lie beyond the head and is read from the stream at the returned offset.
    std::uint64_t pe_offset = PeFile::check_dos_header(head, static_cast<std::uint64_t>(size));
    std::uint8_t signature[4] = {};
    stream.seekg(static_cast<std::streamoff>(pe_offset));
    if (!stream.read(reinterpret_cast<char*>(signature), sizeof signature)) throw InspectError("cannot read the file");
    PeFile::check_pe_signature(load_le<std::uint32_t>(signature), pe_offset);
    // After the signature test, so that a huge file of another type is reported as no PE file, and
    // before the resize, so that an oversized file never causes the allocation.
    if (static_cast<std::uint64_t>(size) > pe::MAX_FILE_SIZE)
        throw InspectError("the file has " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(pe::MAX_FILE_SIZE >> 20) + " MiB a module may have");
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw InspectError("out of memory for the file's " + std::to_string(size) + " bytes");
    }
    stream.seekg(0);
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), size)) throw InspectError("cannot read the file");
    return pe_image_from_bytes(std::move(bytes), kind);
}

std::unique_ptr<ModuleImage> pe_image_from_bytes(std::vector<std::uint8_t> bytes, std::optional<PeKind> kind) {
    PeFile file = PeFile::parse(std::move(bytes));
    // An empty `kind` skips this test. The hint depends on the kind expected, so a 64-bit file
    // opened as pe32 is answered with the option that reads it.
    if (kind && file.kind() != *kind)
        throw InspectError(std::string(pe_kind_name(file.kind())) + " file where a " + pe_kind_name(*kind) +
                           " module was expected" +
                           (*kind == PeKind::pe32 ? " (--pe32+ reads the 64-bit build)" : " (--pe32+ given)"));
    // GraphWriter starts its walk from these two exports, so a DLL that lacks either is refused
    // before an image exists.
    for (const char* name : {"Linkage", "ImportTable"})
        if (!file.exports().contains(name))
            throw InspectError(std::string("not a gauge module: the DLL exports no '") + name + "'");
    return std::make_unique<PeImage>(std::move(file));
}
