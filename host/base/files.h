// Files the host reads and writes. An input is refused with one line that
// says what the path is when it is no readable regular file; an output is
// written whole or not at all: to a temporary file beside it, renamed over
// it only once complete, so that a failed write leaves the old file (or
// none). "-" as an output is stdout.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// What keeps `path` from being read as a file: "no such file", "is a
// directory", "is a FIFO", "is a device", "is a socket", "no permission to
// read it"; empty when it is a readable regular file (after symbolic links).
std::string unreadable_file_problem(const std::filesystem::path& path);

// The first `count` bytes of `path` (fewer when it is shorter), to tell a
// file's kind by its signature; empty unless it is a regular file, so that a
// FIFO is never opened.
std::string read_file_head(const std::filesystem::path& path, std::size_t count);

// Throws HostError "PATH: PROBLEM" (with ", not a NOUN" after a wrong kind)
// unless `path` is a readable regular file.
void check_input_file(const std::filesystem::path& path, std::string_view noun);

// Writes bytes to stdout as they are (no newline translation on Windows).
// Throws HostError when they cannot all be written (a full disk, a closed
// pipe).
void write_stdout(std::string_view bytes);

class OutputFile {
public:
    // "-" for stdout, else a file path. Refuses, with HostError "cannot write
    // TARGET: ...", a symbolic link (never written through), a directory,
    // FIFO, device or socket, a file whose folder does not exist, and one
    // that cannot be written (no permission, a read-only file system).
    explicit OutputFile(const std::string& target);

    bool is_stdout() const { return path_.empty(); }
    // The file written: the target in its folder with the folder's links
    // resolved (the name itself is no link).
    const std::filesystem::path& path() const { return path_; }
    const std::string& target() const { return target_; }

    // Refuses an output that is the same file as one the run reads.
    void refuse_input(const std::filesystem::path& input) const;

    // Calls `write` on a stream opened for the output, then puts the bytes in
    // place. Throws HostError naming the target when anything fails; a file
    // target is then left as it was.
    void write(const std::function<void(std::FILE*)>& write) const;

private:
    std::string target_;
    std::filesystem::path path_;
};
