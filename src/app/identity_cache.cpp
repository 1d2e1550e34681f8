/*
 * Resolves an identity text to a user id, from memory if it can and from the database otherwise.
 * Hits share a lock, which is released during the database lookup.
 */
#include "app/identity_cache.hpp"

namespace vesk {
namespace {

std::optional<Id> look_up(Connection& db, std::string_view identity) {
    // The second condition is what lets SQLite use the partial index.
    const auto by_external_id = db.query_first<Id>(
        "SELECT id FROM users WHERE external_id = ?1 AND external_id != ''", identity);
    if (by_external_id) return by_external_id;
    // Reached only when no `external_id` matches, so that column takes precedence.
    return db.query_first<Id>("SELECT id FROM users WHERE email = ?1 OR alias = ?1", identity);
}

}  // namespace

std::optional<Id> IdentityCache::resolve(std::string_view identity, Database& database) {
    std::shared_lock reading(mutex_);
    if (const auto found = users_.find(identity); found != users_.end()) return found->second;
    const auto generation = generation_;
    reading.unlock();

    const auto user = look_up(*database.read(), identity);

    const std::scoped_lock writing(mutex_);
    // An unknown identity is not stored, so a user created later is found on the next try.
    if (user && generation == generation_) users_.emplace(identity, *user);
    return user;
}

void IdentityCache::evict(Id user) {
    const std::scoped_lock writing(mutex_);
    std::erase_if(users_, [&](const auto& entry) { return entry.second == user; });
    // Counts even when nothing was erased, since a lookup still under way may hold this user.
    ++generation_;
}

}  // namespace vesk
