#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/src/file.hpp"

namespace vesk {

/// Keeps attachment files and document bodies. Paths are relative to the storage root, and one that
/// leads outside it is refused. Failures throw. Thread-safe.
class StorageBackend {
public:
    virtual ~StorageBackend() = default;

    /// Durable on return. A reader, or a crash, sees the whole old content or the whole new.
    virtual void write(std::string_view path, std::string_view bytes) = 0;
    /// A missing file throws `OsError` with ENOENT.
    virtual std::string read(std::string_view path) = 0;
    /// A missing file counts as removed.
    virtual void remove(std::string_view path) = 0;
    virtual bool exists(std::string_view path) = 0;
    virtual void ensure_dir(std::string_view path) = 0;
};

class LocalStorage final : public StorageBackend {
public:
    explicit LocalStorage(Path root) : root_(std::move(root)) {}

    void write(std::string_view path, std::string_view bytes) override;
    std::string read(std::string_view path) override;
    void remove(std::string_view path) override;
    bool exists(std::string_view path) override;
    void ensure_dir(std::string_view path) override;

private:
    Path root_;
};

/// Creates the storage root below `home` and returns the store over it.
std::unique_ptr<StorageBackend> init_storage(const Path& home);

}  // namespace vesk
