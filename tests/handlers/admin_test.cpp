/*
 * Exercises the admin methods, many of which the server answers by calling a proxy over a socket.
 * The fixture's `proxy` plays that peer: a test fills it with entries, gives it raw answers,
 * intercepts requests or keeps it silent. The test then compares what the client gets with what
 * the proxy received and the console logged.
 */
#include <future>
#include <latch>

#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Admin);
using ProxyBridge = World;

TEST_P(Admin, ForwardsToTheProxy) {
    const std::string role = R"({"created_at":"today","description":"","id":105,"name":"ops"})";
    const std::string group = R"({"created_at":"today","description":"","id":106,"name":"staff"})";
    // These direct calls are not among take_requests(), whose first entry is the forwarded
    // roles.list. Their order gives the ids 105 and 106 that the expected texts rely on.
    proxy.call("roles.add", {{"name", "ops"}});
    proxy.call("groups.add", {{"name", "staff"}});
    proxy.call("roles.add_claim", {{"role_id", 105}, {"claim", "deploy"}});

    // One set of parameters serves every case, so a method must ignore the keys it does not use.
    const Json params = {{"role_id", 105}, {"group_id", 106}, {"username", "u"}, {"claim", "c"}};
    const std::pair<const char*, std::string> cases[] = {
        {"role.list", "[" + role + "]"},
        {"role.list_claims", R"(["deploy"])"},
        {"claims.resolve", R"({"claims":["u"],"user":"u"})"},
        {"org_group.list", "[" + group + "]"},
        {"org_group.get", R"({"group":)" + group + "}"},
        {"org_group.members", R"([{"username":"zoe"},"any",7,null])"},
        {"org_group.assign_role", R"({"ok":true})"},
        {"org_group.list_roles", "[" + role + "]"},
        {"org_group.unassign_role", R"({"removed":true})"},
        {"claims.path", R"({"claim":"c","found":false,"path":[],"username":"u"})"},
        {"org_group.subgroups", R"({"subgroups":[]})"},
        {"log.list", R"({"logs":[]})"},
    };
    for (const auto& [method, result] : cases) EXPECT_EQ(admin.text(method, params), result);

    const auto first = proxy.take_requests().at(0);
    EXPECT_EQ(first.head + first.body,
              "POST /rpc HTTP/1.1\r\ncontent-type: application/json\r\nhost: "
              "localhost\r\ncontent-length: 58\r\n\r\n"
              R"({"jsonrpc":"2.0","method":"roles.list","params":{},"id":1})");
}

TEST_P(Admin, ChecksTheCallerBeforeTheParameters) {
    grant(bob_id, "admin");
    // The call also lacks role_id, so the denial shows that the caller is checked first.
    EXPECT_EQ(bob.outcome("role.list_claims"), "Denied: user 3 is not a system admin");
    EXPECT_EQ(nobody.outcome("log.list"),
              mode == Mode::dev ? "ok" : "Denied: admin endpoints require authentication");
    // 5.0 is not taken as an integer and counts as missing, while -3 and the empty user_a pass.
    admin.expect({
        {"role.list_claims", {{"role_id", 5.0}}, missing("role_id")},
        {"role.list_claims", {{"role_id", -3}}, "ok"},
        {"org_group.assign_role", {}, missing("group_id")},
        {"claims.compare", {{"user_a", ""}}, missing("user_b")},
        {"system.shutdown", {}, "Unknown: Method not found: system.shutdown"},
    });
    EXPECT_EQ(occurrences(console(), "[WARN] admin requested shutdown (not yet wired)"), 1);
}

TEST_P(Admin, MergesTheImpersonationAuditNewestFirst) {
    // Ids follow insertion: 1 is the stop at time 2, then 2, 3 and 4 are the starts at times 1, 2
    // and 3. Id 5, the login, must not be listed.
    proxy.add_audit_entry("auth.stop_impersonating", "2");
    for (const auto* time : {"1", "2", "3"}) proxy.add_audit_entry("auth.impersonate", time);
    proxy.add_audit_entry("auth.login", "9");
    const auto ids = [&](const Json& limit) {
        return each(admin.ok("impersonate.audit.list", {{"limit", limit}})["events"], "id");
    };
    // By time 4 leads, 3 and 1 share time 2, and the limit cuts off 2. A negative limit or one of
    // the wrong type cuts nothing.
    EXPECT_EQ(ids(3), "[4,3,1]");
    EXPECT_THAT(proxy.take_requests().at(0).body,
                HasSubstr(R"("params":{"limit":3,"action":"auth.)"));
    EXPECT_EQ(ids(0), "[]");
    EXPECT_EQ(ids(-1), "[4,3,1,2]");
    EXPECT_EQ(ids("2"), "[4,3,1,2]");
}

TEST_P(Admin, MarksLongUnseenUsersOffline) {
    for (auto* user : {&alice, &bob}) user->ok("presence.mark_connection", {{"online", true}});
    // User 1 is unseen for as long as alice but was not marked online here, so only alice is
    // counted. The empty data of user 4 is not valid JSON and must not make the cleanup fail.
    sql("UPDATE users SET data = json_set(data, '$.last_seen', datetime('now', '-25 hours')) WHERE "
        "id IN (1, 2);"
        "UPDATE users SET data = '' WHERE id = 4");
    EXPECT_EQ(admin.text("presence.cleanup"), R"({"cleaned":1})");
    EXPECT_EQ(sql("SELECT data ->> 'status' FROM users WHERE id IN (2, 3)"), "offline\nonline");
    admin.expect({
        {"presence.cleanup",
         {{"older_than_secs", -1}},
         "Invalid: older_than_secs must be >= 0 (older_than_secs, negative)"},
        {"presence.cleanup",
         {{"older_than_secs", INT64_MAX}},
         "Invalid: older_than_secs is too large (older_than_secs, too_large)"},
    });
}

TEST_F(ProxyBridge, AFailureIsLoggedAndHiddenFromTheClient) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Transport error: Request failed: connection closed before message completed"},
        {http_response(500, "oh\xFF"),
         "Transport error: HTTP 500 Internal Server Error from /rpc: oh\uFFFD"},
        {http_response(599, ""), "Transport error: HTTP 599 <unknown status code> from /rpc: "},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{",
         "Transport error: Failed to read response body: "},
        {http_response(299, ""), "Deserialization error: Failed to parse response: "},
        {http_response(200, "{\n  \"jsonrpc\": \"2.0\",\n  \"id\": \"x\",\n  \"result\": {}\n}\n"),
         "Deserialization error: Failed to parse response: invalid type: string \"x\", expected "
         "u64 at line 3 column 11"},
        {http_response(200, R"(["2.0",null,{"code":1,"code":2,"message":"m"},1])"),
         "Deserialization error: Failed to parse response: duplicate field `code` at line 1 "
         "column 28"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n[\"2.0\",null,[7,\"no\",null],1]",
         "RPC error 7: no"},
    };
    const auto expect_failure = [&](const std::string& text) {
        EXPECT_EQ(admin.outcome("role.list"), "Internal");
        EXPECT_THAT(console(), HasSubstr("[WARN] vesk_proxy roles.list failed: " + text));
    };
    for (const auto& [response, text] : cases) {
        proxy.answer_with(response);
        expect_failure(text);
    }
    // This has to come after the loop, whose cases still need to connect through the socket file.
    const auto socket = server.socket_root() / "vesk_proxy/rpc.sock";
    std::filesystem::remove(socket);
    expect_failure("Connection error: Failed to connect to " + socket.native() +
                   ": No such file or directory (os error 2)");
}

TEST_F(ProxyBridge, JoinedOperationsAreInFlightTogether) {
    // Each request waits until the other has arrived, so asking for one user after the other would
    // never get past the first.
    std::latch both_arrived(2);
    proxy.intercept([&](const Json& /*request*/, Stream& /*stream*/) {
        both_arrived.arrive_and_wait();
        return std::nullopt;
    });
    EXPECT_EQ(
        admin.text("claims.compare", {{"user_a", "a"}, {"user_b", "b"}}),
        R"({"claims_a":{"claims":["a"],"user":"a"},"claims_b":{"claims":["b"],"user":"b"},"user_a":"a","user_b":"b"})");

    // The request with id 1 is held until its connection yields a byte or closes, while any other
    // gets an answer that cannot be parsed. That failure must end the whole call at once.
    proxy.intercept([](const Json& request, Stream& stream) {
        return request["id"] == 1 ? stream.read(1).value_or("") : http_response(200, "{}");
    });
    EXPECT_EQ(admin.outcome("claims.compare", {{"user_a", "a"}, {"user_b", "b"}}), "Internal");
    EXPECT_THAT(console(), HasSubstr("auth.resolve_user(compare) failed: Deserialization"))
        << "without waiting for the other";
}

TEST_F(ProxyBridge, ASilentProxyHoldsUpOnlyThoseWhoAskIt) {
    using Clock = std::chrono::steady_clock;
    proxy.stay_silent();
    std::vector<std::future<Clock::duration>> waits(64);
    for (auto& wait : waits) {
        wait = std::async(std::launch::async, [&] {
            const auto start = Clock::now();
            EXPECT_EQ(Client(server, "admin").outcome("role.list"), "Internal");
            return Clock::now() - start;
        });
    }
    // Only when all 64 requests are pending does alice send, and no timeout may have been logged
    // by then. This shows that her message did not have to wait for a proxy call to end.
    ASSERT_TRUE(eventually([&] { return proxy.request_count() == 64; }));
    send(alice, "served meanwhile");
    EXPECT_THAT(console(), Not(HasSubstr("timed out")));

    for (auto& wait : waits) {
        // The upper bound rules out waiting in turns, since a second round would end after about
        // 10s.
        EXPECT_THAT(wait.get(), testing::AllOf(testing::Ge(5s), testing::Lt(9s)));
    }
    EXPECT_EQ(occurrences(console(), "[WARN] vesk_proxy roles.list timed out after 5s"), 64);
    // Linux lists one entry per thread in this directory.
    const auto threads = [&] {
        return std::distance(std::filesystem::directory_iterator(
                                 fmt::format("/proc/{}/task", server.process().pid())),
                             {});
    };
    EXPECT_TRUE(eventually([&] { return threads() < std::thread::hardware_concurrency() + 10; }))
        << "the lent threads are gone";
}

}  // namespace
}  // namespace vesk::test
