// The hand-off of a shipped .gau (PE32) from the 64-bit Linux host to the
// 32-bit host, gaugehost-i386 beside it, run under qemu-i386.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Runs `gaugehost-i386 COMMAND ARGUMENTS...` under qemu-i386, contained
// (runner_process.h, `module` the one file it may read beyond its own), with
// this process's stdin, stdout and stderr, and returns its exit status, so that
// its output, errors and status pass through unchanged. Throws HostError when
// qemu-i386 or the 32-bit host is missing, or when the 32-bit host dies of a
// signal.
int run_in_i386_host(const std::string& command, const std::vector<std::string>& arguments,
                     const std::filesystem::path& module);
