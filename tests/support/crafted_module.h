// A gauge DLL built byte by byte for the tests of the PE reader: headers,
// one writable section holding the export directory and the records of a
// one-element gauge (32-bit layout), and its mouse list. Tests change single
// fields, by name, to make each fault.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "gauge_records.h"
#include "pe/pe_format.h"
#include "record_layout.h"

// Builds a small PE image in a zeroed byte buffer, lets a test overwrite parts of it and saves it
// as a file a module reader can open. The constructor fills the buffer in file order: headers,
// section header, export directory, then the records those exports lead to. Header writes take
// file offsets and record writes take RVAs, which are translated and then go through the same
// bounds-checked stores. The table offsets found during construction are kept, so later edits
// reach the right place in either header format. Edits must come before the write, which saves the
// bytes as they stand.
class CraftedModule {
public:
    static constexpr std::uint32_t IMAGE_BASE = 0x10000000;
    static constexpr std::uint32_t SECTION_RVA = 0x1000;
    // Matches the file alignment and header size written below, so the section's data starts right
    // where the headers end. Both header formats fit in front of it.
    static constexpr std::uint32_t SECTION_FILE = 0x200;
    static constexpr std::uint32_t SECTION_SIZE = 0x400;
    static constexpr std::uint32_t PE_HEADERS = 0x40;
    static constexpr std::uint32_t COFF_HEADER = PE_HEADERS + 4;
    static constexpr std::uint32_t OPTIONAL_HEADER = COFF_HEADER + sizeof(pe::CoffHeader);
    // Records, by RVA.
    static constexpr std::uint32_t EXPORT_DIRECTORY = 0x1000;
    static constexpr std::uint32_t LINKAGE = 0x1100;
    static constexpr std::uint32_t IMPORT_TABLE = 0x1140;
    static constexpr std::uint32_t GAUGE = 0x1180;
    static constexpr std::uint32_t NAME = 0x1240;
    static constexpr std::uint32_t ROOT_VARIABLE = 0x1250;
    static constexpr std::uint32_t ROOT = 0x1260;
    // The constructor places no record here, which leaves the 0x40 bytes up to MOUSE to a test.
    static constexpr std::uint32_t SPARE = 0x12C0;
    static constexpr std::uint32_t MOUSE = 0x1300;

    // `section_size` bytes of section, all stored in the file (at least
    // SECTION_SIZE; more leaves room for the tables a test adds).
    explicit CraftedModule(bool pe32_plus = false, std::uint32_t section_size = SECTION_SIZE)
        : bytes_(SECTION_FILE + section_size, 0), section_size_(section_size) {
        // The section's size in memory is rounded up to whole 0x1000 pages: 0x400 gives 0x1000 and
        // an image size of 0x2000, while 0x1001 gives 0x2000 and 0x3000.
        std::uint32_t image_size = SECTION_RVA + ((section_size + 0xFFF) & ~0xFFFu);
        using namespace pe;
        put_field(0, FIELD(DosHeader, magic), DOS_MAGIC);
        put_field(0, FIELD(DosHeader, pe_offset), PE_HEADERS);
        put32(PE_HEADERS, PE_SIGNATURE);
        // Counts the 16 directory entries as part of the optional header, because a PE reader
        // finds the section table by skipping this many bytes after the COFF header.
        std::uint16_t optional_size = pe32_plus ? sizeof(OptionalHeader64) + 16 * sizeof(DataDirectory)
                                                : sizeof(OptionalHeader32) + 16 * sizeof(DataDirectory);
        put_field(COFF_HEADER, FIELD(CoffHeader, machine), pe32_plus ? MACHINE_AMD64 : MACHINE_I386);
        put_field(COFF_HEADER, FIELD(CoffHeader, section_count), std::uint16_t{1});
        put_field(COFF_HEADER, FIELD(CoffHeader, optional_header_size), optional_size);
        // DLL, executable, 32-bit words
        put_field(COFF_HEADER, FIELD(CoffHeader, characteristics), std::uint16_t{0x2102});
        std::uint32_t o = OPTIONAL_HEADER;
        // Both layouts take the same values; only the field offsets and the
        // image base's width differ.
        auto put_optional_header = [&]<class OptionalHeader>(OptionalHeader, std::uint16_t magic) {
            put_field(o, FIELD(OptionalHeader, standard.magic), magic);
            // The value is converted to the field's own type, so the 32-bit base is widened for
            // PE32+.
            put_field(o, FIELD(OptionalHeader, windows.image_base), IMAGE_BASE);
            put_field(o, FIELD(OptionalHeader, windows.section_alignment), 0x1000u);
            put_field(o, FIELD(OptionalHeader, windows.file_alignment), 0x200u);
            put_field(o, FIELD(OptionalHeader, windows.image_size), image_size);
            put_field(o, FIELD(OptionalHeader, windows.headers_size), 0x200u);
            put_field(o, FIELD(OptionalHeader, windows.directory_count), 16u);
            // The directories follow the fixed part of the optional header, whose size depends on
            // the format, so their offset is recorded here. set_directory needs it and must not
            // run earlier.
            directory_table_ = o + sizeof(OptionalHeader);
        };
        if (pe32_plus)
            put_optional_header(OptionalHeader64{}, MAGIC_PE32_PLUS);
        else
            put_optional_header(OptionalHeader32{}, MAGIC_PE32);
        // The 0x60 bytes cover the export tables and their name strings, up to 0x1060. The
        // exported records start at 0x1100 or later: an export address inside this range would be
        // read as a forwarder string instead of data.
        set_directory(EXPORTS, EXPORT_DIRECTORY, 0x60);
        section_table_ = o + optional_size;
        std::uint32_t section = section_table_;
        // Copies the five letters only; the zeroed buffer pads the rest of the eight-byte name.
        std::memcpy(&bytes_[section], ".data", 5);
        put_field(section, FIELD(SectionHeader, virtual_size), section_size);
        put_field(section, FIELD(SectionHeader, virtual_address), SECTION_RVA);
        put_field(section, FIELD(SectionHeader, raw_size), section_size);
        put_field(section, FIELD(SectionHeader, raw_offset), SECTION_FILE);
        put_field(section, FIELD(SectionHeader, characteristics), 0xC0000040u);  // initialised data, read, write

        // Exports, names in order: ImportTable, Linkage.
        std::uint32_t exports = EXPORT_DIRECTORY;
        put_rva_field(exports, FIELD(ExportDirectory, address_count), 2u);
        put_rva_field(exports, FIELD(ExportDirectory, name_count), 2u);
        put_rva_field(exports, FIELD(ExportDirectory, address_table), 0x1028u);
        put_rva_field(exports, FIELD(ExportDirectory, name_table), 0x1030u);
        put_rva_field(exports, FIELD(ExportDirectory, ordinal_table), 0x1038u);
        // Address slot 0 is ImportTable and slot 1 is Linkage, the same order as the names, so the
        // ordinals pair them one to one. The entries are RVAs, without the image base.
        put_rva(0x1028, IMPORT_TABLE);
        put_rva(0x102C, LINKAGE);
        put_rva(0x1030, 0x1040);
        put_rva(0x1034, 0x1050);
        put_rva(0x1038, 0x00010000);  // ordinals 0 and 1
        put_text(0x1040, "ImportTable");
        put_text(0x1050, "Linkage");

        // The records, by the shipped modules' 32-bit layout.
        const RecordLayout& r = layout_32;
        // These records use the 32-bit layout even when the headers are PE32+; that flag changes
        // the headers alone.
        put_rva(LINKAGE + r.linkage.module_kind, MODULE_KIND);
        // Pointers inside records are stored as full addresses, as a loaded module would hold
        // them: GAUGE becomes 0x10001180.
        put_rva(LINKAGE + r.linkage.gauges, va(GAUGE));
        put_rva(IMPORT_TABLE + r.import_entry.id, PANEL_SERVICES_ID);
        put_rva(GAUGE + r.gauge.version, GAUGE_VERSION);
        put_rva(GAUGE + r.gauge.name, va(NAME));
        // The root is reached in two steps: the gauge points to a variable, and that variable
        // holds the root element's address.
        put_rva(GAUGE + r.gauge.root, va(ROOT_VARIABLE));
        put_rva(GAUGE + r.gauge.default_size, 10);
        put_text(NAME, "crafted");
        put_rva(ROOT_VARIABLE, va(ROOT));
        put_rva(ROOT + r.element.kind, ELEMENT_STATIC_IMAGE);
        put_rva(ROOT + r.element.resource_id, 4096);
        put_rva(ROOT + r.element.gauge, va(GAUGE));
        put_rva(ROOT + r.element.image_flags, IMAGE_SEE_THROUGH_BLACK);
        // One parent that is closed at once, then the end of the list: the shortest list here with
        // balanced nesting.
        const std::uint32_t mouse_list[] = {MOUSE_PARENT, MOUSE_END_OF_PARENT, MOUSE_END_OF_LIST};
        for (std::uint32_t i = 0; i < 3; ++i) {
            // Records are spaced by the layout's record size, so a test reaches record i by the
            // same sum.
            std::uint32_t record = MOUSE + r.mouse.size * i;
            put_rva(record + r.mouse.type, mouse_list[i]);
            put_rva(record + r.mouse.cursor, static_cast<std::uint32_t>(NO_CURSOR));
        }
    }

    static std::uint32_t va(std::uint32_t rva) { return IMAGE_BASE + rva; }

    void put(std::uint32_t offset, const void* data, std::size_t size) {
        // Checked against the buffer's present size, so a write never enlarges the file.
        if (offset + size > bytes_.size()) throw std::out_of_range("crafted write past the file");
        std::memcpy(bytes_.data() + offset, data, size);
    }
    // T is taken from the field alone and the value converts to it, so callers can pass plain
    // constants without matching the width.
    template <class T>
    void put_field(std::uint64_t base, FieldAt<T> field, std::type_identity_t<T> value) {
        if (!store_le(std::span<std::uint8_t>(bytes_), base, field, value))
            throw std::out_of_range("crafted write past the file");
    }
    template <class T>
    void put_rva_field(std::uint32_t rva, FieldAt<T> field, std::type_identity_t<T> value) {
        put_field(file_offset(rva), field, value);
    }
    void put32(std::uint32_t offset, std::uint32_t value) { put_field(offset, FieldAt<std::uint32_t>{0}, value); }
    // The index must stay below 16, since the section header begins right after the last entry.
    void set_directory(std::uint32_t index, std::uint32_t rva, std::uint32_t size) {
        std::uint32_t at = directory_table_ + index * sizeof(pe::DataDirectory);
        put_field(at, FIELD(pe::DataDirectory, rva), rva);
        put_field(at, FIELD(pe::DataDirectory, size), size);
    }
    // File offset of the one section's header, and of its field `field`.
    std::uint32_t section_header() const { return section_table_; }
    // Gives the field's file offset, not its value, for use with the writes that take offsets.
    template <class T>
    std::uint32_t section_field(FieldAt<T> field) const { return section_table_ + field.offset; }
    void put_rva(std::uint32_t rva, std::uint32_t value) { put32(file_offset(rva), value); }
    // Copies no terminator; the zeroes already in the buffer end the string. Putting a shorter
    // text over a longer one leaves the old tail: "abc" over "crafted" reads "abcfted".
    void put_text(std::uint32_t rva, const char* text) { put(file_offset(rva), text, std::strlen(text)); }
    // The buffer itself, open to change, so a test can also cut it short or extend it;
    // section_size() keeps the size given at construction.
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::uint32_t section_size() const { return section_size_; }
    // An RVA's place in the file (every RVA of the section is stored there).
    static std::uint32_t file_offset(std::uint32_t rva) { return rva - SECTION_RVA + SECTION_FILE; }

    // Writes the file under a folder of this process's own: test programs of
    // other builds on the machine write files of the same names at once.
    std::string write(const std::string& name) const {
        std::filesystem::path directory = crafted_directory();
        std::filesystem::create_directories(directory);
        std::filesystem::path path = directory / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                    static_cast<std::streamsize>(bytes_.size()));
        return path.string();
    }

    static std::filesystem::path crafted_directory() {
        return std::filesystem::path(testing::TempDir()) / ("inspect_crafted." + std::to_string(getpid()));
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t section_size_;
    std::uint32_t directory_table_ = 0;
    std::uint32_t section_table_ = 0;
};

