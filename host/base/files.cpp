#include "base/files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/error.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// What a path that exists but is no regular file is, or empty.
std::string wrong_kind(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory: return "is a directory";
        case fs::file_type::fifo: return "is a FIFO";
        case fs::file_type::character:
        case fs::file_type::block: return "is a device";
        case fs::file_type::socket: return "is a socket";
        default: return "";
    }
}

std::string system_message(int error) { return std::generic_category().message(error); }

// Why a file cannot be written: a refusal of access as "no permission to
// write `what`" (`what` is "it" or "in FOLDER"), any other reason (a
// read-only file system, no space left) in the system's own words.
std::string cannot_write_because(int error, const std::string& what) {
    if (error == EACCES || error == EPERM) return "no permission to write " + what;
    return system_message(error);
}

// A temporary name beside `target` for attempt `serial`: ".NAME.SERIAL.tmp",
// with NAME cut short so that the whole stays within the longest name the
// folder's file system takes (a name that fits may still be too long with
// the additions).
std::string temporary_name(const fs::path& target, unsigned long long serial) {
    std::string tail = "." + std::to_string(serial) + ".tmp";
    std::size_t longest = 255;
#if !defined(_WIN32)
    if (long limit = pathconf(target.parent_path().c_str(), _PC_NAME_MAX); limit > 0)
        longest = static_cast<std::size_t>(limit);
#endif
    std::string name = target.filename().string();
    std::size_t room = longest > tail.size() + 1 ? longest - tail.size() - 1 : 0;
    if (name.size() > room) {
        name.resize(room);
        // Not in the middle of a UTF-8 letter.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
    }
    return "." + name + tail;
}

// Runs `write` on `stream` and flushes it: empty when every byte went out,
// else why not. A failed write of the stream itself (a full disk, a closed
// pipe) is told by the system's reason, which says more than the writer's.
std::string write_all(std::FILE* stream, const std::function<void(std::FILE*)>& write) {
    std::string writer_failure;
    errno = 0;
    try {
        write(stream);
    } catch (const HostError& error) {
        writer_failure = error.what();
    }
    int stream_error = errno;
    bool failed = std::ferror(stream) != 0;
    if (std::fflush(stream) != 0) {
        failed = true;
        stream_error = errno;
    }
    if (failed) return stream_error != 0 ? cannot_write_because(stream_error, "it") : "write failed";
    return writer_failure;
}

// Runs `write` on stdout, in binary mode; throws HostError when it fails.
void write_through_stdout(const std::function<void(std::FILE*)>& write) {
#if defined(_WIN32)
    // The same bytes as on Linux: no "\r\n" for "\n".
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (std::string failure = write_all(stdout, write); !failure.empty())
        throw HostError("cannot write to stdout: " + failure);
}

}  // namespace

std::string unreadable_file_problem(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return "no such file";
    if (error) return error == std::errc::permission_denied ? "no permission to read it" : error.message();
    if (std::string kind = wrong_kind(status.type()); !kind.empty()) return kind;
    if (status.type() != fs::file_type::regular) return "is not a regular file";
    // Only now is opening safe: a FIFO would block.
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) return errno == EACCES ? "no permission to read it" : system_message(errno);
    std::fclose(file);
    return "";
}

std::string read_file_head(const fs::path& path, std::size_t count) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return "";
    std::ifstream in(path, std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

void check_input_file(const fs::path& path, std::string_view noun) {
    std::string problem = unreadable_file_problem(path);
    if (problem.empty()) return;
    if (problem.starts_with("is a")) problem += ", not a " + std::string(noun);
    throw HostError(path.string() + ": " + problem);
}

void write_stdout(std::string_view bytes) {
    write_through_stdout([&](std::FILE* stream) { std::fwrite(bytes.data(), 1, bytes.size(), stream); });
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
    if (target == "-") return;
    auto refuse = [&](const std::string& why) { throw HostError("cannot write " + target + ": " + why); };
    std::error_code error;
    fs::path absolute = fs::absolute(target, error);
    if (error || !absolute.has_filename()) refuse(error ? error.message() : "not a file name");
    // The folder with its links resolved; the name itself is never followed:
    // a link planted where the output goes (in a shared /tmp, say) must not
    // make the run write the file it leads to.
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    if (error) refuse(error.message());
    path_ = folder / absolute.filename();
    fs::file_status status = fs::symlink_status(path_, error);
    if (status.type() == fs::file_type::symlink)
        refuse("is a symbolic link (outputs are never written through one; name the file it leads to)");
    if (std::string kind = wrong_kind(status.type()); !kind.empty()) refuse(kind + ", not a file");
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
        refuse("is not a regular file");
    fs::file_status folder_status = fs::status(folder, error);
    if (folder_status.type() == fs::file_type::not_found) refuse(system_message(ENOENT));
    if (folder_status.type() != fs::file_type::directory) refuse(folder.string() + " is not a folder");
#if !defined(_WIN32)
    if (access(folder.c_str(), W_OK | X_OK) != 0) refuse(cannot_write_because(errno, "in " + folder.string()));
    if (status.type() == fs::file_type::regular && access(path_.c_str(), W_OK) != 0)
        refuse(cannot_write_because(errno, "it"));
#endif
}

void OutputFile::refuse_input(const fs::path& input) const {
    if (is_stdout()) return;
    std::error_code error;
    if (fs::equivalent(path_, input, error))
        throw HostError("cannot write " + target_ + ": it is " + input.string() + ", which this run reads");
}

void OutputFile::write(const std::function<void(std::FILE*)>& write) const {
    if (is_stdout()) {
        write_through_stdout(write);
        return;
    }
    auto fail = [&](const std::string& why) { throw HostError("cannot write " + target_ + ": " + why); };

    // A name of our own beside the target, so that the rename stays within
    // one file system.
    fs::path temporary;
    std::FILE* stream = nullptr;
    auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && stream == nullptr; ++attempt) {
        temporary = path_.parent_path() / temporary_name(path_, (stamp + attempt) % 1000000007);
#if defined(_WIN32)
        if (fs::exists(temporary)) continue;
        stream = std::fopen(temporary.string().c_str(), "wb");
        if (stream == nullptr) fail(system_message(errno));
#else
        int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            fail(cannot_write_because(errno, "in " + path_.parent_path().string()));
        }
        // A file replaced keeps its permissions.
        struct stat old {};
        if (stat(path_.c_str(), &old) == 0) fchmod(descriptor, old.st_mode & 07777);
        stream = fdopen(descriptor, "wb");
        if (stream == nullptr) {
            close(descriptor);
            fail(system_message(errno));
        }
#endif
    }
    if (stream == nullptr) fail("no free temporary name beside it");

    std::string failure;
    try {
        failure = write_all(stream, write);
    } catch (...) {  // not a failure to write: out of memory, say
        std::fclose(stream);
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
#if !defined(_WIN32)
    if (failure.empty() && fsync(fileno(stream)) != 0) failure = cannot_write_because(errno, "it");
#endif
    if (std::fclose(stream) != 0 && failure.empty()) failure = cannot_write_because(errno, "it");
    std::error_code error;
    if (failure.empty()) {
        // rename() replaces the name itself: a link made there meanwhile is
        // replaced, never followed.
        fs::rename(temporary, path_, error);
        if (error) failure = cannot_write_because(error.value(), "it");
    }
    if (!failure.empty()) {
        fs::remove(temporary, error);
        fail(failure);
    }
}
