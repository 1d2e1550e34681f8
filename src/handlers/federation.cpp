/*
 * Lists local users together with the accounts that only vesk_proxy knows, and turns such an
 * account into a local user on request. Listing compares usernames with a set of local identifiers
 * and falls back to local users alone when the proxy does not answer. Claiming is stricter: it
 * needs the proxy to confirm the account, asks without holding the database lock, and looks for
 * the user again under the lock before inserting.
 */
#include "handlers/federation.hpp"

#include <unordered_set>

#include "handlers/auth.hpp"
#include "handlers/proxy.hpp"
#include "handlers/user.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::federation"};

using Column = std::optional<std::string>;

// An empty optional means that the proxy gave no answer, which is not the same as an answer with
// no users. Both callers depend on the difference. The call blocks, so it should not be made with
// the database lock held.
std::optional<sdk::UsersListOutput> fetch_federated_users() {
    return run_proxy_blocking_optional("users.list(federated)", sdk::sdk_users_list);
}

// Both members are filled in one pass over the users. The handler below unpacks them by position,
// so their order matters.
struct LocalUsers {
    Json entries = Json::array();
    /// Every e-mail address, alias and external id that is not empty.
    std::unordered_set<std::string> identifiers;
};

LocalUsers list_local_users(AppState& state) {
    // The read connection is a temporary that ends with this statement, so it is released before
    // the proxy is asked.
    const auto rows = state.db.read()->query<Id, Column, Column, Column, Column>(
        "SELECT id, email, alias, external_id, data FROM users");
    LocalUsers local;
    for (const auto& [id, email, alias, external_id, data] : rows) {
        auto entry = parse_record_or_empty(data.value_or(""));
        entry["id"] = id;
        entry["local"] = true;
        const auto add_identifier = [&](const char* name, const Column& column) {
            // Since emplace leaves an existing key alone, a value in the record wins over the
            // column, unlike id and local above. The set takes the column regardless: a record
            // with alias "red" and a column with "blue" shows "red" but matches on "blue".
            entry.emplace(name, column.value_or(""));
            // Empty values are kept out, or one user without an alias would match any account
            // whose username is empty.
            if (column && !column->empty()) local.identifiers.insert(*column);
        };
        add_identifier("email", email);
        add_identifier("alias", alias);
        add_identifier("external_id", external_id);
        local.entries.push_back(std::move(entry));
    }
    return local;
}

// The keys follow those of a local entry, and local tells the two apart. The id is the proxy's own
// and must not be used as a local user id.
Json federated_user_entry(const sdk::User& account) {
    return {
        {"id", account.id},          {"external_id", account.id}, {"name", account.display_name},
        {"email", account.username}, {"alias", account.username}, {"local", false},
    };
}

Json claim_result(const Json& id, bool already_existed) {
    return {{"id", id}, {"already_existed", already_existed}};
}

Result<sdk::User> verified_account(const std::string& username) {
    const auto accounts = fetch_federated_users();
    // Without an answer the account cannot be confirmed, so this fails instead of creating a user
    // on the strength of the name alone. A name the proxy does not know gives a different error,
    // NotFound.
    if (!accounts) {
        log.warn("claim_federated: vesk_proxy unreachable; refusing to materialise unverified user",
                 {{"username", username}});
        return RpcError::Internal(
            "vesk_proxy federation unavailable — cannot verify federated user");
    }
    if (auto account = find_proxy_user_by_username(accounts->users, username)) {
        return *std::move(account);
    }
    return RpcError::NotFound(fmt::format("federated user '{}' not found in vesk_proxy", username));
}

}  // namespace

RpcResult handle_palisk_users_available(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    auto [users, local_identifiers] = list_local_users(state);
    // Taken before federated entries are appended, so that their number is the difference: 5 local
    // users and 2 added accounts give 7 - 5 = 2.
    const auto local_count = users.size();

    const auto accounts = fetch_federated_users();
    if (accounts) {
        for (const auto& account : accounts->users) {
            // One match on e-mail, alias or external id is enough to leave the account out.
            // Claiming stores the username as e-mail and external id, so a claimed account is not
            // listed twice.
            if (!local_identifiers.contains(account.username)) {
                users.push_back(federated_user_entry(account));
            }
        }
    } else {
        log.warn(
            "vesk_proxy federation unavailable; falling back to local users only. This is expected "
            "in standalone deployments; verify vesk_proxy socket if you're in proxy mode.");
    }
    // The initializers are evaluated in order, so users.size() is read before users is moved away.
    // The users entry has to stay below federated_count.
    return Json{
        {"federated_available", accounts.has_value()},
        {"federated_count", users.size() - local_count},
        {"local_count", local_count},
        {"users", std::move(users)},
    };
}

RpcResult handle_palisk_users_claim_federated(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    return claim_federated_user(state, params.text("username").value_or(""));
}

RpcResult claim_federated_user(AppState& state, std::string_view username) {
    const std::string identifier(trim(username));
    if (identifier.empty()) return RpcError::Validation("username required");
    // The lock is a temporary that ends with this lookup, so it is free while the proxy is asked.
    // A user who is already known is returned without contacting the proxy.
    if (const auto id = find_user_by_identifier(*state.db.lock(), identifier)) {
        return claim_result(*id, true);
    }

    const auto account = TRY(verified_account(identifier));
    const auto name = account.display_name.empty() ? identifier : account.display_name;

    // The user may have appeared while the proxy was being asked.
    const auto db = state.db.lock();
    // The lookup and the insert share one lock. Of two claims for the same name at once, the first
    // inserts and the second returns here with already_existed true.
    if (const auto id = find_user_by_identifier(*db, identifier)) return claim_result(*id, true);
    Transaction tx{*db};
    const auto user = insert_user(
        *db, {.name = name, .email = identifier, .alias = name, .external_id = identifier});
    tx.commit();
    return claim_result(user["id"], false);
}

}  // namespace vesk
