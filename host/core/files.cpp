#include "core/files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "core/error.h"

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
    if (failed) return stream_error != 0 ? system_message(stream_error) : "write failed";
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
    // Through symbolic links: the file they lead to is the one replaced.
    path_ = fs::weakly_canonical(fs::absolute(target, error), error);
    if (error || path_.empty()) refuse(error ? error.message() : "not a file name");
    fs::file_status status = fs::status(path_, error);
    if (std::string kind = wrong_kind(status.type()); !kind.empty()) refuse(kind + ", not a file");
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
        refuse("is not a regular file");
    fs::file_status folder = fs::status(path_.parent_path(), error);
    if (folder.type() == fs::file_type::not_found) refuse(system_message(ENOENT));
    if (folder.type() != fs::file_type::directory) refuse(path_.parent_path().string() + " is not a folder");
#if !defined(_WIN32)
    if (access(path_.parent_path().c_str(), W_OK | X_OK) != 0)
        refuse("no permission to write in " + path_.parent_path().string());
    if (status.type() == fs::file_type::regular && access(path_.c_str(), W_OK) != 0)
        refuse("no permission to write it");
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
        std::string name = ".";
        name += path_.filename().string();
        name += '.';
        name += std::to_string((stamp + attempt) % 1000000007);
        name += ".tmp";
        temporary = path_.parent_path() / name;
#if defined(_WIN32)
        if (fs::exists(temporary)) continue;
        stream = std::fopen(temporary.string().c_str(), "wb");
        if (stream == nullptr) fail(system_message(errno));
#else
        int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            fail(system_message(errno));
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
    if (failure.empty() && fsync(fileno(stream)) != 0) failure = system_message(errno);
#endif
    if (std::fclose(stream) != 0 && failure.empty()) failure = system_message(errno);
    std::error_code error;
    if (failure.empty()) {
        fs::rename(temporary, path_, error);
        if (error) failure = error.message();
    }
    if (!failure.empty()) {
        fs::remove(temporary, error);
        fail(failure);
    }
}
