/*
 * Turns the bytes of a PE DLL into checked tables without loading it, stopping with InspectError
 * at the first fault. The headers are read by file offset and yield the section list; from then on
 * the directories are read by RVA, and each RVA is mapped through that list back to file bytes. So
 * the sections must be complete before a directory is parsed, and the kind and image size must be
 * known before relocations are. Counts, a budget for names and running totals for resources bound
 * the work a corrupt file can cause. Once parsing is done the queries only look things up.
 */
#include "pe/pe_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "pe/inspect_error.h"
#include "pe/pe_format.h"

namespace {

using namespace pe;

// Limits far above anything a gauge module holds; they keep a corrupt count
// from turning into a long walk through zero-filled memory.
constexpr std::uint32_t MAX_SECTIONS = 96;
constexpr std::uint32_t MAX_EXPORTS = 4096;
constexpr std::uint32_t MAX_IMPORT_DLLS = 256;
constexpr std::uint32_t MAX_IMPORTS_PER_DLL = 4096;
constexpr std::uint32_t MAX_RESOURCE_ENTRIES = 4096;
constexpr std::uint32_t MAX_IMPORTS = 16384;  // in all, over every DLL
// Counts characters without the closing zero, so a name of exactly 256 characters still passes and
// one of 257 does not.
constexpr std::uint32_t MAX_NAME = 256;

// The shift divides by 1048576 and drops the remainder, so 268435456 bytes print as 256 MiB and
// anything below one MiB prints as 0.
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Takes the file size as an argument because the static header check calls it too, with no PeFile
// at hand and perhaps only the first bytes of the file in memory.
[[noreturn]] void throw_truncated(std::uint64_t file_size, std::uint64_t offset, const char* what) {
    throw InspectError("truncated: the file (" + std::to_string(file_size) + " bytes) ends inside the " + what +
                       " at offset " + hex(offset));
}

}  // namespace

const char* pe_kind_name(PeKind kind) { return kind == PeKind::pe32 ? "PE32" : "PE32+"; }

// The leading :: picks the free function above; without it the name would find this member again.
void PeFile::throw_truncated(std::uint64_t offset, const char* what) const {
    ::throw_truncated(bytes_.size(), offset, what);
}

// Works on the head alone, so a caller can check a file before reading the rest. The size passed
// in is that of the whole file, and the offset returned has room for the four signature bytes.
std::uint64_t PeFile::check_dos_header(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    // The length test must come first, since the load reads two bytes whatever the span holds.
    if (head.size() < 2 || load_le<std::uint16_t>(head.data()) != DOS_MAGIC)
        throw InspectError("not a PE file: it does not start with the MZ signature");
    auto pe_offset = read_le(head, 0, FIELD(DosHeader, pe_offset));
    if (!pe_offset) ::throw_truncated(file_size, offsetof(DosHeader, pe_offset), "DOS header");
    // Widened to 64 bits before adding: an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits
    // and pass as inside the file.
    if (std::uint64_t{*pe_offset} + 4 > file_size) ::throw_truncated(file_size, *pe_offset, "PE signature");
    return *pe_offset;
}

void PeFile::check_pe_signature(std::uint32_t signature, std::uint64_t pe_offset) {
    if (signature != PE_SIGNATURE) throw InspectError("not a PE file: no PE signature at offset " + hex(pe_offset));
}

// The bytes move in before any parsing because the header and directory readers both work from the
// member copy. A fault leaves by exception, so a caller never holds a half-parsed object.
PeFile PeFile::parse(std::vector<std::uint8_t> bytes) {
    PeFile file;
    file.bytes_ = std::move(bytes);
    file.parse_headers();
    return file;
}

// Each step depends on the ones before it: the signature places the COFF header, that gives the
// optional header's size, which places the section table, and the sections make RVAs readable for
// the directories.
void PeFile::parse_headers() {
    std::uint64_t pe_offset = check_dos_header(bytes_, bytes_.size());
    check_pe_signature(file_field(pe_offset, FieldAt<std::uint32_t>{0}, "PE signature"), pe_offset);

    // The COFF header follows the four signature bytes directly. Offsets stay 64 bits wide from
    // here on, so sums of header fields cannot wrap before they are compared with the file size.
    std::uint64_t coff = std::uint64_t{pe_offset} + 4;
    machine_ = file_field(coff, FIELD(CoffHeader, machine), "COFF header");
    std::uint16_t section_count = file_field(coff, FIELD(CoffHeader, section_count), "COFF header");
    std::uint16_t optional_size = file_field(coff, FIELD(CoffHeader, optional_header_size), "COFF header");
    std::uint16_t characteristics = file_field(coff, FIELD(CoffHeader, characteristics), "COFF header");

    std::uint64_t optional = coff + sizeof(CoffHeader);
    // The magic is the first field in both layouts, so it can be read through the 32-bit one
    // before the kind is known.
    std::uint16_t magic = file_field(optional, FIELD(OptionalHeader32, standard.magic), "optional header");
    std::uint64_t directories_at = 0;
    std::uint32_t directory_count = 0;
    // The two optional-header layouts differ in where these fields lie and
    // in the one machine each may name.
    auto read_optional = [&](auto layout, PeKind kind, std::uint16_t machine, const char* format, const char* wanted) {
        using OptionalHeader = decltype(layout);
        // The layout argument is passed only for its type, which fixes the field offsets and the
        // header's length. The fields are read before the machine is compared, so a header cut
        // short is reported as truncated even if its machine is wrong too.
        kind_ = kind;
        image_base_ = file_field(optional, FIELD(OptionalHeader, windows.image_base), "optional header");
        directory_count = file_field(optional, FIELD(OptionalHeader, windows.directory_count), "optional header");
        directories_at = optional + sizeof(OptionalHeader);
        if (machine_ != machine)
            throw InspectError(std::string(format) + " image for machine " + hex(machine_) + ", not " + wanted);
    };
    if (magic == MAGIC_PE32) {
        read_optional(OptionalHeader32{}, PeKind::pe32, MACHINE_I386, "PE32", "i386 (0x14c)");
    } else if (magic == MAGIC_PE32_PLUS) {
        read_optional(OptionalHeader64{}, PeKind::pe32_plus, MACHINE_AMD64, "PE32+", "x86-64 (0x8664)");
    } else {
        throw InspectError("not a PE32 or PE32+ image: optional header magic " + hex(magic));
    }
    if ((characteristics & FILE_DLL) == 0) throw InspectError("not a DLL: the COFF header lacks the DLL flag");
    // The image size lies at the same offset in both kinds of header.
    static_assert(offsetof(OptionalHeader32, windows.image_size) ==
                  offsetof(OptionalHeader64, windows.image_size));
    size_of_image_ = file_field(optional, FIELD(OptionalHeader32, windows.image_size), "optional header");
    if (size_of_image_ > MAX_IMAGE_SIZE)
        throw InspectError("the optional header gives an image size of " + hex(size_of_image_) +
                           " bytes, more than the " + mib(MAX_IMAGE_SIZE) + " a module may map");
    // So are the entry point, section alignment and headers' size.
    static_assert(offsetof(OptionalHeader32, standard.entry_point) ==
                  offsetof(OptionalHeader64, standard.entry_point));
    static_assert(offsetof(OptionalHeader32, windows.section_alignment) ==
                  offsetof(OptionalHeader64, windows.section_alignment));
    static_assert(offsetof(OptionalHeader32, windows.headers_size) ==
                  offsetof(OptionalHeader64, windows.headers_size));
    entry_point_ = file_field(optional, FIELD(OptionalHeader32, standard.entry_point), "optional header");
    section_alignment_ = file_field(optional, FIELD(OptionalHeader32, windows.section_alignment), "optional header");
    size_of_headers_ = file_field(optional, FIELD(OptionalHeader32, windows.headers_size), "optional header");
    // Entries past the known directories are ignored rather than refused, so a large count alone
    // is no error.
    directory_count = std::min<std::uint32_t>(directory_count, MAX_DIRECTORIES);
    // The directories must fit inside the optional header's declared size, because the section
    // table starts right after it. Sixteen directories of 8 bytes, for instance, need 128 bytes
    // beyond the fixed fields.
    if (directories_at + std::uint64_t{directory_count} * sizeof(DataDirectory) > optional + optional_size)
        throw InspectError("the optional header (" + std::to_string(optional_size) +
                           " bytes) is too short for its " + std::to_string(directory_count) +
                           " data directories");
    // An index the header does not reach gives RVA 0 and size 0, the same as an empty entry, and
    // the directory parsers return at once on RVA 0.
    auto directory = [&](std::uint32_t index) {
        Directory entry;
        if (index < directory_count) {
            std::uint64_t at = directories_at + std::uint64_t{index} * sizeof(DataDirectory);
            entry.rva = file_field(at, FIELD(DataDirectory, rva), "data directories");
            entry.size = file_field(at, FIELD(DataDirectory, size), "data directories");
        }
        return entry;
    };

    if (section_count > MAX_SECTIONS)
        throw InspectError("the COFF header names " + std::to_string(section_count) + " sections");
    // The table is found from the declared header size, not from the size of the structure, since
    // the header may be longer than the fields read here.
    std::uint64_t table = optional + optional_size;
    for (std::uint32_t i = 0; i < section_count; ++i) {
        std::uint64_t at = table + std::uint64_t{i} * sizeof(SectionHeader);
        PeSection section;
        // The whole entry is in the file.
        file_field(at, FIELD(SectionHeader, characteristics), "section table");
        // The pointer goes straight into the file bytes. It is valid because the read above took
        // the entry's last field, which lies beyond the name.
        const char* name = reinterpret_cast<const char*>(&bytes_[at + offsetof(SectionHeader, name)]);
        // A name that fills its field has no closing zero, so the scan is bounded by the field's
        // size.
        section.name = printable(std::string_view(name, strnlen(name, sizeof(SectionHeader::name))));
        section.virtual_size = file_field(at, FIELD(SectionHeader, virtual_size), "section table");
        section.virtual_address = file_field(at, FIELD(SectionHeader, virtual_address), "section table");
        section.raw_size = file_field(at, FIELD(SectionHeader, raw_size), "section table");
        section.raw_offset = file_field(at, FIELD(SectionHeader, raw_offset), "section table");
        section.characteristics = file_field(at, FIELD(SectionHeader, characteristics), "section table");
        // Must precede the range check and the lookups, which work on the mapped extent; left at
        // 0, the section would contain no address at all.
        if (section.virtual_size == 0) section.virtual_size = section.raw_size;
        // The end may equal the image size but not pass it: with an image size of 0x3000, a
        // section at 0x2000 may map up to 0x1000 bytes. The sum is 64-bit so that it cannot wrap.
        if (std::uint64_t{section.virtual_address} + section.virtual_size > size_of_image_)
            throw InspectError("section " + section.name + " at RVA " + hex(section.virtual_address) +
                               " reaches past the image size " + hex(size_of_image_));
        // A section without raw data may carry any raw offset, since no file byte is ever taken
        // from it. For the others this check is what lets later reads index the file bytes without
        // testing again.
        if (section.raw_size > 0 &&
            std::uint64_t{section.raw_offset} + section.raw_size > bytes_.size())
            throw InspectError("truncated: section " + section.name + " needs file bytes up to " +
                               hex(std::uint64_t{section.raw_offset} + section.raw_size) +
                               ", but the file has " + std::to_string(bytes_.size()) + " bytes");
        sections_.push_back(section);
    }

    // Names read from the file may add up to no more than the file itself:
    // tables that all point at one name cannot multiply it.
    name_budget_ = bytes_.size();
    // Only the RVA is kept; the TLS directory itself is not read here.
    tls_directory_ = directory(TLS).rva;
    parse_exports(directory(EXPORTS));
    parse_imports(directory(IMPORTS));
    parse_relocations(directory(RELOCATIONS));
    parse_resources(directory(RESOURCES));
}

// The first section in table order wins if two overlap. The subtraction runs only after the lower
// bound holds, so it cannot wrap, and the end is exclusive: a section at 0x1000 of size 0x200
// holds 0x11FF but not 0x1200.
const PeSection* PeFile::section_at(std::uint32_t rva) const {
    for (const PeSection& section : sections_)
        if (rva >= section.virtual_address && rva - section.virtual_address < section.virtual_size)
            return &section;
    return nullptr;
}

void PeFile::read(std::uint32_t rva, void* out, std::size_t size, const char* what) const {
    const PeSection* section = section_at(rva);
    if (section == nullptr)
        throw InspectError(std::string(what) + " at RVA " + hex(rva) + " lies outside every section");
    std::uint32_t offset = rva - section->virtual_address;
    // Compared by subtraction, as offset plus size could overflow. The lookup guarantees that the
    // offset is below the virtual size, so the right side is at least 1.
    if (size > section->virtual_size - offset)
        throw InspectError(std::string(what) + " at RVA " + hex(rva) + " (" + std::to_string(size) +
                           " bytes) runs past the end of section " + section->name);
    // An empty read still needs an address inside a section, but leaves the target alone, which
    // may be null when it comes from an empty vector.
    if (size == 0) return;
    auto* target = static_cast<std::uint8_t*>(out);
    // Splits the range into stored bytes and mapped zeros. With a raw size of 0x200, reading 0x20
    // bytes at section offset 0x1F0 copies 0x10 from the file and clears the other 0x10; from
    // offset 0x200 on everything is zero.
    std::size_t from_file = offset < section->raw_size ? std::min<std::size_t>(size, section->raw_size - offset) : 0;
    if (from_file > 0) std::memcpy(target, &bytes_[section->raw_offset + offset], from_file);
    std::memset(target + from_file, 0, size - from_file);
}

// A size of 0 gives an empty vector, yet the address must still lie in a section.
std::vector<std::uint8_t> PeFile::read_bytes(std::uint32_t rva, std::size_t size, const char* what) const {
    std::vector<std::uint8_t> data(size);
    read(rva, data.data(), size, what);
    return data;
}

std::uint16_t PeFile::read_u16(std::uint32_t rva, const char* what) const {
    return read_field(rva, FieldAt<std::uint16_t>{0}, what);
}

std::uint32_t PeFile::read_u32(std::uint32_t rva, const char* what) const {
    return read_field(rva, FieldAt<std::uint32_t>{0}, what);
}

std::uint64_t PeFile::read_u64(std::uint32_t rva, const char* what) const {
    return read_field(rva, FieldAt<std::uint64_t>{0}, what);
}

// Stricter than read, which fills in zeros: here each byte must be stored. The parsers below call
// it for that check alone and drop the offset it returns.
std::uint32_t PeFile::file_backed(std::uint32_t rva, std::uint32_t size, const char* what) const {
    const PeSection* section = section_at(rva);
    if (section == nullptr)
        throw InspectError(std::string(what) + " at RVA " + hex(rva) + " lies outside every section");
    std::uint32_t offset = rva - section->virtual_address;
    // The smaller of the two sizes counts, since raw data past the virtual size is not part of the
    // section's mapped extent. With raw size 0x200, virtual size 0x180 and offset 0x100, 0x80
    // bytes remain.
    std::uint32_t in_file = offset < section->raw_size ? std::min(section->raw_size, section->virtual_size) - offset : 0;
    if (size > in_file)
        throw InspectError(std::string(what) + " at RVA " + hex(rva) + " (" + std::to_string(size) +
                           " bytes) reaches past the " + std::to_string(in_file) + " bytes that section " +
                           section->name + " holds in the file there");
    return section->raw_offset + offset;
}

std::string PeFile::read_string(std::uint32_t rva, std::size_t limit, const char* what) const {
    // Scanned a section at a time; a string may run on into the next one.
    std::string text;
    // Each pass either returns or adds at least one character, so the loop ends. It runs while the
    // text is no longer than the limit, which leaves room to find the closing zero after exactly
    // that many characters.
    while (text.size() <= limit) {
        auto at = static_cast<std::uint32_t>(rva + text.size());
        const PeSection* section = section_at(at);
        if (section == nullptr)
            throw InspectError(std::string(what) + " at RVA " + hex(at) + " lies outside every section");
        std::uint32_t offset = at - section->virtual_address;
        // The extra one is for the closing zero. With a limit of 256 and nothing read yet, up to
        // 257 bytes are scanned; if none is zero, the text grows to 257 characters and the loop
        // gives up.
        std::size_t span = std::min<std::size_t>(section->virtual_size - offset, limit + 1 - text.size());
        std::size_t in_file = offset < section->raw_size ? std::min<std::size_t>(span, section->raw_size - offset) : 0;
        const char* chars = reinterpret_cast<const char*>(bytes_.data()) + section->raw_offset + offset;
        std::size_t length = strnlen(chars, in_file);
        if (length < in_file || in_file < span) {  // its zero is in the file, or in the zeros mapped after it
            text.append(chars, length);
            return text;
        }
        // No zero in this span: the next pass looks up the section of the following address, or
        // the limit has been passed.
        text.append(chars, in_file);
    }
    throw InspectError(std::string(what) + " at RVA " + hex(rva) + " is not terminated within " +
                       std::to_string(limit) + " characters");
}

// Each name costs its length plus one for the zero, so even empty names use up the budget. Testing
// before subtracting keeps the unsigned budget from wrapping below zero.
std::string PeFile::read_name(std::uint32_t rva, const char* what) {
    std::string name = read_string(rva, MAX_NAME, what);
    if (name.size() + 1 > name_budget_)
        throw InspectError("the export and import names add up to more than the file's " +
                           std::to_string(bytes_.size()) + " bytes (at " + what + " at RVA " + hex(rva) + ")");
    name_budget_ -= name.size() + 1;
    return name;
}

// Joins three tables: entry i of the name table pairs with entry i of the ordinal table, and that
// value indexes the address table. Addresses exported by ordinal alone have no name and do not
// enter the map.
void PeFile::parse_exports(Directory directory) {
    if (directory.rva == 0) return;
    std::uint32_t count = read_field(directory.rva, FIELD(ExportDirectory, address_count), "export directory");
    std::uint32_t name_count = read_field(directory.rva, FIELD(ExportDirectory, name_count), "export directory");
    std::uint32_t functions = read_field(directory.rva, FIELD(ExportDirectory, address_table), "export directory");
    std::uint32_t names = read_field(directory.rva, FIELD(ExportDirectory, name_table), "export directory");
    std::uint32_t ordinals = read_field(directory.rva, FIELD(ExportDirectory, ordinal_table), "export directory");
    // Checked before the walk, so the small products of index and entry size below stay far from
    // overflowing.
    if (name_count > MAX_EXPORTS || count > MAX_EXPORTS)
        throw InspectError("the export directory claims " + std::to_string(std::max(count, name_count)) +
                           " exports");
    for (std::uint32_t i = 0; i < name_count; ++i) {
        std::string name = read_name(read_u32(names + 4 * i, "export name table"), "export name");
        std::uint16_t ordinal = read_u16(ordinals + 2 * i, "export ordinal table");
        // The value is a zero-based index into the address table, without the directory's ordinal
        // base, so it must be below the count. An index of 5 reads the address 20 bytes into the
        // table.
        if (ordinal >= count)
            throw InspectError("export " + printable(name) + " has ordinal index " + std::to_string(ordinal) +
                               " beyond the " + std::to_string(count) + " exported addresses");
        // If a name occurs twice, the later entry replaces the earlier one.
        exports_[name] = read_u32(functions + 4 * ordinal, "export address table");
    }
}

// The list ends at a terminating descriptor; the directory's size is not consulted.
void PeFile::parse_imports(Directory directory) {
    if (directory.rva == 0) return;
    std::uint32_t import_count = 0;
    for (std::uint32_t i = 0;; ++i) {
        // The terminator must be among the first 256 descriptors, so at most 255 DLLs are
        // accepted.
        if (i == MAX_IMPORT_DLLS) throw InspectError("the import directory does not end");
        std::uint32_t descriptor = directory.rva + sizeof(ImportDescriptor) * i;
        std::uint32_t lookup = read_field(descriptor, FIELD(ImportDescriptor, lookup_table), "import descriptor");
        std::uint32_t name = read_field(descriptor, FIELD(ImportDescriptor, name), "import descriptor");
        std::uint32_t address_table = read_field(descriptor, FIELD(ImportDescriptor, address_table), "import descriptor");
        if (name == 0 && address_table == 0) break;
        PeImport import;
        import.dll = read_name(name, "imported DLL name");
        import.address_table = address_table;
        // Without a lookup table the address table serves instead, since in the file its slots
        // hold the same kind of entries until a loader overwrites them with addresses.
        std::uint32_t thunks = lookup != 0 ? lookup : address_table;
        for (std::uint32_t j = 0;; ++j) {
            if (j == MAX_IMPORTS_PER_DLL)
                throw InspectError("the imports from " + printable(import.dll) + " do not end");
            // Counts entries read, including the zero that closes each DLL's list, so the total
            // bounds the work even when many descriptors share one table.
            if (import_count++ == MAX_IMPORTS)
                throw InspectError("the import directory lists more than " + std::to_string(MAX_IMPORTS) +
                                   " imported functions in all");
            // Entries are as wide as an address, so both the step and the read depend on the kind.
            std::uint64_t thunk = kind_ == PeKind::pe32 ? read_u32(thunks + 4 * j, "import lookup table")
                                                        : read_u64(thunks + 8 * j, "import lookup table");
            if (thunk == 0) break;
            // The top bit of an entry tells the two forms apart. In a PE32 image 0x8000000C has it
            // set and becomes "#12"; with it clear the entry is the RVA of a hint followed by the
            // name, and the hint is skipped.
            std::uint64_t by_ordinal = kind_ == PeKind::pe32 ? IMPORT_BY_ORDINAL_32 : IMPORT_BY_ORDINAL_64;
            if ((thunk & by_ordinal) != 0)
                import.functions.push_back("#" + std::to_string(thunk & 0xFFFF));
            else
                import.functions.push_back(
                    read_name(static_cast<std::uint32_t>(thunk) + offsetof(ImportByName, name), "imported function name"));
        }
        // Function j of the list belongs to slot j of the address table, so the order must be kept
        // and no entry left out.
        imports_.push_back(std::move(import));
    }
}

// Walks a run of variable-sized blocks, one page each, and flattens them into full RVAs. Only the
// fix-up type that matches the image's address width is accepted, besides padding.
void PeFile::parse_relocations(Directory directory) {
    if (directory.rva == 0) return;
    std::uint16_t expected = kind_ == PeKind::pe32 ? RELOCATION_HIGHLOW : RELOCATION_DIR64;
    // Every block is in the file: its entries cost file bytes, not zeros.
    file_backed(directory.rva, directory.size, "base relocation directory");
    std::uint32_t offset = 0;
    while (offset < directory.size) {
        std::uint32_t page = read_field(directory.rva + offset, FIELD(RelocationBlock, page), "base relocation block");
        std::uint32_t block_size = read_field(directory.rva + offset, FIELD(RelocationBlock, block_size), "base relocation block");
        // The lower bound guarantees that the walk moves forward, as a size of 0 would repeat the
        // same block for ever. The upper bound keeps the offset within the directory, so the loop
        // can end only exactly at its size.
        if (block_size < sizeof(RelocationBlock) || block_size > directory.size - offset)
            throw InspectError("base relocation block at RVA " + hex(directory.rva + offset) +
                               " has size " + std::to_string(block_size));
        if (page % PAGE_SIZE != 0 || page >= size_of_image_)
            throw InspectError("base relocation block at RVA " + hex(directory.rva + offset) + " names page " +
                               hex(page) + ", not a page of the image (" + hex(size_of_image_) + " bytes)");
        // Entries start after the block's header and take two bytes each; an odd last byte is
        // passed over.
        for (std::uint32_t at = sizeof(RelocationBlock); at + 2 <= block_size; at += 2) {
            std::uint16_t entry = read_u16(directory.rva + offset + at, "base relocation");
            // The upper four bits are the type and the lower twelve the offset in the page: 0x3004
            // in the block for page 0x2000 is type 3 at RVA 0x2004.
            std::uint16_t type = entry >> 12;
            // Padding that rounds a block up to its alignment; it patches nothing.
            if (type == RELOCATION_ABSOLUTE) continue;
            if (type != expected)
                throw InspectError("base relocation of type " + std::to_string(type) + " at RVA " +
                                   hex(page + (entry & 0xFFF)) + " in a " + pe_kind_name(kind_) + " image");
            std::uint32_t target = page + (entry & 0xFFF);
            // The whole address must fit, not just its first byte: in a 0x3000-byte PE32 image the
            // last possible target is 0x2FFC. Whether a section covers it is not asked here.
            if (std::uint64_t{target} + pointer_size() > size_of_image_)
                throw InspectError("base relocation at RVA " + hex(target) + " reaches past the end of the image (" +
                                   hex(size_of_image_) + " bytes)");
            relocations_.push_back(target);
        }
        offset += block_size;
    }
    // The blocks may come in any order, and the binary search below needs them sorted. Repeated
    // targets are kept.
    std::sort(relocations_.begin(), relocations_.end());
}

// True only for the first byte of a fix-up; an address in the middle of one is not found.
bool PeFile::has_relocation_at(std::uint32_t rva) const {
    return std::binary_search(relocations_.begin(), relocations_.end(), rva);
}

// Descends three levels, from resource type to number to language, and records where each bitmap's
// data lies. The pixels themselves are not read or decoded.
void PeFile::parse_resources(Directory directory) {
    if (directory.rva == 0) return;
    // Table and data-entry offsets in the tree count from here, whereas the address inside a data
    // entry is an ordinary RVA.
    std::uint32_t base = directory.rva;
    // Each entry the walk reads takes 8 bytes of the file, unless directories
    // share their tables: the walk reads no more entries than the file holds.
    std::uint64_t entry_budget = bytes_.size() / sizeof(ResourceEntry);
    // A directory's first `wanted` entries (all when 0), each (name or id,
    // offset); subdirectory offsets carry the high bit.
    auto entries = [&](std::uint32_t table, const char* what, std::uint32_t wanted = 0) {
        // Named entries and numbered ones stand in one array, named first, so two named and three
        // numbered make a walk of five.
        std::uint32_t count = std::uint32_t{read_field(base + table, FIELD(ResourceDirectory, named_entry_count), what)} +
                              read_field(base + table, FIELD(ResourceDirectory, id_entry_count), what);
        if (count > MAX_RESOURCE_ENTRIES)
            throw InspectError(std::string(what) + " claims " + std::to_string(count) + " entries");
        // Cut before the budget is charged, so a language directory costs one entry however many
        // it lists.
        if (wanted != 0) count = std::min(count, wanted);
        if (count > entry_budget)
            throw InspectError("the resource directories list more entries than the file's " +
                               std::to_string(bytes_.size()) + " bytes can hold (at " + what + " at RVA " +
                               hex(base + table) + ")");
        // Charged before the entries are read and shared by all levels, so tables that point back
        // at one another run out of budget.
        entry_budget -= count;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t at = base + table + sizeof(ResourceDirectory) + sizeof(ResourceEntry) * i;
            list.emplace_back(read_field(at, FIELD(ResourceEntry, name_or_id), what),
                              read_field(at, FIELD(ResourceEntry, offset), what));
        }
        return list;
    };
    // The bitmaps' bytes are read whole, so together they may not claim more
    // than the file has: resources that share one range cannot multiply it.
    std::uint64_t bitmap_bytes = 0;
    for (auto [type, type_offset] : entries(0, "resource directory")) {
        if (type != RESOURCE_BITMAP) continue;
        if ((type_offset & RESOURCE_SUBDIRECTORY) == 0)
            throw InspectError("the RT_BITMAP resource entry is not a directory");
        for (auto [id, id_offset] : entries(type_offset & ~RESOURCE_SUBDIRECTORY, "bitmap resource directory")) {
            if ((id & RESOURCE_SUBDIRECTORY) != 0) continue;  // named: the host finds bitmaps by number
            if ((id_offset & RESOURCE_SUBDIRECTORY) == 0)
                throw InspectError("bitmap resource " + std::to_string(id) + " has no language directory");
            auto languages = entries(id_offset & ~RESOURCE_SUBDIRECTORY, "bitmap language directory", 1);
            // The one entry asked for is missing only if the directory lists none.
            if (languages.empty())
                throw InspectError("bitmap resource " + std::to_string(id) + " has no data");
            std::uint32_t data_entry = languages.front().second;
            // After the language level the offset must lead to a data entry, so the subdirectory
            // bit has to be clear.
            if ((data_entry & RESOURCE_SUBDIRECTORY) != 0)
                throw InspectError("bitmap resource " + std::to_string(id) + " nests deeper than a language");
            PeBitmapResource bitmap;
            bitmap.id = id;
            bitmap.rva = read_field(base + data_entry, FIELD(ResourceData, rva), "resource data entry");
            bitmap.size = read_field(base + data_entry, FIELD(ResourceData, size), "resource data entry");
            const PeSection* section = section_at(bitmap.rva);
            if (section == nullptr)
                throw InspectError("bitmap resource " + std::to_string(id) + " at RVA " + hex(bitmap.rva) +
                                   " lies outside every section");
            // The address lies in the section, so the subtraction leaves at least 1 and cannot
            // wrap.
            if (bitmap.size > section->virtual_size - (bitmap.rva - section->virtual_address))
                throw InspectError("bitmap resource " + std::to_string(id) + " (" +
                                   std::to_string(bitmap.size) + " bytes at RVA " + hex(bitmap.rva) +
                                   ") runs past the end of section " + section->name);
            std::string what = "bitmap resource " + std::to_string(id);
            // The check above allows for the zeros mapped after the raw data; this one demands
            // that the bitmap's bytes are stored in the file.
            file_backed(bitmap.rva, bitmap.size, what.c_str());
            bitmap_bytes += bitmap.size;
            if (bitmap_bytes > bytes_.size())
                throw InspectError("the bitmap resources claim more than the file's " + std::to_string(bytes_.size()) +
                                   " bytes in all (at bitmap resource " + std::to_string(id) + ", " +
                                   std::to_string(bitmap.size) + " bytes)");
            bitmaps_.push_back(bitmap);
        }
    }
    // The file's own order is not relied on. If a number occurs twice, both entries stay, in no
    // particular order between them.
    std::sort(bitmaps_.begin(), bitmaps_.end(),
              [](const PeBitmapResource& a, const PeBitmapResource& b) { return a.id < b.id; });
}
