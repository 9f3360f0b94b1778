/*
 * Reads a whole regular file into a string through one descriptor: open, check kind and size with
 * fstat, then read. Checking the descriptor rather than the path means the file examined is the
 * file read, even if the path is replaced meanwhile.
 */
#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes, const std::string& what) {
    auto fail = [&](const std::string& reason) { return HostError(what + " " + path.string() + ": " + reason); };
    // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat can
    // turn it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw fail(errno == ENOENT ? "no such file" : std::strerror(errno));
    // Closes the descriptor on return and on every throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw fail("is a directory, not a file");
    if (!S_ISREG(info.st_mode)) throw fail("is not a regular file (a device, FIFO or socket is not read)");
    // Tested before the buffer is allocated; a file of exactly `max_bytes` is accepted.
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
        throw fail("is " + std::to_string(info.st_size) + " bytes, more than the " + std::to_string(max_bytes) +
                   " read");
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // One read may return less than asked, so reading goes on from `done`; bytes appended after
    // fstat are left out.
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail(std::strerror(errno));
        if (got == 0) break;  // shrank while read: take what is there
        done += static_cast<std::size_t>(got);
    }
    // Cuts off the zero filler left when the file ended early.
    bytes.resize(done);
    return bytes;
}
