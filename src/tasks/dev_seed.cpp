/*
 * Sets up a development baseline in two separate places. `seed_dev_users` writes users, a
 * workspace and a channel in one transaction, each step using the ids that the earlier steps
 * returned. `seed_dev_rbac` goes to the proxy for a role, its claim and a group, and touches no
 * database. Both can be repeated at each start: the first does nothing once a user exists, and the
 * second carries on when an entry is there already.
 */
#include "tasks/dev_seed.hpp"

#include <algorithm>

#include "api/param_types.hpp"
#include "handlers/channel.hpp"
#include "handlers/proxy.hpp"
#include "handlers/user.hpp"
#include "handlers/workspace.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::dev_seed"};
constexpr const char* admin_role_name = "palisk-admin";

/// Saves the record that `reserve` returns, and gives its id.
template <class Reserve>
Id seed_record(Connection& db, Table table, const std::string& what, Reserve reserve) {
    // `reserve` runs first, inside the error context, and the save then gets the finished record.
    return save_new_record(db, table, with_context("seed: insert " + what, reserve));
}

// The order of the names decides the ids: in a fresh table Alice is inserted first and Dave last.
// The lowercased name at the test domain serves as both email and external id.
std::vector<Id> seed_users(Connection& db, const std::string& now) {
    std::vector<Id> ids;
    for (const std::string name : {"Alice", "Bob", "Carol", "Dave"}) {
        const auto email = to_ascii_lower(name) + "@example.test";
        ids.push_back(seed_record(db, Table::users, fmt::format("user '{}'", name), [&] {
            return reserve_user(
                db, {.name = name, .email = email, .alias = name, .external_id = email}, now);
        }));
    }
    return ids;
}

Id seed_workspace(Connection& db, const std::vector<Id>& users, const std::string& now) {
    const auto id = seed_record(db, Table::workspaces, "workspace", [&] {
        return reserve_workspace(
            db, {.name = "General", .description = "Default workspace (dev seed)"}, now);
    });
    // Everybody joins the workspace as a plain member, the later channel creator too.
    for (const auto user : users) {
        with_context(fmt::format("seed: workspace-add user {}", user), [&] {
            add_workspace_member(db, id, user, {{"role", "member"}, {"joined_at", now}});
        });
    }
    return id;
}

Id seed_channel(Connection& db, Id workspace_id, const std::vector<Id>& users,
                const std::string& now) {
    const ChannelCreate general{
        .workspace_id = workspace_id,
        .name = "general",
        .description = "General discussion (dev seed)",
    };
    // Needs at least one user. The first one, Alice, creates the channel and is its only "admin"
    // member; the others join as "member".
    const auto creator = users.front();
    const auto id = seed_record(db, Table::channels, "channel",
                                [&] { return reserve_channel(db, general, creator, now); });
    // Unlike the workspace's, a membership that is there already is a clash.
    for (const auto user : users) {
        with_context(fmt::format("seed: channel-add user {}", user), [&] {
            const auto membership =
                channel_member_record(id, user, user == creator ? "admin" : "member", now);
            db.execute(
                "INSERT INTO channel_members (channel_id, user_id, data) VALUES (?1, ?2, ?3)", id,
                user, membership);
        });
    }
    return id;
}

// Returns a copy, because the list it searches is gone once `ensure_admin_role` returns.
std::optional<sdk::Role> find_seed_admin_role(const std::vector<sdk::Role>& roles) {
    const auto found = std::ranges::find(roles, admin_role_name, &sdk::Role::name);
    if (found == roles.end()) return std::nullopt;
    return *found;
}

/// Adding fails when the role exists already.
std::optional<sdk::Role> ensure_admin_role() {
    // No result can mean other failures than a role that exists, so the list is then searched by
    // name. If that finds nothing either, the caller gets an empty optional.
    const auto added = run_proxy_blocking_optional(
        "roles.add(seed)", sdk::sdk_roles_add,
        {.name = admin_role_name, .description = "Baseline admin role for vesk_palisk"});
    if (added) return added->role;
    const auto listed = run_proxy_blocking_optional("roles.list(seed)", sdk::sdk_roles_list);
    return listed ? find_seed_admin_role(listed->roles) : std::nullopt;
}

}  // namespace

void seed_dev_users(AppState& state) {
    // Held until the function ends, so that no other user of the lock can add a user between the
    // count and the commit.
    const auto db = state.db.lock();
    const auto existing =
        with_context("seed: count users", [&] { return count_rows(*db, Table::users); });
    // One user of whatever origin is enough to skip the seed, so a partly filled database is not
    // topped up.
    if (existing > 0) {
        log.info("dev-seed: users table non-empty, skipping seed (this is normal on restart)",
                 {{"existing", existing}});
        return;
    }

    // Declared after the lock, and so destroyed before it: if a step throws, the rollback still
    // happens under the lock.
    auto tx = with_context("seed: begin tx", [&] { return Transaction{*db}; });
    const auto now = utc_now_text();
    const auto users = seed_users(*db, now);
    const auto workspace_id = seed_workspace(*db, users, now);
    const auto channel_id = seed_channel(*db, workspace_id, users, now);
    // The exception is caught as text and thrown again, so that the message says which step of the
    // seed failed.
    if (const auto committed = attempt([&] { tx.commit(); }); !committed) {
        throw DatabaseError("seed: commit tx: " + committed.error());
    }
    log.info(
        "dev-seed: inserted 4 users + 1 workspace + 1 channel. IDs are deterministic: Alice=1, "
        "Bob=2, "
        "Carol=3, Dave=4. This runs ONLY on empty DBs in dev mode; restart-safe.",
        {{"users", users.size()}, {"workspace_id", workspace_id}, {"channel_id", channel_id}});
}

void seed_dev_rbac() {
    log.info("seed-dev-rbac: ensuring baseline role + group in vesk_proxy");
    // The claim needs the role's id and is skipped without one, while the group below is requested
    // either way. A role that was found rather than added gets the claim again.
    if (const auto role = ensure_admin_role()) {
        run_proxy_blocking_optional("roles.add_claim(seed)", sdk::sdk_roles_add_claim,
                                    {.role_id = role->id, .claim = "admin"});
    }
    run_proxy_blocking_optional(
        "groups.add(seed)", sdk::sdk_groups_add,
        {.name = "palisk-admins",
         .description = "Members of this group are vesk_palisk system admins"});
}

}  // namespace vesk
