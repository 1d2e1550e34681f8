#include "core/src/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/src/error.hpp"

namespace vesk {

FileDescriptor::FileDescriptor(int result) : fd_(result) {
    check_os(result);
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void check_os(long result) {
    if (result < 0) throw OsError();
}

FileDescriptor open_file(const Path& path, int flags) {
    return FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, 0666));
}

void write_remaining(int fd, std::string_view& bytes) {
    while (!bytes.empty()) {
        const auto written = TEMP_FAILURE_RETRY(::write(fd, bytes.data(), bytes.size()));
        check_os(written);
        if (written == 0) throw OsError(EIO);
        bytes.remove_prefix(written);
    }
}

void write_all(int fd, std::string_view bytes) {
    write_remaining(fd, bytes);
}

void sync_file(int fd) {
    check_os(TEMP_FAILURE_RETRY(::fsync(fd)));
}

std::string read_file(const Path& path) {
    const auto file = open_file(path, O_RDONLY);
    struct stat status{};
    check_os(::fstat(file.get(), &status));

    // The size is only a hint: a pipe reports none. One spare byte finds the end without growing.
    std::string bytes(status.st_size + 1, '\0');
    for (std::size_t size = 0;;) {
        if (size == bytes.size()) bytes.resize(size * 2);
        const auto count =
            TEMP_FAILURE_RETRY(::read(file.get(), &bytes[size], bytes.size() - size));
        check_os(count);
        if (count == 0) {
            bytes.resize(size);
            return bytes;
        }
        size += count;
    }
}

void make_directories(const Path& path) {
    if (path.empty() || ::mkdir(path.c_str(), 0777) == 0) return;
    if (errno == ENOENT && path != path.parent_path()) {
        make_directories(path.parent_path());
        if (::mkdir(path.c_str(), 0777) == 0) return;
    }
    const int failure = errno;
    if (std::error_code ignored; !std::filesystem::is_directory(path, ignored)) {
        throw OsError(failure);
    }
}

bool path_exists(const Path& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace vesk
