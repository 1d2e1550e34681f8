#include <future>
#include <latch>

#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Users);
using ProxyUsers = World;
using DevUsers = DevWorld;

class FirstSignIn : public ServerTest {
protected:
    void SetUp() override { server.start(); }
    Json sign_in(const std::string& identity) { return Client(server, identity).ok("user.me"); }
};

// An unusable proxy reply does not stop the sign-in; the rule for an empty database then decides.
// The alias is the part before the first "@", so "ann@b@c" gives "ann", while email and
// external_id keep the whole identity.
TEST_F(FirstSignIn, TheFirstUserAdministersWhenTheProxyHasNoSay) {
    proxy.answer_with("rubbish");
    EXPECT_EQ(
        timeless(sign_in("ann@b@c")),
        R"({"authenticated":true,"is_admin":true,"user":{"alias":"ann","avatar_url":"","color":"#3b82f6",)"
        R"("created_at":"<time>","email":"ann@b@c","external_id":"ann@b@c","id":1,"name":"ann","status":"offline","status_text":""}})");
    // By now ann has a row, so ben is no longer the first user and gets no grant.
    EXPECT_EQ(sign_in("ben")["is_admin"], false);
    EXPECT_EQ(sql("SELECT workspace_id, name, data FROM groups; SELECT * FROM group_members; "
                  "SELECT * FROM group_rights"),
              "NULL|admins|{}\n1|1|user|{}\n1|admin|[]|{}");
    EXPECT_THAT(console(),
                HasSubstr("Granting palisk admin to 'ann@b@c' (id=1): first user on empty DB"));
}

// Ann comes first here as well, but the proxy says she is no administrator, and that outranks the
// rule for the first user. Ben and cy are both granted the role, yet one group must serve them
// both, hence the count of 1.
TEST_F(FirstSignIn, OtherwiseTheProxyDecides) {
    for (const std::string name : {"ann", "ben", "cy"}) {
        proxy.call("users.add", {{"username", name}, {"is_admin", name != "ann"}});
        EXPECT_EQ(sign_in(name)["is_admin"], name != "ann") << name;
    }
    EXPECT_EQ(sql("SELECT COUNT(*) FROM groups"), "1");
}

TEST_F(FirstSignIn, SimultaneousCallsMakeOneUserEachAndOneAdministrator) {
    // All must be waiting for the proxy at once, which they could not be with the lock held.
    std::latch all_asking(12);
    proxy.intercept([&](const Json& /*request*/, Stream& /*stream*/) {
        // The latch opens at the twelfth arrival. Calls that queued behind one another would leave
        // it closed, and the proxy requests would wait in vain.
        all_asking.arrive_and_wait();
        return std::nullopt;
    });
    std::vector<std::future<Json>> calls(12);
    for (int i = 0; i < 12; ++i) {
        // The async policy matters: deferred calls would run one by one inside get() and never
        // fill the latch. The index is captured by value because the loop goes on changing it; i %
        // 4 gives four identities three calls each, for example 0, 4 and 8 for user0.
        calls[i] = std::async(std::launch::async,
                              [&, i] { return sign_in(fmt::format("user{}", i % 4)); });
    }
    for (auto& call : calls) call.get();
    // Twelve calls leave four users, so the repeated calls found the row of their identity instead
    // of adding another. The single membership shows that only one of them counted as first.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM users; SELECT COUNT(*) FROM group_members"), "4\n1");
    EXPECT_THAT(console(), Not(HasSubstr("timed out")));
}

// Creating the user and granting the role must succeed or fail together. If ann's row survived the
// failed grant, the database would not be empty at her second attempt and she would not become
// administrator.
TEST_F(FirstSignIn, AFailedGrantLeavesNoUser) {
    break_statements("INSERT ON group_rights");
    EXPECT_EQ(Client(server, "ann").outcome("user.me"), "Internal");
    mend_statements();
    EXPECT_EQ(sign_in("ann")["is_admin"], true);
}

TEST_P(Users, AreReadChangedAndDeleted) {
    auto updated = bob.ok(
        "user.update", {{"id", bob_id}, {"name", " Robert "}, {"alias", "rob"}, {"color", "red"}});
    EXPECT_EQ(updated["name"], "Robert");
    EXPECT_EQ(alice.ok("user.get", {{"id", bob_id}}), updated);
    // A new alias leaves the email and external_id untouched.
    EXPECT_EQ(sql("SELECT email, alias, external_id FROM users WHERE id = 3"),
              "bob@example.test|rob|bob@example.test");

    EXPECT_EQ(admin.text("user.delete", {{"id", bob_id}}), R"({"deleted":true})");
    // Deleting a missing user is not an error; only the flag in the reply tells the difference.
    EXPECT_EQ(admin.text("user.delete", {{"id", bob_id}}), R"({"deleted":false})");
    // Spoils the stored data of mallory, the user with id 4. The list must still include the row,
    // with a null name, whereas user.get on it ends in Internal.
    sql("UPDATE users SET data = '' WHERE id = 4");
    EXPECT_EQ(each(alice.ok("user.list"), "name"), R"(["admin","alice",null])");
    // An id sent as text counts as missing, even if it holds digits. UINT64_MAX exceeds SQLite's
    // signed 64-bit integers and gives Internal rather than NotFound.
    admin.expect({
        {"user.get", {{"id", bob_id}}, "NotFound: User 3 not found"},
        {"user.update", {{"id", bob_id}}, "NotFound: User 3 not found"},
        {"user.get", {{"id", "1"}}, missing("id")},
        {"user.get", {{"id", UINT64_MAX}}, "Internal"},
        {"user.get", {{"id", mallory_id}}, "Internal"},
    });
}

// In dev mode a caller without an identity may ask about a user but has to name one. With an
// identity, a numeric user_id must be the caller's own: bob is 3, so 1 is denied, while the text
// "1" is not compared and passes.
TEST_P(Users, LearnOnlyTheirOwnRights) {
    const bool dev = mode == Mode::dev;
    const std::tuple<Client*, Json, std::string> cases[] = {
        {&nobody, {{"user_id", bob_id}}, dev ? "ok" : "Unauthenticated"},
        {&nobody, Json::object(), dev ? missing("user_id") : "Unauthenticated"},
        {&bob, {{"user_id", "1"}}, "ok"},
        {&bob, {{"user_id", 1}}, "Denied: user_id (1) does not match authenticated identity (3)"},
    };
    for (const auto& [client, params, outcome] : cases) {
        EXPECT_EQ(client->outcome("user.permissions", params), outcome) << params;
    }
}

// In dev mode a name alone is enough and the reply is the whole user; in proxy mode an email or
// alias is required and the reply holds just the id and already_existed. The empty request list at
// the end proves that neither call reached the proxy.
TEST_F(DevUsers, AreCreatedLocally) {
    EXPECT_EQ(
        nobody.text("user.create", {{"name", "Eve"}}),
        R"({"alias":"","avatar_url":"","color":"#3b82f6","created_at":"<time>","email":"","id":5,"name":"Eve","status":"offline","status_text":""})");
    EXPECT_EQ(nobody.outcome("user.me", {{"caller_id", 0}}), "NotFound: User 0 not found");
    EXPECT_THAT(proxy.take_requests(), IsEmpty());
}

TEST_F(ProxyUsers, AreCreatedInTheProxyFirst) {
    EXPECT_EQ(
        admin.text("user.create", {{"name", "Eve"}, {"email", "eve@example.test"}, {"alias", "e"}}),
        R"({"already_existed":false,"id":5})");
    // With both an email and an alias given, the email becomes the proxy's username.
    EXPECT_THAT(
        proxy.take_requests().at(0).body,
        HasSubstr(R"({"username":"eve@example.test","display_name":"Eve","is_admin":false})"));
    admin.expect({
        {"user.create",
         {{"name", "x"}, {"alias", ""}},
         "Invalid: email or alias required for proxy-mode user.create (email|alias, missing)"},
        {"user.create", {{"name", "x"}, {"email", "eve@example.test"}}, "Internal"},
    });
}

// Deleting is refused even for the caller's own account. The check at the end shows that
// permission is settled before the proxy is asked, so a refused call cannot change anything there.
TEST_F(ProxyUsers, OnlyAnAdministratorChangesOthers) {
    for (const auto& [method, params] :
         {std::pair{"user.create", Json{{"name", "x"}, {"alias", "x"}}},
          {"user.update", Json{{"id", 1}}},
          {"user.delete", Json{{"id", 1}}}}) {
        EXPECT_EQ(nobody.outcome(method, params), "Unauthenticated");
        EXPECT_EQ(mallory.outcome(method, params), lacks(mallory_id, method));
    }
    EXPECT_EQ(mallory.outcome("user.delete", {{"id", mallory_id}}),
              lacks(mallory_id, "user.delete"));
    EXPECT_THAT(proxy.take_requests(), IsEmpty());
}

// The second update can reach account 103 only under its new username, so the rename must be known
// on both sides. That update carries no name, and the request must still send the old display name
// rather than blank it.
TEST_F(ProxyUsers, ARenamedAccountIsStillFoundAndKeepsItsDisplayName) {
    bob.ok("user.update", {{"id", bob_id}, {"email", "robert@example.test"}});
    bob.ok("user.update", {{"id", bob_id}, {"color", "red"}});
    EXPECT_THAT(
        proxy.take_requests().back().body,
        HasSubstr(R"({"id":103,"username":"robert@example.test","display_name":"The bob"})"));
    admin.ok("user.delete", {{"id", bob_id}});
    EXPECT_EQ(each(proxy.call("users.list")["users"], "id"), "[101,102,104]");
}

// An account already gone from the proxy blocks an update but not a deletion, since deleting has
// nothing left to remove there. Any other proxy failure blocks both.
TEST_F(ProxyUsers, NothingChangesLocallyUnlessTheProxyAgrees) {
    proxy.call("users.remove", {{"id", 104}});
    admin.expect({
        {"user.update",
         {{"id", mallory_id}},
         "NotFound: user 'mallory@example.test' not found in vesk_proxy"},
        {"user.delete", {{"id", mallory_id}}, "ok"},
    });
    // Taken after mallory's deletion, so the comparison covers just the two calls that meet the
    // 500 reply.
    const auto before = snapshot();
    proxy.answer_with(http_response(500, ""));
    admin.expect({{"user.update", {{"id", bob_id}, {"name", "x"}}, "Internal"},
                  {"user.delete", {{"id", bob_id}}, "Internal"}});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ProxyUsers, AFormerNameStopsWorkingEvenWhileItIsInUse) {
    for (int round = 0; round < 20; ++round) {
        const auto name = fmt::format("name{}", round);
        bob.ok("user.update", {{"id", bob_id}, {"alias", name}});
        Client former(server, name);
        // Keeps sending requests under the old name while it is being taken away, so that a
        // request in flight gets the chance to bring the name back. Twenty rounds give the race
        // more chances to show.
        std::jthread racer([&](const std::stop_token& stop) {
            while (!stop.stop_requested()) former.get("/api/attachment/1");
        });
        // Rounds 0 to 18 rename the user and round 19 deletes it, so both ways of losing a name
        // are raced.
        round < 19 ? bob.ok("user.update", {{"id", bob_id}, {"alias", "other"}})
                   : admin.ok("user.delete", {{"id", bob_id}});
        // Assigning an empty jthread requests a stop and joins the old thread. After that no
        // racing request is left, and the client is used by this thread alone.
        racer = {};
        EXPECT_THAT(former.outcome("user.list"), StartsWith("Denied: No vesk_palisk account"));
    }
    EXPECT_THAT(bob.outcome("user.list"), StartsWith("Denied: No vesk_palisk account"));
}

IN_BOTH_MODES(Federation);

// Before the claim, zoe is listed under her proxy id 105 with local false; the claim gives her the
// local id 5 and takes her off the federated count. The username is trimmed but matched with
// regard to case, so "Zoe" is not found.
TEST_P(Federation, ListsProxyUsersAfterLocalOnesAndAdoptsThem) {
    proxy.call("users.add", {{"username", "zoe"}});
    auto available = bob.ok("palisk.users.available");
    EXPECT_EQ(each(available["users"], "local"), "[true,true,true,true,false]");
    EXPECT_EQ(
        json_text(available["users"][4]),
        R"({"alias":"zoe","email":"zoe","external_id":105,"id":105,"local":false,"name":""})");
    EXPECT_EQ(available["federated_count"], 1);

    EXPECT_EQ(bob.text("palisk.users.claim_federated", {{"username", " zoe "}}),
              R"({"already_existed":false,"id":5})");
    EXPECT_EQ(bob.ok("user.get", {{"id", 5}})["name"], "zoe");
    EXPECT_EQ(bob.ok("palisk.users.available")["federated_count"], 0);
    bob.expect({
        {"palisk.users.claim_federated", {{"username", " "}}, "Invalid: username required"},
        {"palisk.users.claim_federated",
         {{"username", "Zoe"}},
         "NotFound: federated user 'Zoe' not found in vesk_proxy"},
    });
}

TEST_P(Federation, WithoutTheProxyOnlyLocalUsersCount) {
    proxy.answer_with("");
    // Valid JSON that is not an object: the listing leaves out the fields it would take from there
    // instead of failing as a whole.
    sql("UPDATE users SET data = '[1]' WHERE id = 1");
    auto available = bob.ok("palisk.users.available");
    EXPECT_EQ(available["federated_available"], false);
    EXPECT_EQ(
        json_text(available["users"][0]),
        R"({"alias":"admin","email":"admin@example.test","external_id":"admin@example.test","id":1,"local":true})");
    // A user who exists locally is found without the proxy's help; the claim of zoe below does
    // need it and fails.
    EXPECT_EQ(bob.text("palisk.users.claim_federated", {{"username", "alice"}}),
              R"({"already_existed":true,"id":2})");
    EXPECT_EQ(bob.outcome("palisk.users.claim_federated", {{"username", "zoe"}}), "Internal");
}

TEST_P(Federation, AClaimLeavesAUserWhoAppearedMeanwhileAlone) {
    proxy.call("users.add", {{"username", "zoe"}});
    // Adds the row while the claim is waiting for the proxy, after any earlier local look-up. The
    // claim must then report the existing id 5 and leave its data alone.
    proxy.intercept([&](const Json& /*request*/, Stream& /*stream*/) {
        sql("INSERT INTO users (external_id, data) VALUES ('zoe', '\"mine\"')");
        return std::nullopt;
    });
    EXPECT_EQ(bob.text("palisk.users.claim_federated", {{"username", "zoe"}}),
              R"({"already_existed":true,"id":5})");
    // The range from 5 up would also reveal a second row.
    EXPECT_EQ(sql("SELECT data FROM users WHERE id >= 5"), "\"mine\"");
}

}  // namespace
}  // namespace vesk::test
