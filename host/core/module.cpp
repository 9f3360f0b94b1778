/*
 * Opens a gauge module and checks its records before the host uses them. On hosts that are neither
 * Windows nor PE32 builds, a Windows image goes to a RunnerLink; other modules are loaded through
 * module_backend, and the constructor follows their two exports to the gauge header, the
 * panel-services entry and the root element. Those checks rest on image_, so the mapped ranges
 * must be fetched before the first of them. The functions at the end work out where modules and
 * shipped files lie, relative to the executable.
 */
#include "core/module.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "core/module_backend.h"
#include "core/runner_module.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Whether `size` bytes at `address` lie within one of `ranges`, aligned as
// the records are packed (4 bytes).
bool lies_within(const std::vector<ImageRange>& ranges, const void* address, std::size_t size) {
    auto begin = reinterpret_cast<std::uintptr_t>(address);
    if (begin % 4 != 0) return false;
    // The size is compared with the room left, since adding it to the address could wrap round. In
    // a range from 0x1000 to 0x2000, a record at 0x1FF8 may take 8 bytes but not 12. Running on
    // into a neighbouring range is refused too.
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
#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
    // A .gau as it ships runs in the 32-bit runner; this host draws it.
    if (is_windows_image(path)) {
        // On this path the constructor returns without setting library_, linkage_ or
        // import_table_, and image_ stays empty. The header made here gets only its version, name
        // and default size from this code.
        runner_ = std::make_unique<RunnerLink>(path);
        runner_gauge_ = std::make_unique<GaugeHeader>();
        runner_gauge_->version = GAUGE_VERSION;
        runner_gauge_->name = runner_->gauge_name().c_str();
        runner_gauge_->default_size = runner_->default_size();
        gauge_ = runner_gauge_.get();
        return;
    }
#endif

    library_ = module_backend.load(path);
    linkage_ = static_cast<struct Linkage*>(library_->find_symbol("Linkage", sizeof(struct Linkage)));
    if (linkage_ == nullptr) throw HostError(where + ": module exports no 'Linkage'");
    import_table_ =
        static_cast<struct ImportTable*>(library_->find_symbol("ImportTable", sizeof(struct ImportTable)));
    if (import_table_ == nullptr) throw HostError(where + ": module exports no 'ImportTable'");
    // Nothing the module holds is followed before it is known to lie
    // within the module's own image, whole and aligned.
    image_ = library_->mapped_ranges();
    auto check = [&](const void* record, std::size_t size, const std::string& what) {
        // No size, or a size of zero, leaves the decision to the range check below; an object
        // larger than the record passes.
        std::optional<std::size_t> declared = library_->symbol_size(record);
        if (declared && *declared != 0 && *declared < size)
            throw HostError(where + ": " + what + " is an object of " + std::to_string(*declared) +
                            " bytes, not a record of " + std::to_string(size));
        if (!holds(record, size))
            throw HostError(where + ": " + what + " at " + address_text(record) + " (" + std::to_string(size) +
                            " bytes) does not lie within the module's image, 4-byte aligned");
    };
    check(linkage_, sizeof(struct Linkage), "'Linkage'");
    check(import_table_, sizeof(struct ImportTable), "'ImportTable'");
    if (linkage_->gauges[0] == nullptr) throw HostError(where + ": 'Linkage' lists no gauge");
    check(linkage_->gauges[0], sizeof(GaugeHeader), "the gauge header that 'Linkage' lists");
    gauge_ = linkage_->gauges[0];
    // The import table ends with the entry {0, null}; the first entries
    // of ours are the only ones the frame defines.
    for (ImportEntry& entry : import_table_->entries) {
        if (entry.id == 0) break;
        if (entry.id == PANEL_SERVICES_ID) {
            // The loop variable is a reference, so this points at the entry in the module's own
            // table, not at a copy.
            services_entry_ = &entry;
            break;
        }
    }
    if (services_entry_ == nullptr)
        throw HostError(where + ": 'ImportTable' has no panel-services entry (id 0x0F)");
    if (gauge().root == nullptr) throw HostError(where + ": the gauge header names no root element");
    // root is the address of a variable that holds the element's address. The variable is checked
    // before it is read, then the element it leads to.
    check(gauge().root, sizeof(ElementHeader*), "the gauge header's root variable");
    if (*gauge().root == nullptr) throw HostError(where + ": the gauge header names no root element");
    check(*gauge().root, sizeof(ElementHeader), "the root element");
}

Module::~Module() = default;

std::optional<std::span<const std::uint8_t>> Module::bitmap(std::uint32_t id) const {
#if !defined(_WIN32) && !defined(GAUGEHOST_PE32)
    if (runner_) return runner_->bitmap(id);
#endif
    return library_->bitmap(id);
}

bool Module::holds(const void* address, std::size_t size) const { return lies_within(image_, address, size); }

// The length of a text is not known beforehand, so it counts as held when a zero byte lies between
// its start and the end of its range; the search goes no further. Unlike holds(), this asks for no
// alignment.
bool Module::holds_text(const char* text) const {
    auto begin = reinterpret_cast<std::uintptr_t>(text);
    for (const ImageRange& range : image_)
        if (begin >= range.begin && begin < range.end) return std::memchr(text, '\0', range.end - begin) != nullptr;
    return false;
}

std::filesystem::path executable_directory() {
#if defined(_WIN32)
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::string(buffer, length)).parent_path();
#else
    std::error_code error;
    // The link leads to the running executable whatever the current directory or the name it was
    // started by.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw HostError("cannot find the gaugehost executable's directory: " + error.message());
    return self.parent_path();
#endif
}

std::filesystem::path resolve_module(const std::string& module) {
    std::filesystem::path given(module);
    std::error_code error;
    // A directory part, an existing file or, below, a known suffix means the name is taken as
    // given, even if nothing is there. Otherwise, with the suffix ".so", "fuel" is looked up as
    // "fuel.so" in "native".
    if (given.has_parent_path() || std::filesystem::exists(given, error)) return given;
    if (module.ends_with(".so") || module.ends_with(".gau") || module.ends_with(".dll")) return given;
    return host_file("native", module + std::string(module_backend.file_suffix));
}

std::filesystem::path host_file(const std::string& dist_folder, const std::string& name) {
    std::error_code error;
    std::filesystem::path in_dist = (executable_directory() / ".." / dist_folder / name).lexically_normal();
    std::filesystem::path installed = (executable_directory() / ".." / "lib" / "gaugehost" / name).lexically_normal();
    // The first place wins when it has the file, and also when neither has it. For an executable
    // in /opt/dist/bin, "native" and "a.so" give /opt/dist/native/a.so, then
    // /opt/dist/lib/gaugehost/a.so.
    if (!std::filesystem::exists(in_dist, error) && std::filesystem::exists(installed, error)) return installed;
    return in_dist;
}

std::filesystem::path shipped_files_directory() {
    std::error_code error;
    std::filesystem::path top = executable_directory().parent_path();
    // An executable in /usr/bin gives /usr if /usr/examples is a folder, else
    // /usr/share/gaugehost, which is not checked for existence.
    if (std::filesystem::is_directory(top / "examples", error)) return top;
    return top / "share" / "gaugehost";
}

bool is_windows_image(const std::filesystem::path& path) {
    // The loader refuses the other kinds of file by what they are.
    return read_file_head(path, 2) == "MZ";
}
