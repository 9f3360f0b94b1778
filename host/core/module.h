// A gauge module loaded as a file by this build's backend (core/module_backend.h):
// dlopen of a .so on Linux, LoadLibrary of a .gau in the Windows build, the
// PE32 loader of our own in the 32-bit host. Finds the exported `Linkage` and
// `ImportTable` by name, checks that the records they lead to lie within the
// module's image, and finds the module's bitmaps by number. Loading does not
// call into the module; a Session does that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/module_backend.h"
#include "gauge_records.h"

class LoadedLibrary;
class RunnerLink;

class Module {
public:
    // Loads the file. Throws HostError with one line naming the file and what
    // is missing: no such file, not a loadable module, no `Linkage`, no
    // `ImportTable`, no panel-services entry, an empty gauge list.
    explicit Module(const std::filesystem::path& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::filesystem::path& path() const { return path_; }
    struct Linkage& linkage() const { return *linkage_; }
    struct ImportTable& import_table() const { return *import_table_; }
    // The panel-services entry (id 0x0F) of the import table.
    ImportEntry& services_entry() const { return *services_entry_; }
    // The module's one gauge: the first of its gauge list. For a module run
    // by the 32-bit runner, a header of this host's own that carries its name
    // and default size only.
    GaugeHeader& gauge() const { return *gauge_; }

    // The 32-bit runner that runs a PE32 module for the 64-bit Linux host
    // (core/runner_module.h); null for a module loaded into this process,
    // whose linkage, import table and services are then what the session uses.
    RunnerLink* runner() const { return runner_.get(); }

    // The DIB bytes of bitmap `id` in the module's resources, or nothing.
    std::optional<std::span<const std::uint8_t>> bitmap(std::uint32_t id) const;

    // Whether a record of `size` bytes at `address` lies within the
    // module's readable image, whole and 4-byte aligned: what the host
    // checks before it reads a record the module points it to.
    bool holds(const void* address, std::size_t size) const;
    // Whether `text` starts and ends (its zero) within the readable image.
    bool holds_text(const char* text) const;

private:
    std::filesystem::path path_;
    std::unique_ptr<LoadedLibrary> library_;
    struct Linkage* linkage_ = nullptr;
    struct ImportTable* import_table_ = nullptr;
    ImportEntry* services_entry_ = nullptr;
    GaugeHeader* gauge_ = nullptr;
    std::unique_ptr<RunnerLink> runner_;
    std::unique_ptr<GaugeHeader> runner_gauge_;
    std::vector<ImageRange> image_;  // readable
};

// The file starts as a Windows image does ("MZ"): a .gau as it ships, which
// only the 32-bit host loads (and, when it is not a PE32 DLL, says why).
bool is_windows_image(const std::filesystem::path& path);

// The directory that holds the running gaugehost executable.
std::filesystem::path executable_directory();

// MODULE as the user gave it: an existing file or anything with a directory
// part is a path; otherwise a deliverable name, looked up as
// <executable directory>/../native/<name>.so (.gau in the Windows build), or
// where an install puts it, <executable directory>/../lib/gaugehost/<name>.so.
std::filesystem::path resolve_module(const std::string& module);

// A file the host ships with: <executable directory>/../<dist_folder>/<name>
// as dist/ lays it out, or <executable directory>/../lib/gaugehost/<name> as
// an install does (the first when neither exists, for the error line).
std::filesystem::path host_file(const std::string& dist_folder, const std::string& name);

// The folder of the files the host ships with (the .gau files, gauges.zip and
// examples/): <executable directory>/.. where it holds examples/ (dist/ and
// the build trees), else <executable directory>/../share/gaugehost as an
// install lays it out.
std::filesystem::path shipped_files_directory();
