/*
 * Replaces a stored file and commits the row that names it as one step, and reads that file's path
 * back out of a row's data.
 */
#include "handlers/stored_file.hpp"

namespace vesk {

void commit_with_file(Transaction& tx, StorageBackend& storage, std::string_view path,
                      std::string_view bytes) {
    const auto previous = attempt([&] { return storage.read(path); });
    storage.write(path, bytes);
    try {
        tx.commit();
    } catch (const DatabaseError&) {
        // With no earlier content to restore, the new file is removed. A failure here is swallowed
        // so that the caller gets the commit's error.
        ignore_failure([&] { previous ? storage.write(path, *previous) : storage.remove(path); });
        throw;
    }
}

std::optional<std::string> storage_path_in(std::string_view data) {
    return std::optional<std::string>(text_at(parse_record_or_empty(data), "storage_path"));
}

}  // namespace vesk
