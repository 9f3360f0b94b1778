// A PE32 DLL mapped into the 32-bit host as Windows' loader maps it: headers
// and sections at their RVAs, always at a base other than the preferred one
// (so that every base relocation is applied), imports bound to the host's
// own few Windows functions, each section given its protection, and the
// entry routine called with DLL_PROCESS_ATTACH. Anything the loader cannot
// do exactly (an import it does not provide, a TLS directory, a structure
// outside the image or the file) is refused with HostError naming the file
// and the fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class Pe32Image {
public:
    explicit Pe32Image(const std::filesystem::path& path);
    ~Pe32Image();
    Pe32Image(const Pe32Image&) = delete;
    Pe32Image& operator=(const Pe32Image&) = delete;

    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(base_); }
    std::size_t size() const { return mapped_size_; }
    // The parts of the image that may be read: the headers and every section
    // with read access, as [begin, end) addresses. Gaps and other sections
    // are mapped without access.
    const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& readable() const { return readable_; }
    // The exported data item `name` with at least `size` bytes inside the
    // image, or null.
    void* exported(const char* name, std::size_t size) const;
    // The DIB bytes of RT_BITMAP resource `id`, or nothing.
    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const;

private:
    void call_entry(std::uint32_t reason, const char* what);

    std::filesystem::path path_;
    std::uint8_t* base_ = nullptr;
    std::size_t mapped_size_ = 0;
    std::uint32_t entry_point_ = 0;
    bool attached_ = false;
    unsigned stops_before_ = 0;  // module_calls_stopped() once attached
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> readable_;
    std::map<std::string, std::uint32_t> exports_;
    std::map<std::uint32_t, std::span<const std::uint8_t>> bitmaps_;
};
