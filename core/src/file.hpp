#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// Everything here reports a failure of the system by throwing `OsError`.
namespace vesk {

using Path = std::filesystem::path;

/// Owns a file descriptor.
class FileDescriptor {
public:
    /// Takes what a system call returned, and throws if that call failed.
    explicit FileDescriptor(int result);
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor();

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

/// Throws if a system call returned its failure value.
void check_os(long result);

/// A file that this creates gets mode 0666, less the umask.
FileDescriptor open_file(const Path& path, int flags);

/// Writes all of `bytes`. After a failure, `bytes` holds what was not written.
void write_remaining(int fd, std::string_view& bytes);
void write_all(int fd, std::string_view bytes);

void sync_file(int fd);
std::string read_file(const Path& path);

/// Creates the directory with its missing ancestors.
void make_directories(const Path& path);

/// Whether the metadata of `path` can be read, following symbolic links.
bool path_exists(const Path& path);

}  // namespace vesk
