// A file's whole contents, for tests that compare or decode files. A file
// that cannot be opened throws, which fails the test that reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path.string() + ": cannot open");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::string text = file_text(path);
    return {text.begin(), text.end()};
}
