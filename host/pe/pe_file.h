// A Windows module (PE32 or PE32+ DLL) read as a file, never loaded: headers,
// sections, exports, imports, base relocations and the RT_BITMAP resources.
// Every read is checked against the file; anything outside it, or a
// structure that does not hold together, throws InspectError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "pe/inspect_error.h"
#include "pe/pe_format.h"

enum class PeKind { pe32, pe32_plus };

const char* pe_kind_name(PeKind kind);

struct PeSection {
    std::string name;
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;  // the mapped extent (raw size where the header gives 0)
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t characteristics = 0;
    bool is_code() const { return (characteristics & pe::SECTION_CODE) != 0; }
};

struct PeImport {
    std::string dll;
    std::vector<std::string> functions;  // "#N" for an import by ordinal
    std::uint32_t address_table = 0;     // RVA of the slots the loader fills, one per function
};

struct PeBitmapResource {
    std::uint32_t id = 0;
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

class PeFile {
public:
    // Parses the headers and directories; throws InspectError with the
    // first fault found.
    static PeFile parse(std::vector<std::uint8_t> bytes);
    // The checks that come before the rest of a file is read: the DOS header
    // at the start of `head` (the file's first bytes), whose PE offset it
    // returns, and the signature found there.
    static std::uint64_t check_dos_header(std::span<const std::uint8_t> head, std::uint64_t file_size);
    static void check_pe_signature(std::uint32_t signature, std::uint64_t pe_offset);

    PeKind kind() const { return kind_; }
    std::uint16_t machine() const { return machine_; }
    std::uint64_t image_base() const { return image_base_; }
    std::uint32_t size_of_image() const { return size_of_image_; }
    std::uint32_t size_of_headers() const { return size_of_headers_; }
    std::uint32_t section_alignment() const { return section_alignment_; }
    std::uint32_t entry_point() const { return entry_point_; }
    // The TLS directory's RVA, 0 for none.
    std::uint32_t tls_directory() const { return tls_directory_; }
    std::uint32_t pointer_size() const { return kind_ == PeKind::pe32 ? 4 : 8; }
    std::size_t file_size() const { return bytes_.size(); }
    const std::vector<PeSection>& sections() const { return sections_; }
    // Exported names and their RVAs.
    const std::map<std::string, std::uint32_t>& exports() const { return exports_; }
    const std::vector<PeImport>& imports() const { return imports_; }
    // RVAs of every address-sized fix-up the loader applies on rebasing, sorted.
    const std::vector<std::uint32_t>& relocations() const { return relocations_; }
    bool has_relocation_at(std::uint32_t rva) const;
    // RT_BITMAP resources by number, first language of each, in id order.
    const std::vector<PeBitmapResource>& bitmaps() const { return bitmaps_; }

    // The section that maps `rva`, or null.
    const PeSection* section_at(std::uint32_t rva) const;
    // Copies `size` bytes of the mapped image at `rva`; the range must lie in
    // one section. Bytes past a section's raw data read as zero, as mapped.
    void read(std::uint32_t rva, void* out, std::size_t size, const char* what) const;
    std::vector<std::uint8_t> read_bytes(std::uint32_t rva, std::size_t size, const char* what) const;
    std::uint16_t read_u16(std::uint32_t rva, const char* what) const;
    std::uint32_t read_u32(std::uint32_t rva, const char* what) const;
    std::uint64_t read_u64(std::uint32_t rva, const char* what) const;
    // Field `field` of the structure at `rva`, e.g.
    // read_field(at, FIELD(pe::ExportDirectory, name_count), "export directory").
    template <class T>
    T read_field(std::uint32_t rva, FieldAt<T> field, const char* what) const {
        std::uint8_t b[sizeof(T)];
        read(static_cast<std::uint32_t>(rva + field.offset), b, sizeof b, what);
        return load_le<T>(b);
    }
    // A zero-terminated string of at most `limit` characters.
    std::string read_string(std::uint32_t rva, std::size_t limit, const char* what) const;
    // The file offset of `size` bytes at `rva`, which must all be stored in
    // the file (not the zeros a section maps past its raw data).
    std::uint32_t file_backed(std::uint32_t rva, std::uint32_t size, const char* what) const;

private:
    struct Directory {
        std::uint32_t rva = 0;
        std::uint32_t size = 0;
    };

    void parse_headers();
    void parse_exports(Directory directory);
    void parse_imports(Directory directory);
    void parse_relocations(Directory directory);
    void parse_resources(Directory directory);
    // A name of the export or import tables, charged to the name budget.
    std::string read_name(std::uint32_t rva, const char* what);
    // Field `field` of the structure at file offset `base` (headers);
    // throws when the file ends before it.
    template <class T>
    T file_field(std::uint64_t base, FieldAt<T> field, const char* what) const {
        if (auto value = read_le(std::span<const std::uint8_t>(bytes_), base, field)) return *value;
        throw_truncated(base + field.offset, what);
    }
    [[noreturn]] void throw_truncated(std::uint64_t offset, const char* what) const;

    std::vector<std::uint8_t> bytes_;
    PeKind kind_ = PeKind::pe32;
    std::uint16_t machine_ = 0;
    std::uint64_t image_base_ = 0;
    std::uint32_t size_of_image_ = 0;
    std::uint32_t size_of_headers_ = 0;
    std::uint32_t section_alignment_ = 0;
    std::uint32_t entry_point_ = 0;
    std::uint32_t tls_directory_ = 0;
    std::vector<PeSection> sections_;
    std::map<std::string, std::uint32_t> exports_;
    std::vector<PeImport> imports_;
    std::vector<std::uint32_t> relocations_;
    std::vector<PeBitmapResource> bitmaps_;
    std::size_t name_budget_ = 0;
};
