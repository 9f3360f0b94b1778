#include "core/module.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/files.h"

#include <cstring>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#elif defined(GAUGEHOST_PE32)
#include "pe32/pe32_image.h"
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "bitmap_table.h"
#include "core/loaded_segments.h"
#endif

namespace {

struct ImageRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};

#if defined(_WIN32)
constexpr const char* MODULE_SUFFIX = ".gau";

std::string last_error_text() {
    DWORD code = GetLastError();
    char buffer[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

void* open_library(const std::filesystem::path& path, std::string& why) {
    // No error boxes from the loader: a bad file is an error line, not a dialog.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // An absolute path: a bare name would send LoadLibrary along its search path.
    HMODULE handle = LoadLibraryA(std::filesystem::absolute(path).string().c_str());
    if (handle == nullptr) why = last_error_text();
    SetErrorMode(previous);
    return reinterpret_cast<void*>(handle);
}

void* find_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

// The loaded image: one range from the module's base to its image size, as
// its own headers (already checked by the loader) give it.
std::vector<ImageRange> mapped_ranges(void* handle) {
    auto base = reinterpret_cast<std::uintptr_t>(handle);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {{base, base + nt->OptionalHeader.SizeOfImage}};
}

// Windows keeps no size with an export; the range checks stand alone.
std::optional<std::size_t> symbol_size(const void*) { return std::nullopt; }
#elif defined(GAUGEHOST_PE32)
constexpr const char* MODULE_SUFFIX = ".gau";

// The loader's own errors name the file and the fault; they pass as they are.
void* open_library(const std::filesystem::path& path, std::string&) { return new Pe32Image(path); }

void* find_symbol(void* handle, const char* name) {
    std::size_t size = std::strcmp(name, "Linkage") == 0 ? sizeof(struct Linkage) : sizeof(struct ImportTable);
    return static_cast<Pe32Image*>(handle)->exported(name, size);
}

void close_library(void* handle) { delete static_cast<Pe32Image*>(handle); }

// The mapped image, from its base to its image size.
std::vector<ImageRange> mapped_ranges(void* handle) {
    auto* image = static_cast<Pe32Image*>(handle);
    return {{image->base(), image->base() + image->size()}};
}

// A PE export carries no size; the range checks stand alone.
std::optional<std::size_t> symbol_size(const void*) { return std::nullopt; }
#else
constexpr const char* MODULE_SUFFIX = ".so";

void* open_library(const std::filesystem::path& path, std::string& why) {
    // dlopen searches the library path for a bare name; a path with a
    // directory part loads exactly that file.
    std::string file = path.has_parent_path() ? path.string() : "./" + path.string();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        why = error != nullptr ? error : "unknown error";
    }
    return handle;
}

void* find_symbol(void* handle, const char* name) { return dlsym(handle, name); }

void close_library(void* handle) { dlclose(handle); }

std::vector<ImageRange> mapped_ranges(void* handle) {
    std::vector<ImageRange> ranges;
    for (const LoadedSegment& segment : loaded_segments(handle))
        ranges.push_back({static_cast<std::uintptr_t>(segment.begin), static_cast<std::uintptr_t>(segment.end)});
    return ranges;
}

// The size that the module's symbol table gives the object at `address`.
std::optional<std::size_t> symbol_size(const void* address) {
    Dl_info info;
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
        info.dli_saddr != address)
        return std::nullopt;
    return static_cast<const ElfW(Sym)*>(entry)->st_size;
}
#endif

// Whether `size` bytes at `address` lie within one of `ranges`, aligned as
// the records are packed (4 bytes).
bool lies_within(const std::vector<ImageRange>& ranges, const void* address, std::size_t size) {
    auto begin = reinterpret_cast<std::uintptr_t>(address);
    if (begin % 4 != 0) return false;
    for (const ImageRange& range : ranges)
        if (begin >= range.begin && begin < range.end) return size <= range.end - begin;
    return false;
}

std::string address_text(const void* address) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

}  // namespace

Module::Module(const std::filesystem::path& path) : path_(path) {
    std::string where = path.string();
    // Before the loader opens it: a FIFO would block, a device never end.
    check_input_file(path, "module");

    std::string why;
    handle_ = open_library(path, why);
    if (handle_ == nullptr) throw HostError(where + ": not a loadable module (" + why + ")");
    try {
        linkage_ = static_cast<struct Linkage*>(find_symbol(handle_, "Linkage"));
        if (linkage_ == nullptr) throw HostError(where + ": module exports no 'Linkage'");
        import_table_ = static_cast<struct ImportTable*>(find_symbol(handle_, "ImportTable"));
        if (import_table_ == nullptr) throw HostError(where + ": module exports no 'ImportTable'");
        // Nothing the module holds is followed before it is known to lie
        // within the module's own image, whole and aligned.
        std::vector<ImageRange> image = mapped_ranges(handle_);
        auto check = [&](const void* record, std::size_t size, const std::string& what) {
            std::optional<std::size_t> declared = symbol_size(record);
            if (declared && *declared != 0 && *declared < size)
                throw HostError(where + ": " + what + " is an object of " + std::to_string(*declared) +
                                " bytes, not a record of " + std::to_string(size));
            if (!lies_within(image, record, size))
                throw HostError(where + ": " + what + " at " + address_text(record) + " (" + std::to_string(size) +
                                " bytes) does not lie within the module's image, 4-byte aligned");
        };
        check(linkage_, sizeof(struct Linkage), "'Linkage'");
        check(import_table_, sizeof(struct ImportTable), "'ImportTable'");
        if (linkage_->gauges[0] == nullptr) throw HostError(where + ": 'Linkage' lists no gauge");
        check(linkage_->gauges[0], sizeof(GaugeHeader), "the gauge header that 'Linkage' lists");
        // The import table ends with the entry {0, null}; the first entries
        // of ours are the only ones the frame defines.
        for (ImportEntry& entry : import_table_->entries) {
            if (entry.id == 0) break;
            if (entry.id == PANEL_SERVICES_ID) {
                services_entry_ = &entry;
                break;
            }
        }
        if (services_entry_ == nullptr)
            throw HostError(where + ": 'ImportTable' has no panel-services entry (id 0x0F)");
        if (gauge().root == nullptr) throw HostError(where + ": the gauge header names no root element");
        check(gauge().root, sizeof(ElementHeader*), "the gauge header's root variable");
        if (*gauge().root == nullptr) throw HostError(where + ": the gauge header names no root element");
        check(*gauge().root, sizeof(ElementHeader), "the root element");
    } catch (...) {
        close_library(handle_);
        throw;
    }
}

Module::~Module() { close_library(handle_); }

std::optional<std::span<const std::uint8_t>> Module::bitmap(std::uint32_t id) const {
#if defined(_WIN32)
    if (id == 0 || id > 0xFFFF) return std::nullopt;  // resource numbers are 16-bit
    auto module = static_cast<HMODULE>(handle_);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (resource == nullptr) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr) return std::nullopt;
    auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module, resource);
    if (bytes == nullptr) return std::nullopt;
    return std::span<const std::uint8_t>(bytes, size);
#elif defined(GAUGEHOST_PE32)
    return static_cast<const Pe32Image*>(handle_)->bitmap(id);
#else
    auto* table = static_cast<const BitmapTableEntry*>(find_symbol(handle_, BITMAP_TABLE_SYMBOL));
    if (table == nullptr) return std::nullopt;
    for (const BitmapTableEntry* entry = table; entry->id != 0; ++entry)
        if (entry->id == id) return std::span<const std::uint8_t>(entry->dib, entry->size);
    return std::nullopt;
#endif
}

std::filesystem::path executable_directory() {
#if defined(_WIN32)
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::string(buffer, length)).parent_path();
#else
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw HostError("cannot find the gaugehost executable's directory: " + error.message());
    return self.parent_path();
#endif
}

std::filesystem::path resolve_module(const std::string& module) {
    std::filesystem::path given(module);
    std::error_code error;
    if (given.has_parent_path() || std::filesystem::exists(given, error)) return given;
    if (module.ends_with(".so") || module.ends_with(".gau") || module.ends_with(".dll")) return given;
    return host_file("native", module + MODULE_SUFFIX);
}

std::filesystem::path host_file(const std::string& dist_folder, const std::string& name) {
    std::error_code error;
    std::filesystem::path in_dist = (executable_directory() / ".." / dist_folder / name).lexically_normal();
    std::filesystem::path installed = (executable_directory() / ".." / "lib" / "gaugehost" / name).lexically_normal();
    if (!std::filesystem::exists(in_dist, error) && std::filesystem::exists(installed, error)) return installed;
    return in_dist;
}

bool is_windows_image(const std::filesystem::path& path) {
    // Only a regular file is opened: a FIFO would block, and the loader
    // refuses the other kinds by what they are.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    char signature[2] = {};
    return in.read(signature, 2) && signature[0] == 'M' && signature[1] == 'Z';
}
