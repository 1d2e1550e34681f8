/*
 * Tells callers who they are, and creates a local user for an identity seen for the first time. A
 * call with a user id is answered from that user's record. Otherwise the identity is looked up,
 * and if it is unknown, provision asks the proxy about it, inserts the user and may make it a
 * system admin. The user and the admin grant share one transaction.
 */
#include "handlers/auth.hpp"
#include "handlers/proxy.hpp"
#include "handlers/user.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::user"};

// Without an id the admin test is skipped and is_admin is false.
Json signed_in(Connection& db, Json user, std::optional<Id> id) {
    return {{"authenticated", true},
            {"is_admin", id && is_system_admin(db, *id)},
            {"user", std::move(user)}};
}

// Empty means that no row matches, which sends handle_user_me on to provision. A row whose record
// lacks a usable id still counts as known: it is answered with a warning in the log and is_admin
// false.
std::optional<Json> answer_if_known(Connection& db, const std::string& identity) {
    const auto row = find_user_by_identifier(db, identity);
    if (!row) return std::nullopt;
    auto user = load_record(db, Table::users, *row);
    const auto id = id_at(user, "id");
    if (!id) {
        log.warn(fmt::format("user.me: existing row for '{}' has no numeric id field", identity));
    }
    return std::make_optional(signed_in(db, std::move(user), id));
}

/// The proxy's word decides. Where it has none, the first user of an empty database is chosen.
std::optional<std::string_view> reason_to_grant_admin(Connection& db, Id user_id,
                                                      const std::optional<sdk::User>& account) {
    // An account without the admin flag settles the matter, even for the first user of an empty
    // database.
    if (account) {
        if (account->is_admin) return "proxy.is_admin=1";
        return std::nullopt;
    }
    // The new user is already inserted, so the query must leave it out. A failed query counts as
    // "there are others", so that an error never grants admin rights.
    const auto has_others =
        attempt([&] { return db.exists("SELECT 1 FROM users WHERE id != ?1", user_id); });
    if (has_others.value_or(true)) return std::nullopt;
    return "first user on empty DB";
}

// Needs the caller's transaction, as it may write a group, a membership and a right that belong
// together.
void bootstrap_system_admin(Connection& db, Id user_id, std::string_view identity,
                            const std::optional<sdk::User>& account) {
    const auto reason = reason_to_grant_admin(db, user_id, account);
    if (!reason) return;
    log.info(fmt::format("Granting palisk admin to '{}' (id={}): {}", identity, user_id, *reason));

    auto group =
        db.query_first<Id>("SELECT id FROM groups WHERE name = 'admins' AND workspace_id IS NULL");
    if (!group) {
        group = db.insert(
            "INSERT INTO groups (workspace_id, name, data) VALUES (NULL, 'admins', '{}')");
    }
    // The membership and the right are added even when the group already existed, so an admins
    // group without the right gets it here. OR IGNORE lets rows that are already there stand.
    constexpr std::string_view add_member = R"(
        INSERT OR IGNORE INTO group_members (group_id, member_id, member_type, data)
        VALUES (?1, ?2, 'user', '{}'))";
    db.execute(add_member, group, user_id);
    constexpr std::string_view add_right = R"(
        INSERT OR IGNORE INTO group_rights (group_id, right, workspace_ids, data)
        VALUES (?1, 'admin', '[]', '{}'))";
    db.execute(add_right, group);
}

Json provision(AppState& state, const std::string& identity) {
    const auto accounts =
        run_proxy_blocking_optional("users.list(is_admin lookup)", sdk::sdk_users_list);
    // When the proxy gives no list, account stays empty and the first-user rule decides about
    // admin rights.
    const auto account =
        accounts ? find_proxy_user_by_username(accounts->users, identity) : std::nullopt;

    // Another call may have provisioned this identity while the proxy was being asked.
    const auto db = state.db.lock();
    if (auto answer = answer_if_known(*db, identity)) return *std::move(answer);

    // The part before the first '@' becomes the name and the alias: "a@b" gives "a". Without an
    // '@' the whole identity is used.
    const auto name = identity.substr(0, identity.find('@'));
    Transaction tx{*db};
    auto user =
        insert_user(*db, {.name = name, .email = identity, .alias = name, .external_id = identity});
    // Can be read unchecked, since reserve_user puts the id of the new row into the record.
    const auto id = *id_at(user, "id");
    bootstrap_system_admin(*db, id, identity, account);
    tx.commit();
    return signed_in(*db, std::move(user), id);
}

}  // namespace

RpcResult handle_user_me(AppState& state, const Params& params) {
    if (const auto caller = params.caller()) {
        const auto db = state.db.lock();
        // A caller whose user no longer exists gets NotFound; nothing is provisioned for it.
        auto user = TRY(load_user_record(*db, *caller));
        return signed_in(*db, std::move(user), caller);
    }

    const auto& identity = params.identity();
    if (!identity) return Json{{"authenticated", false}, {"is_admin", false}, {"user", nullptr}};
    // The lock is held for this lookup alone and is free again before provision, which takes it
    // itself.
    if (auto answer = answer_if_known(*state.db.lock(), *identity)) return *std::move(answer);
    return provision(state, *identity);
}

}  // namespace vesk
