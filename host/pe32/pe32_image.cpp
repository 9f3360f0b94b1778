/*
 * Builds a runnable copy of a PE32 file in memory: the constructor reads the bytes, checks the
 * parsed layout, copies headers and sections into a fresh mapping, patches it, and only then sets
 * page protections and calls the entry routine. The order matters, because relocations and import
 * addresses are written into pages that may end up read-only. Lookups afterwards use the two maps
 * filled during loading, whose entries refer to that one mapping, so nothing they return may be
 * used after the destructor unmaps it. The call guard's count of stopped calls, shared by the
 * process, decides whether the destructor may still call the module.
 */
#include "pe32/pe32_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "core/module_call.h"
#include "pe/inspect_error.h"
#include "pe/pe_file.h"
#include "pe/pe_format.h"
#include "pe32/call_guard.h"
#include "pe32/windows_imports.h"

namespace {

using pe::MAX_FILE_SIZE;
using pe::SECTION_EXECUTE;
using pe::SECTION_READ;
using pe::SECTION_WRITE;
constexpr std::uint32_t PAGE = pe::PAGE_SIZE;
constexpr std::uint32_t DLL_PROCESS_DETACH = 0;
constexpr std::uint32_t DLL_PROCESS_ATTACH = 1;

using EntryRoutine = std::int32_t(GAUGE_CALL*)(void* instance, std::uint32_t reason, void* reserved);

// Rounds up to a multiple of `unit`, which must not be zero: 0x1234 with a unit of 0x1000 gives
// 0x2233 / 0x1000 = 2 units, so 0x2000. The sum is taken in 64 bits so that it cannot wrap; the
// rounded result itself must fit in 32 bits.
std::uint32_t round_up(std::uint32_t value, std::uint32_t unit) {
    return static_cast<std::uint32_t>((std::uint64_t{value} + unit - 1) / unit * unit);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw HostError(path.string() + ": cannot read: " + error.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > MAX_FILE_SIZE)
        throw HostError(path.string() + ": " + std::to_string(size) + " bytes, more than any gauge module (" +
                        std::to_string(MAX_FILE_SIZE) + ")");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A failed open shows up here too, since reading from a stream that did not open fails. So
    // does a file that has shrunk since its size was taken, because a short read sets the fail
    // bit.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw HostError(path.string() + ": cannot read the file");
    return bytes;
}

// Translates section flags to mmap protection bits. For example, 0x60000020 (code, execute, read)
// gives PROT_READ | PROT_EXEC; a section with none of the three access flags gets PROT_NONE.
int protection(std::uint32_t characteristics) {
    int flags = PROT_NONE;
    if (characteristics & SECTION_READ) flags |= PROT_READ;
    if (characteristics & SECTION_WRITE) flags |= PROT_WRITE;
    if (characteristics & SECTION_EXECUTE) flags |= PROT_EXEC;
    return flags;
}

// The file's sections must sit, in order and apart, between the headers and
// the end of the image, each on its own pages.
void check_sections(const PeFile& file) {
    // mprotect works on whole pages, so two sections sharing a page could not keep different
    // protections. The zero test comes first because the remainder below divides by this value.
    if (file.section_alignment() == 0 || file.section_alignment() % PAGE != 0)
        throw InspectError("section alignment " + hex(file.section_alignment()) +
                           " is not a whole number of pages, so sections cannot have protections of their own");
    if (file.size_of_headers() == 0 || file.size_of_headers() > file.size_of_image())
        throw InspectError("the headers' size " + hex(file.size_of_headers()) + " does not fit the image (" +
                           hex(file.size_of_image()) + " bytes)");
    std::vector<PeSection> sections = file.sections();
    if (sections.empty()) throw InspectError("the image has no sections");
    // Sorted by address so that comparing each section with the end of the one before it finds
    // every overlap, whatever order the file lists them in.
    std::sort(sections.begin(), sections.end(),
              [](const PeSection& a, const PeSection& b) { return a.virtual_address < b.virtual_address; });
    // The lowest RVA the next section may start at. With headers of 0x400 bytes it begins at
    // 0x1000; a section at 0x1000 of virtual size 0x1234 ends at 0x2234 and moves it to 0x3000.
    std::uint32_t free_from = round_up(file.size_of_headers(), PAGE);
    const char* previous = "the headers";
    for (const PeSection& section : sections) {
        if (section.virtual_address % file.section_alignment() != 0)
            throw InspectError("section " + section.name + " at RVA " + hex(section.virtual_address) +
                               " is not aligned to " + hex(file.section_alignment()));
        if (section.virtual_address < free_from)
            throw InspectError("section " + section.name + " at RVA " + hex(section.virtual_address) + " overlaps " +
                               previous);
        free_from = round_up(section.virtual_address + section.virtual_size, PAGE);
        // Points into the sorted local vector, which does not change during the loop, so the name
        // stays valid for the next round's message.
        previous = section.name.c_str();
    }
}

}  // namespace

Pe32Image::Pe32Image(const std::filesystem::path& path) : path_(path) {
    std::string where = path.string();
    std::vector<std::uint8_t> bytes = read_file(path);
    try {
        PeFile file = PeFile::parse(bytes);
        if (file.kind() != PeKind::pe32)
            throw InspectError("a " + std::string(pe_kind_name(file.kind())) +
                               " image; the 32-bit host runs PE32 modules only");
        if (file.tls_directory() != 0)
            throw InspectError("has a TLS directory (thread-local data and callbacks), which gauge modules do not use");
        check_sections(file);
        // The image is deliberately placed away from its preferred base, so without relocations
        // its absolute addresses would be wrong.
        if (file.relocations().empty())
            throw InspectError("has no base relocations, so it cannot load anywhere but at its preferred base " +
                               hex(file.image_base()));

        // Anywhere but the preferred base, so that the relocations are exercised.
        mapped_size_ = round_up(file.size_of_image(), PAGE);
        // Writable for now, so that the steps below can fill and patch it. Anonymous pages start
        // as zeros, which supplies the parts of sections that the file does not store.
        void* mapped = mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED && reinterpret_cast<std::uintptr_t>(mapped) == file.image_base()) {
            // The second mapping is made while the first is still held, so the kernel cannot hand
            // out the same address again. If it fails, the first is released all the same and the
            // check below reports the failure.
            void* other = mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            munmap(mapped, mapped_size_);
            mapped = other;
        }
        if (mapped == MAP_FAILED)
            throw InspectError("cannot reserve " + std::to_string(mapped_size_) + " bytes for the image");
        // From here on the handlers below have a mapping to release; until now base_ is null and
        // they skip the munmap.
        base_ = static_cast<std::uint8_t*>(mapped);

        std::memcpy(base_, bytes.data(), std::min<std::size_t>(file.size_of_headers(), bytes.size()));
        for (const PeSection& section : file.sections()) {
            // The file may pad a section beyond its virtual size, or store less than it. With
            // 0x200 raw bytes and a virtual size of 0x1000, 0x200 are copied and the other 0xE00
            // stay zero.
            std::size_t size = std::min(section.raw_size, section.virtual_size);
            if (size > 0) std::memcpy(base_ + section.virtual_address, bytes.data() + section.raw_offset, size);
        }

        // How far the image moved, modulo 2^32. Preferred base 0x10000000 and actual base
        // 0x40000000 give 0x30000000, so a stored 0x10002000 becomes 0x40002000. A lower actual
        // base works as well, since the addition wraps around.
        auto delta = static_cast<std::uint32_t>(base() - static_cast<std::uint32_t>(file.image_base()));
        for (std::uint32_t rva : file.relocations()) {
            std::uint32_t value;
            // Copied through a local because a relocated word need not be aligned.
            std::memcpy(&value, base_ + rva, 4);
            value += delta;
            std::memcpy(base_ + rva, &value, 4);
        }

        for (const PeImport& import : file.imports()) {
            for (std::size_t i = 0; i < import.functions.size(); ++i) {
                const std::string& function = import.functions[i];
                const void* target = windows_import(import.dll, function);
                if (target == nullptr)
                    throw InspectError("imports " + function + " from " + import.dll +
                                       ", which the 32-bit host does not provide (" + WINDOWS_IMPORTS_PROVIDED + ")");
                // Slots are 4 bytes each, so the third function (i = 2) of a table at 0x2000 goes
                // to 0x2008. The 64-bit sum keeps a table near the top of the range from wrapping
                // past the bounds check.
                std::uint64_t slot = std::uint64_t{import.address_table} + 4 * i;
                if (import.address_table == 0 || slot + 4 > file.size_of_image())
                    throw InspectError("the import slot of " + import.dll + " " + function + " at RVA " + hex(slot) +
                                       " lies outside the image (" + hex(file.size_of_image()) + " bytes)");
                auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
                std::memcpy(base_ + slot, &address, 4);
            }
        }

        entry_point_ = file.entry_point();
        // Zero means that the module has no entry routine; call_entry then does nothing and the
        // load succeeds.
        if (entry_point_ != 0) {
            const PeSection* code = file.section_at(entry_point_);
            if (code == nullptr || (code->characteristics & SECTION_EXECUTE) == 0)
                throw InspectError("the entry point " + hex(entry_point_) + " is not in an executable section");
        }
        // If a name occurs twice, the later entry wins.
        for (const auto& [name, rva] : file.exports()) exports_[name] = rva;
        for (const PeBitmapResource& bitmap : file.bitmaps())
            bitmaps_[bitmap.id] = std::span<const std::uint8_t>(base_ + bitmap.rva, bitmap.size);

        // The headers read-only, each section as it asks, the gaps not at all.
        mprotect(base_, mapped_size_, PROT_NONE);
        // Access is opened up again from nothing, so a page that neither the headers nor a section
        // claims stays unreadable. No loader step may write to the image after this point.
        mprotect(base_, round_up(file.size_of_headers(), PAGE), PROT_READ);
        readable_.push_back({base(), base() + round_up(file.size_of_headers(), PAGE)});
        for (const PeSection& section : file.sections()) {
            // Protection covers whole pages, and the readable range recorded below is rounded
            // alike: a virtual size of 0x1234 makes 0x2000 bytes readable.
            std::uint32_t size = round_up(section.virtual_size, PAGE);
            if (mprotect(base_ + section.virtual_address, size, protection(section.characteristics)) != 0)
                throw InspectError("cannot give section " + section.name + " its protection");
            if (section.characteristics & SECTION_READ)
                readable_.push_back({base() + section.virtual_address, base() + section.virtual_address + size});
        }
    } catch (const InspectError& error) {
        // The destructor does not run for an object whose constructor throws, so the mapping must
        // be released here.
        if (base_ != nullptr) munmap(base_, mapped_size_);
        throw HostError(where + ": " + error.what());
    } catch (...) {
        if (base_ != nullptr) munmap(base_, mapped_size_);
        throw;
    }
    set_call_guard_module(where);
    // Taken before the attach call, for the destructor to compare with.
    stops_before_ = module_calls_stopped();
    try {
        // Outside the first try block because call_entry already throws errors that name the file.
        call_entry(DLL_PROCESS_ATTACH, "DLL_PROCESS_ATTACH");
    } catch (...) {
        munmap(base_, mapped_size_);
        throw;
    }
    // Set only after the module accepted the attach, so that detach is paired with a successful
    // attach.
    attached_ = true;
}

Pe32Image::~Pe32Image() {
    // A module whose call was stopped is not called again.
    if (attached_ && module_calls_stopped() == stops_before_) {
        // A destructor is noexcept by default, so an exception leaving it would terminate the
        // process without the warning below.
        try {
            call_entry(DLL_PROCESS_DETACH, "DLL_PROCESS_DETACH");
        } catch (const std::exception& error) {
            // Nowhere to throw to: a broken rule is still never a pass.
            print_warning(error.what());
            std::_Exit(2);
        }
    }
    munmap(base_, mapped_size_);
}

// Runs the entry routine under the call guard and turns a fault into a HostError. The returned
// value counts only for attach, where zero is a refusal; for detach it is ignored.
void Pe32Image::call_entry(std::uint32_t reason, const char* what) {
    if (entry_point_ == 0) return;
    auto entry = reinterpret_cast<EntryRoutine>(base_ + entry_point_);
    CallFault fault;
    std::int32_t result = call_into_module(entry, fault, static_cast<void*>(base_), reason, nullptr);
    if (fault) throw HostError(path_.string() + ": the entry routine, called with " + what + ", " + fault.text());
    if (reason == DLL_PROCESS_ATTACH && result == 0)
        throw HostError(path_.string() + ": the entry routine refused DLL_PROCESS_ATTACH (returned FALSE)");
}

void* Pe32Image::exported(const char* name, std::size_t size) const {
    auto found = exports_.find(name);
    // An RVA of zero counts as no export. The RVA is compared with the image size before the
    // subtraction, which would otherwise wrap. In an image of 0x5000 bytes, an item at 0x4FF0 has
    // 0x10 bytes left, so a request for 0x20 gives null. Read access is not tested here;
    // readable() tells that.
    if (found == exports_.end() || found->second == 0 || found->second >= mapped_size_ ||
        mapped_size_ - found->second < size)
        return nullptr;
    return base_ + found->second;
}

std::optional<std::span<const std::uint8_t>> Pe32Image::bitmap(std::uint32_t id) const {
    auto found = bitmaps_.find(id);
    if (found == bitmaps_.end()) return std::nullopt;
    // A view into the mapped image, not a copy.
    return found->second;
}
