/*
 * Reads, lists, creates, updates and deletes users. In proxy mode the account in vesk_proxy is
 * changed first, and an error there ends the call before the local row is touched. The proxy
 * helpers take the database lock for single statements, so it is not held while the proxy is being
 * asked. Update and delete also evict the user from the identity cache, after the row has changed.
 */
#include "api/param_types.hpp"
#include "handlers/federation.hpp"
#include "handlers/permissions.hpp"
#include "handlers/proxy.hpp"
#include "handlers/user.hpp"

namespace vesk {
namespace {

/// The names under which vesk_proxy may know a local user.
struct AccountNames {
    // The first of external_id, email and alias that is not null. COALESCE does not pass over an
    // empty string, so a row whose external_id is '' gives an empty identifier here, whatever its
    // email is.
    std::optional<std::string> identifier;
    std::optional<std::string> email;
};

/// Absent when the row is missing or cannot be read.
std::optional<AccountNames> account_names_of(AppState& state, Id user_id) {
    // The query throws when it finds no row, and attempt turns that into an empty result like any
    // other failure.
    const auto row = attempt([&] {
        return state.db.lock()->query_one<std::optional<std::string>, std::optional<std::string>>(
            "SELECT COALESCE(external_id, email, alias), email FROM users WHERE id = ?1", user_id);
    });
    if (!row) return std::nullopt;
    return AccountNames{.identifier = std::get<0>(*row), .email = std::get<1>(*row)};
}

// names.identifier must hold a value, since it is read unchecked; both callers test it first. The
// result tells two cases apart: an error means that the proxy could not be asked, and an empty
// optional means that it has no such account.
Result<std::optional<sdk::User>> find_proxy_account(const AccountNames& names) {
    const auto accounts = TRY(run_proxy_blocking("users.list(lookup)", sdk::sdk_users_list));
    auto account = find_proxy_user_by_username(accounts.users, *names.identifier);
    // A new e-mail address renames the account, while the stored identifier stays.
    if (!account && !names.identifier->empty() && !names.email.value_or("").empty()) {
        account = find_proxy_user_by_username(accounts.users, *names.email);
    }
    return account;
}

// The account is made in the proxy first, without admin rights, and claim_federated_user then
// supplies the local user for the answer.
RpcResult create_through_proxy(AppState& state, const UserCreate& input) {
    TRY(require_permission(*state.db.lock(), input.caller_id, "user.create"));
    // The alias is used just when email is absent. An email that is present but empty still wins,
    // and leads to the error below.
    const auto username = input.email.value_or(input.alias.value_or(""));
    if (username.empty()) {
        return invalid_field("email|alias", "missing",
                             "email or alias required for proxy-mode user.create");
    }
    TRY(run_proxy_blocking("users.add", sdk::sdk_users_add,
                           {.username = username, .display_name = input.name, .is_admin = false}));
    return claim_federated_user(state, username);
}

Result<> update_proxy_account(AppState& state, const UserUpdate& input) {
    // Users may change their own account without the user.update permission.
    if (input.caller_id != input.id) {
        TRY(require_permission(*state.db.lock(), input.caller_id, "user.update"));
    }

    const auto names = account_names_of(state, input.id);
    if (!names) return RpcError::NotFound(fmt::format("User {} not found", input.id));
    if (!names->identifier) {
        return RpcError::Internal(fmt::format("User {} has no external identifier", input.id));
    }
    const auto account = TRY(find_proxy_account(*names));
    if (!account) {
        return RpcError::NotFound(
            fmt::format("user '{}' not found in vesk_proxy", *names->identifier));
    }
    // The account is addressed by its proxy id because the username itself may change: a new email
    // becomes the new username. The call sends both fields, so one that the caller left out is
    // filled with the account's present value. An update of the name alone thus keeps the
    // username.
    TRY(run_proxy_blocking("users.update", sdk::sdk_users_update,
                           {.id = account->id,
                            .username = input.email.value_or(account->username),
                            .display_name = input.name.value_or(account->display_name)}));
    return {};
}

// edit works on user itself, so the statement below and the answer both see the changed record.
RpcResult update_user_local(Connection& db, const UserUpdate& input) {
    auto user = TRY(load_user_record(db, input.id));
    RecordEdit edit(user);
    edit.set("name", input.name);
    edit.set("email", input.email);
    edit.set("alias", input.alias);
    edit.set("avatar_url", input.avatar_url);
    edit.set("color", input.color);
    // email and alias are stored in columns as well as in the record, and find_user_by_identifier
    // searches the columns, so both copies must change together. external_id is not touched, which
    // lets the user still be found by it after a change of email.
    db.execute("UPDATE users SET email = ?1, alias = ?2, data = ?3 WHERE id = ?4",
               text_at(user, "email").value_or(""), text_at(user, "alias").value_or(""), user,
               input.id);
    return user;
}

/// A user without an account needs nothing removed.
Result<> remove_proxy_account(AppState& state, Caller caller, Id user_id) {
    TRY(require_permission(*state.db.lock(), caller, "user.delete"));
    const auto names = account_names_of(state, user_id);
    // Success here lets handle_user_delete go on to the local row. A failed proxy lookup below is
    // an error instead, and keeps the local user.
    if (!names || !names->identifier) return {};
    const auto account = TRY(find_proxy_account(*names));
    if (account) {
        TRY(run_proxy_blocking("users.remove", sdk::sdk_users_remove, {.id = account->id}));
    }
    return {};
}

}  // namespace

RpcResult handle_user_get(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto id = TRY(params.required_id("id"));
    return load_user_record(*state.db.read(), id);
}

// The id breaks ties between users created at the same time, which keeps the order stable.
RpcResult handle_user_list(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto rows =
        state.db.read()->query<std::string>("SELECT data FROM users ORDER BY created_at, id");
    return parse_records(rows, Unreadable::as_null);
}

RpcResult handle_user_create(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<UserCreate>(params));
    if (state.auth_mode == AuthMode::proxy) return create_through_proxy(state, input);

    const NewUser details{
        .name = input.name,
        .email = input.email.value_or(""),
        .alias = input.alias.value_or(""),
        .avatar_url = input.avatar_url,
        .color = input.color,
    };
    // insert_user first writes a row with empty data and then saves the record. The transaction
    // keeps a failure between the two from leaving the empty row behind.
    const auto db = state.db.lock();
    Transaction tx{*db};
    auto user = insert_user(*db, details);
    tx.commit();
    return user;
}

RpcResult handle_user_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<UserUpdate>(params));
    if (state.auth_mode == AuthMode::proxy) TRY(update_proxy_account(state, input));

    auto user = TRY(update_user_local(*state.db.lock(), input));
    // Comes after the update: evicted earlier, the old identity could be cached again by another
    // call before the row changed.
    state.identity_cache.evict(input.id);
    return user;
}

// An id without a row is no error: the answer is then deleted: false, and the cache entry is
// evicted all the same.
RpcResult handle_user_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    if (state.auth_mode == AuthMode::proxy) TRY(remove_proxy_account(state, params.caller(), id));

    const bool deleted = delete_record(*state.db.lock(), Table::users, id);
    state.identity_cache.evict(id);
    return Json{{"deleted", deleted}};
}

}  // namespace vesk
