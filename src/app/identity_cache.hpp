#pragma once

#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "db/database.hpp"

namespace vesk {

/// Remembers which user each X-Vesk-User text resolved to. Thread-safe.
class IdentityCache {
public:
    /// The user with that `external_id`, or else that `email` or `alias`. A miss takes the database
    /// lock, which the caller must not hold.
    std::optional<Id> resolve(std::string_view identity, Database& database);

    /// Forgets every text that led to `user`. Call it after committing a change to that user.
    void evict(Id user);

private:
    std::shared_mutex mutex_;
    std::unordered_map<std::string, Id, TextHash, std::equal_to<>> users_;
    /// Counts evictions, so that a lookup which overlapped one does not put a stale answer back.
    std::uint64_t generation_ = 0;
};

}  // namespace vesk
