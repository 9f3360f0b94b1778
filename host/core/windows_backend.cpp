// Modules in the Windows build: a DLL loaded with LoadLibrary, its bitmaps
// its RT_BITMAP resources.
#include <windows.h>

#include <string>

#include "base/error.h"
#include "core/module_backend.h"

namespace {

std::string last_error_text() {
    DWORD code = GetLastError();
    char buffer[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

class WindowsLibrary final : public LoadedLibrary {
public:
    explicit WindowsLibrary(HMODULE handle) : handle_(handle) {}
    ~WindowsLibrary() override { FreeLibrary(handle_); }
    WindowsLibrary(const WindowsLibrary&) = delete;
    WindowsLibrary& operator=(const WindowsLibrary&) = delete;

    void* find_symbol(const char* name, std::size_t) const override {
        return reinterpret_cast<void*>(GetProcAddress(handle_, name));
    }

    // The loaded image: one range from the module's base to its image size,
    // as its own headers (already checked by the loader) give it.
    std::vector<ImageRange> mapped_ranges() const override {
        auto base = reinterpret_cast<std::uintptr_t>(handle_);
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        return {{base, base + nt->OptionalHeader.SizeOfImage}};
    }

    // Windows keeps no size with an export; the range checks stand alone.
    std::optional<std::size_t> symbol_size(const void*) const override { return std::nullopt; }

    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const override {
        if (id == 0 || id > 0xFFFF) return std::nullopt;  // resource numbers are 16-bit
        HRSRC resource = FindResourceA(handle_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
        if (resource == nullptr) return std::nullopt;
        HGLOBAL loaded = LoadResource(handle_, resource);
        if (loaded == nullptr) return std::nullopt;
        auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
        DWORD size = SizeofResource(handle_, resource);
        if (bytes == nullptr) return std::nullopt;
        return std::span<const std::uint8_t>(bytes, size);
    }

private:
    HMODULE handle_;
};

std::unique_ptr<LoadedLibrary> load(const std::filesystem::path& path) {
    // No error boxes from the loader: a bad file is an error line, not a dialog.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // An absolute path: a bare name would send LoadLibrary along its search path.
    HMODULE handle = LoadLibraryA(std::filesystem::absolute(path).string().c_str());
    std::string why = handle == nullptr ? last_error_text() : "";
    SetErrorMode(previous);
    if (handle == nullptr) throw HostError(path.string() + ": not a loadable module (" + why + ")");
    return std::make_unique<WindowsLibrary>(handle);
}

}  // namespace

const ModuleBackend module_backend = {.file_suffix = ".gau", .load = load};
