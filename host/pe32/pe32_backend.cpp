// Modules in the 32-bit host: a PE32 file mapped by our own loader.
#include "core/module_backend.h"
#include "pe32/pe32_image.h"

namespace {

class Pe32Library final : public LoadedLibrary {
public:
    explicit Pe32Library(const std::filesystem::path& path) : image_(path) {}

    void* find_symbol(const char* name, std::size_t size) const override { return image_.exported(name, size); }

    // The parts of the mapped image that may be read: records anywhere else
    // (a section without read access, a gap between sections) are refused
    // before the host reads them.
    std::vector<ImageRange> mapped_ranges() const override {
        std::vector<ImageRange> ranges;
        for (auto [begin, end] : image_.readable()) ranges.push_back({begin, end});
        return ranges;
    }

    // A PE export carries no size; the range checks stand alone.
    std::optional<std::size_t> symbol_size(const void*) const override { return std::nullopt; }

    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const override { return image_.bitmap(id); }

private:
    Pe32Image image_;
};

// The loader's own errors name the file and the fault; they pass as they are.
std::unique_ptr<LoadedLibrary> load(const std::filesystem::path& path) { return std::make_unique<Pe32Library>(path); }

}  // namespace

const ModuleBackend module_backend = {.file_suffix = ".gau", .load = load};
