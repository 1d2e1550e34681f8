#pragma once

#include "handlers/handler.hpp"

// Keeps a file and the row that names it in step. The row never outlives its file.
namespace vesk {

/// Makes the file durable, then commits. If either fails, both stay as they were.
void commit_with_file(Transaction& tx, StorageBackend& storage, std::string_view path,
                      std::string_view bytes);

/// The `storage_path` in a row's data, if that can be read.
std::optional<std::string> storage_path_in(std::string_view data);

}  // namespace vesk
