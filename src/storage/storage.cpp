#include "storage/storage.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/src/environment.hpp"
#include "core/src/error.hpp"
#include "core/src/log.hpp"
#include "core/src/text.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr LogTarget log{"vesk_palisk_server::storage"};

/// Where `path` leads once its missing directories exist. It is followed step by step, because a
/// link can come after a missing directory, as in "missing/../link".
Path location_of(Path location, const Path& path) {
    for (const auto& step : path) {
        if (step.empty() || step == ".") continue;
        location = step == ".." ? location.parent_path() : location / step;
        if (std::error_code ignored; fs::is_symlink(location, ignored) && path_exists(location)) {
            location = fs::canonical(location);
        }
    }
    return location;
}

/// The result holds no link to follow, so what was checked is what gets opened.
Path resolve_storage_path(const Path& root, std::string_view relative) {
    const auto real_root = attempt([&] { return fs::canonical(root); }).value_or(root);
    auto location = location_of(real_root, relative);
    const bool is_inside = std::ranges::mismatch(real_root, location).in1 == real_root.end();
    if (!is_inside || relative.contains('\0')) {
        throw std::runtime_error(fmt::format("Path traversal detected: {} escapes {}",
                                             debug_quoted(relative),
                                             debug_quoted(real_root.native())));
    }
    return location;
}

void sync_directory(const Path& directory) {
    sync_file(open_file(directory, O_RDONLY | O_DIRECTORY).get());
}

void make_durable_directories(const Path& directory) {
    if (path_exists(directory) || !directory.has_parent_path()) return make_directories(directory);
    make_durable_directories(directory.parent_path());
    make_directories(directory);
    sync_directory(directory.parent_path());
}

/// Stored names never begin with a dot, so these cannot be taken for anything stored.
constexpr std::string_view staged_prefix = ".staged-";
constexpr std::size_t staged_digits = 8;

bool is_staged_name(std::string_view name) {
    return name.size() == staged_prefix.size() + staged_digits && name.starts_with(staged_prefix) &&
           std::ranges::all_of(name.substr(staged_prefix.size()), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

/// A file beside its target, which vanishes unless it replaces that target.
class StagedFile {
public:
    // The name owes nothing to the target's, which may be as long as a name can be.
    explicit StagedFile(const Path& directory)
        : path_(directory /
                fmt::format("{}{:0{}x}", staged_prefix, std::random_device{}(), staged_digits)),
          file_(open_file(path_, O_WRONLY | O_CREAT | O_EXCL)) {}
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    void replace(const Path& target, std::string_view bytes) {
        write_all(file_.get(), bytes);
        sync_file(file_.get());
        check_os(std::rename(path_.c_str(), target.c_str()));
        path_.clear();
    }

private:
    Path path_;
    FileDescriptor file_;
};

/// A stop while a file was being stored leaves its staged copy behind, named by nothing.
void remove_staged_leftovers(const Path& root) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (!is_staged_name(entry->path().filename().native()) ||
            !fs::is_regular_file(entry->symlink_status(ignored))) {
            continue;
        }
        if (::unlink(entry->path().c_str()) == 0) {
            ++removed;
        } else {
            log.warn("storage: a file left half-stored could not be removed",
                     {{"path", entry->path().native()}, {"error", OsError(errno).what()}});
        }
    }
    if (removed > 0) {
        log.info(
            fmt::format("storage: removed {} files left half-stored by an earlier stop", removed));
    }
}

}  // namespace

void LocalStorage::write(std::string_view path, std::string_view bytes) {
    const auto target = resolve_storage_path(root_, path);
    if (std::error_code ignored; fs::is_directory(target, ignored)) throw OsError(EISDIR);

    make_durable_directories(target.parent_path());
    // Opened first, so that running out of descriptors cannot fail a write that has taken effect.
    const auto directory = open_file(target.parent_path(), O_RDONLY | O_DIRECTORY);
    StagedFile(target.parent_path()).replace(target, bytes);
    sync_file(directory.get());
}

std::string LocalStorage::read(std::string_view path) {
    return read_file(resolve_storage_path(root_, path));
}

void LocalStorage::remove(std::string_view path) {
    const auto target = resolve_storage_path(root_, path);
    if (path_exists(target)) check_os(::unlink(target.c_str()));
}

bool LocalStorage::exists(std::string_view path) {
    return path_exists(resolve_storage_path(root_, path));
}

void LocalStorage::ensure_dir(std::string_view path) {
    make_durable_directories(resolve_storage_path(root_, path));
}

std::unique_ptr<StorageBackend> init_storage(const Path& home) {
    const auto root = home / "vesk/var/data/vesk_palisk/files";
    if (env_text("PALISK_DEBUG") == "1") {
        log.info(fmt::format("Storage: local filesystem at {}", root.native()));
    } else {
        log.warn(fmt::format("WebDAV not available, falling back to local storage at {}",
                             root.native()));
    }
    make_durable_directories(root);
    remove_staged_leftovers(root);
    return std::make_unique<LocalStorage>(root);
}

}  // namespace vesk
