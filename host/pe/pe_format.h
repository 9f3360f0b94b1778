// The parts of the PE format (Windows DLLs, PE32 and PE32+) that the host
// reads, as packed structures of little-endian fields: read them by name with
// FIELD() and read_le (core/little_endian.h), never by overlaying them on the
// bytes. Offsets are from the start of each structure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/little_endian.h"

namespace pe {

inline constexpr std::uint16_t DOS_MAGIC = 0x5A4D;          // "MZ"
inline constexpr std::uint32_t PE_SIGNATURE = 0x00004550;   // "PE\0\0"
inline constexpr std::uint16_t MACHINE_I386 = 0x014C;
inline constexpr std::uint16_t MACHINE_AMD64 = 0x8664;
inline constexpr std::uint16_t MAGIC_PE32 = 0x010B;
inline constexpr std::uint16_t MAGIC_PE32_PLUS = 0x020B;
inline constexpr std::uint16_t FILE_DLL = 0x2000;
inline constexpr std::uint32_t SECTION_CODE = 0x00000020;
inline constexpr std::uint32_t SECTION_EXECUTE = 0x20000000;
inline constexpr std::uint32_t SECTION_READ = 0x40000000;
inline constexpr std::uint32_t SECTION_WRITE = 0x80000000;
inline constexpr std::uint16_t RELOCATION_ABSOLUTE = 0;
inline constexpr std::uint16_t RELOCATION_HIGHLOW = 3;
inline constexpr std::uint16_t RELOCATION_DIR64 = 10;
inline constexpr std::uint32_t RESOURCE_BITMAP = 2;
inline constexpr std::uint32_t RESOURCE_SUBDIRECTORY = 0x80000000u;
inline constexpr std::uint32_t IMPORT_BY_ORDINAL_32 = 0x80000000u;
inline constexpr std::uint64_t IMPORT_BY_ORDINAL_64 = 0x8000000000000000u;

// What a module may ask of a reader, far above any gauge module (they are a
// few hundred KiB): a larger file is refused before it is read, a larger
// image before anything is mapped or walked.
inline constexpr std::uint64_t MAX_FILE_SIZE = 64u << 20;
inline constexpr std::uint32_t MAX_IMAGE_SIZE = 256u << 20;

// Data directories by index.
enum DirectoryIndex : std::uint32_t { EXPORTS = 0, IMPORTS = 1, RESOURCES = 2, RELOCATIONS = 5, TLS = 9 };
// Base relocations come in blocks of one 4 KiB page each.
inline constexpr std::uint32_t PAGE_SIZE = 0x1000;
inline constexpr std::uint32_t MAX_DIRECTORIES = 16;

#pragma pack(push, 1)

struct DosHeader {
    std::uint16_t magic;
    std::uint8_t unused[58];
    std::uint32_t pe_offset;  // where the PE signature lies
};

// Follows the 4-byte signature.
struct CoffHeader {
    std::uint16_t machine;
    std::uint16_t section_count;
    std::uint32_t time_stamp;
    std::uint32_t symbol_table;
    std::uint32_t symbol_count;
    std::uint16_t optional_header_size;
    std::uint16_t characteristics;
};

// The optional header comes in two layouts, PE32 and PE32+, made of the same
// two parts: the standard fields, alike in both, and the Windows fields, in
// which the image base and the stack and heap sizes are a `Word` wide (32 or
// 64 bits). Between the parts PE32 alone keeps a data base.
struct StandardFields {
    std::uint16_t magic;
    std::uint8_t linker_version[2];
    std::uint32_t code_size;
    std::uint32_t initialized_data_size;
    std::uint32_t uninitialized_data_size;
    std::uint32_t entry_point;
    std::uint32_t code_base;
};

template <class Word>
struct WindowsFields {
    Word image_base;
    std::uint32_t section_alignment;
    std::uint32_t file_alignment;
    std::uint16_t versions[6];
    std::uint32_t win32_version;
    std::uint32_t image_size;
    std::uint32_t headers_size;
    std::uint32_t checksum;
    std::uint16_t subsystem;
    std::uint16_t dll_characteristics;
    Word stack_reserve;
    Word stack_commit;
    Word heap_reserve;
    Word heap_commit;
    std::uint32_t loader_flags;
    std::uint32_t directory_count;
    // the data directories follow
};

struct OptionalHeader32 {
    StandardFields standard;
    std::uint32_t data_base;
    WindowsFields<std::uint32_t> windows;
};

struct OptionalHeader64 {
    StandardFields standard;
    WindowsFields<std::uint64_t> windows;
};

struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};

struct SectionHeader {
    char name[8];
    std::uint32_t virtual_size;
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
    std::uint32_t relocations;
    std::uint32_t line_numbers;
    std::uint16_t relocation_count;
    std::uint16_t line_number_count;
    std::uint32_t characteristics;
};

struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t time_stamp;
    std::uint16_t version[2];
    std::uint32_t name;
    std::uint32_t ordinal_base;
    std::uint32_t address_count;
    std::uint32_t name_count;
    std::uint32_t address_table;
    std::uint32_t name_table;
    std::uint32_t ordinal_table;
};

struct ImportDescriptor {
    std::uint32_t lookup_table;
    std::uint32_t time_stamp;
    std::uint32_t forwarder_chain;
    std::uint32_t name;
    std::uint32_t address_table;
};

// An imported function by name: its hint, then the zero-terminated name.
struct ImportByName {
    std::uint16_t hint;
    char name[1];
};

struct RelocationBlock {
    std::uint32_t page;
    std::uint32_t block_size;  // this header included; 2-byte entries follow
};

struct ResourceDirectory {
    std::uint32_t characteristics;
    std::uint32_t time_stamp;
    std::uint16_t version[2];
    std::uint16_t named_entry_count;
    std::uint16_t id_entry_count;
    // the entries follow, named ones first
};

struct ResourceEntry {
    std::uint32_t name_or_id;  // a name's offset when the high bit is set
    std::uint32_t offset;      // a subdirectory's when the high bit is set
};

struct ResourceData {
    std::uint32_t rva;
    std::uint32_t size;
    std::uint32_t code_page;
    std::uint32_t reserved;
};

#pragma pack(pop)

static_assert(sizeof(DosHeader) == 64 && offsetof(DosHeader, pe_offset) == 0x3C);
static_assert(sizeof(CoffHeader) == 20);
static_assert(sizeof(StandardFields) == 24);
static_assert(sizeof(OptionalHeader32) == 96 && offsetof(OptionalHeader32, windows.image_size) == 56);
static_assert(sizeof(OptionalHeader64) == 112 && offsetof(OptionalHeader64, windows.image_size) == 56);
static_assert(sizeof(SectionHeader) == 40 && sizeof(ExportDirectory) == 40 && sizeof(ImportDescriptor) == 20);
static_assert(sizeof(ResourceDirectory) == 16 && sizeof(ResourceEntry) == 8 && sizeof(ResourceData) == 16);

}  // namespace pe
