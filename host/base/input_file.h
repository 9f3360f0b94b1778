// Reading a file named by the user or by a file the user gave: only a
// regular file is read (never a device, FIFO or directory, which could block
// or never end), and only up to a stated size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The whole file. Throws HostError "`what` PATH: reason" when it is missing,
// not a regular file, unreadable or larger than `max_bytes`.
std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes, const std::string& what);
