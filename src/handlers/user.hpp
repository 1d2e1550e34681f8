#pragma once

#include "handlers/handler.hpp"

namespace vesk {

/// Provisions a local user for an identity that has none, and decides whether it administers.
RpcResult handle_user_me(AppState& state, const Params& params);
RpcResult handle_user_get(AppState& state, const Params& params);
RpcResult handle_user_list(AppState& state, const Params& params);

// In proxy mode these change the account in vesk_proxy first, and the local user only after that.
RpcResult handle_user_create(AppState& state, const Params& params);
RpcResult handle_user_update(AppState& state, const Params& params);
RpcResult handle_user_delete(AppState& state, const Params& params);

struct NewUser {
    std::string name;
    std::string email;
    std::string alias;
    /// The name by which vesk_proxy knows the user.
    std::optional<std::string> external_id;
    std::optional<std::string> avatar_url;
    std::optional<std::string> color;
};

/// Inserts the row and returns its record, which the same transaction must go on to save.
Json reserve_user(Connection& db, const NewUser& user, const std::string& now);

/// Reserves the row and saves the record. Needs a transaction.
Json insert_user(Connection& db, const NewUser& user);

/// The first user whose `external_id`, `email` or `alias` is `identifier`. A failed query finds
/// none.
std::optional<Id> find_user_by_identifier(Connection& db, std::string_view identifier);

/// The record, or `RpcError::NotFound`.
RpcResult load_user_record(Connection& db, Id id);

/// The name in the user's record, if the user and the name exist and can be read.
std::optional<std::string> peek_user_name(Connection& db, Id id);

}  // namespace vesk
