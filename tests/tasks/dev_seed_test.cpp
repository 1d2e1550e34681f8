#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

using Seed = ServerTest;
const Arguments seed_users{"--auth-mode=dev", "--seed-dev-users"};

TEST_F(Seed, FillsAnEmptyDatabaseOnce) {
    server.start(seed_users);
    Client client(server);
    EXPECT_EQ(
        each(client.ok("user.list"), "external_id"),
        R"(["alice@example.test","bob@example.test","carol@example.test","dave@example.test"])");
    EXPECT_EQ(each(client.ok("channel.member.list", {{"channel_id", 1}}), "role"),
              R"(["admin","member","member","member"])");
    // A single row from DISTINCT means that the memberships share the same data.
    EXPECT_EQ(sql("SELECT DISTINCT data FROM workspace_members"),
              R"({"joined_at":"<time>","role":"member"})");

    const auto before = snapshot();
    server.start(seed_users);
    EXPECT_THAT(console(), HasSubstr("[INFO] dev-seed: users table non-empty, skipping seed"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Seed, NamesTheIdsItsUsersReallyGot) {
    server.start(seed_users);
    // Emptying the table lets the seed run again, but the ids 1 to 4 are not given out anew. The
    // new users get 5 to 8, so memberships written with fixed ids would show up here.
    sql("DELETE FROM users");
    server.start(seed_users);
    EXPECT_EQ(sql("SELECT group_concat(user_id) FROM channel_members WHERE channel_id = 2;"
                  "SELECT group_concat(user_id) FROM workspace_members WHERE workspace_id = 2;"
                  "SELECT data ->> 'created_by' FROM channels WHERE id = 2"),
              "5,6,7,8\n5,6,7,8\n5");
}

TEST_F(Seed, AFailureEndsStartUpAndLeavesNothing) {
    const auto start_fails = [&](const std::string& chain) {
        // Launched without waiting for it to be ready, since this process is expected to exit by
        // itself.
        server.launch(seed_users);
        ASSERT_TRUE(eventually([&] { return !server.process().is_running(); })) << chain;
        EXPECT_EQ(server.process().wait(), 1);
        EXPECT_THAT(server.process().err(), EndsWith("Error: " + chain + '\n'));
    };
    // An ordinary start first creates the tables, so that there is a `channels` table whose
    // inserts can be broken.
    server.start();
    break_statements("INSERT ON channels");
    start_fails("seed: insert channel\n\nCaused by:\n    out of order");
    // No user may remain from the failed seed, or the next start would find the table filled and
    // skip seeding.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM users"), "0");

    // Unlike a workspace membership, a channel membership that is there already is a clash.
    mend_statements();
    // The first seeded user and channel both get id 1, so this leftover row collides with the
    // seed's own.
    sql("INSERT INTO channel_members VALUES (1, 1, 'stale')");
    const auto before = snapshot();
    start_fails(
        "seed: channel-add user 1\n\nCaused by:\n    UNIQUE constraint failed: "
        "channel_members.channel_id, channel_members.user_id");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Seed, GivesTheProxyItsRoleAndGroupOnEveryStart) {
    server.start({"--seed-dev-rbac"});
    EXPECT_EQ(each(proxy.call("groups.list")["groups"], "name"), R"(["palisk-admins"])");
    EXPECT_THAT(proxy.take_requests().at(1).body,
                HasSubstr(R"("params":{"role_id":101,"claim":"admin"})"));

    server.start({"--seed-dev-rbac"});
    EXPECT_THAT(
        console(),
        HasSubstr("[WARN] vesk_proxy roles.add(seed) failed: RPC error -32000: already exists"));
    // Taking the requests emptied the list, so the count begins again. With the role already
    // there, one more request precedes the claim, which must still name role 101.
    EXPECT_THAT(proxy.take_requests().at(2).body,
                HasSubstr(R"("params":{"role_id":101,"claim":"admin"})"));

    // With the socket's file gone the proxy can't be reached. The server must start nevertheless
    // and log three failed steps.
    std::filesystem::remove(server.socket_root() / "vesk_proxy/rpc.sock");
    server.start({"--seed-dev-rbac"});
    EXPECT_EQ(occurrences(console(), "(seed) failed: Connection error"), 3);
}

}  // namespace
}  // namespace vesk::test
