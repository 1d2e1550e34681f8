/*
 * Checks the rules of RPC dispatch that do not belong to a single method: the shape of replies,
 * who the caller is, rate limits, what an internal error reveals, and whether the API document
 * agrees with the code. Tests that need a server run in one of two worlds, which differ in whom
 * they believe: one takes the caller from the request's header, the dev one from `caller_id` in
 * the parameters. Replies are then compared with the console, the database or the document.
 */
#include <set>
#include <thread>

#include "db/connection.hpp"
#include "server/methods.hpp"
#include "server/routes.hpp"
#include "tests/support/fixture.hpp"
#include "tests/support/schema.hpp"

namespace vesk::test {
namespace {

using Rpc = World;
using DevRpc = DevWorld;

TEST_F(Rpc, AnswersEveryJsonBodyOnce) {
    const std::string no_method = R"({"error":{"code":-32600,"message":"missing method"},"id":)";
    // An id may be an object and comes back with its keys sorted. An array is one request without
    // a method, not a batch; a method that is no string counts as missing; and a trailing blank is
    // not trimmed from the name.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"method":"system.ping","id":{"b":1,"a":[]},"params":"ignored"})",
         R"({"id":{"a":[],"b":1},"jsonrpc":"2.0","result":{"pong":true}})"},
        {R"([{"method":"system.ping","id":1}])", no_method + R"(null,"jsonrpc":"2.0"})"},
        {R"({"method":7,"id":"a"})", no_method + R"("a","jsonrpc":"2.0"})"},
        {R"({"method":"user.me "})",
         R"({"error":{"code":-32601,"message":"Method not found: user.me "},"id":null,"jsonrpc":"2.0"})"},
        {R"({"method":"user.list"})",
         R"({"error":{"code":-32001,"message":"Authentication required"},"id":null,"jsonrpc":"2.0"})"},
    };
    auto before = nobody.ok("system.metrics");
    for (const auto& [body, reply] : cases) EXPECT_EQ(nobody.http(http_post(body)).body, reply);

    auto after = nobody.ok("system.metrics");
    // Five cases and the first `system.metrics` make 6. A call is not yet in the figures it
    // returns, but its log line is already written, hence the + 1 below.
    EXPECT_EQ(after["rpc_calls_total"], before["rpc_calls_total"].get<int>() + 6);
    EXPECT_EQ(after["rpc_errors_total"], 4);
    EXPECT_EQ(after["users"], 4);
    EXPECT_EQ(occurrences(console(), "[INFO] rpc.dispatch\n"),
              after["rpc_calls_total"].get<int>() + 1);
    EXPECT_EQ(nobody.ok("rpc.health")["status"], "ok");
    EXPECT_EQ(
        json_text(admin.call("workspace.create")["error"]["data"]),
        R"({"reason":"deserialize_or_constraint_violation","serde_error":"missing field `name`"})");
}

TEST_F(Rpc, TheCallerComesFromTheHeaderAlone) {
    for (const auto& params :
         {Json{{"name", "x"}, {"caller_id", 1}, {"_vesk_user", "admin"}},
          Json{"x", nullptr, nullptr, 1}, Json{"x", nullptr, nullptr, Json::array({1})}}) {
        EXPECT_EQ(nobody.outcome("workspace.create", params), "Unauthenticated");
        EXPECT_EQ(mallory.outcome("workspace.create", params),
                  lacks(mallory_id, "workspace.create"));
    }
    // The id in fourth place, plain or in an array, does not make mallory the actor: the activity
    // stays with user 1.
    admin.ok("workspace.create", {"mine", nullptr, nullptr, mallory_id});
    EXPECT_EQ(last_activity(), R"(2|1|workspace.create|{"id":2,"name":"mine"})");
    admin.ok("workspace.create", {"w", nullptr, nullptr, Json::array({mallory_id})});
    EXPECT_EQ(last_activity(), R"(3|1|workspace.create|{"id":3,"name":"w"})");
    EXPECT_EQ(admin.outcome("workspace.create", nullptr), "Invalid: missing field `name`");
    EXPECT_EQ(bob.ok("user.me", Json::array())["user"]["id"], bob_id);
    EXPECT_EQ(nobody.ok("user.me", {{"_vesk_user", "admin"}})["authenticated"], false);
}

TEST_F(Rpc, ResolvesAnIdentityByExternalIdFirstAndNeverAnEmptyOne) {
    // User 1 now competes for bob's address through its alias, and its empty external id would
    // match an empty header if that were looked up.
    sql("UPDATE users SET alias = 'bob@example.test', external_id = '' WHERE id = 1");
    EXPECT_EQ(bob.ok("user.me")["user"]["id"], bob_id);
    EXPECT_EQ(Client(server, "alice").ok("user.me")["user"]["id"], alice_id);
    // An identity without an account is refused even `system.ping`, which a caller without a
    // header may use.
    EXPECT_EQ(Client(server, "eve").outcome("system.ping"),
              "Denied: No vesk_palisk account for 'eve' — call user.me first to create one");

    Client empty(server, "");
    EXPECT_EQ(empty.ok("user.me")["authenticated"], false);
    EXPECT_EQ(empty.get("/api/attachment/1").status(), 401);
}

// Reads have connections of their own: a write that waits for the file holds up neither them nor
// the lookup of a caller met for the first time.
TEST_F(Rpc, ReadsGoOnWhileAWriteWaitsForTheFile) {
    const auto id = send(alice, "before");
    // Written straight to the database, so that the server has not met dave and must look him up.
    sql("INSERT INTO users (email, data) VALUES ('dave@example.test', '{}')");
    std::string stalled_outcome;
    // Declared outside the block, so that the lock is released before the join; the other way
    // round, the join would wait for a write that waits for the lock. The outcome is set by this
    // thread and may be read only after the join.
    std::jthread stalled;
    {
        Connection other(server.database());
        const Transaction held{other, Transaction::Begin::immediate};
        stalled = std::jthread([&] {
            stalled_outcome = alice.outcome("message.send", {{"channel_id", 1}, {"content", "x"}});
        });
        std::this_thread::sleep_for(300ms);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bob.ok("message.get", {{"id", id}})["content"], "before");
        EXPECT_EQ(Client(server, "dave@example.test").outcome("system.ping"), "ok");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    stalled.join();
    EXPECT_EQ(stalled_outcome, "ok");
}

TEST_F(Rpc, AnInternalErrorLeadsToItsCauseInTheLogOnly) {
    sql("ALTER TABLE users RENAME TO gone");
    // A trace id is `e`, the low 16 bits of the process id in four hex digits, and a running
    // number: process 70000 (0x11170) gives e11700, then e11701.
    const auto prefix = fmt::format("e{:04x}", server.process().pid() & 0xFFFF);
    EXPECT_EQ(json_text(nobody.call("system.metrics")["error"]),
              R"({"code":-32603,"data":{"trace_id":")" + prefix +
                  R"(0"},"message":"Internal error — please retry or contact support"})");
    // Not met before, so the lookup of the identity needs the missing table.
    EXPECT_EQ(mallory.outcome("system.ping"), "Internal");
    EXPECT_EQ(admin.outcome("workspace.list"), "ok")
        << "the lock is free, and this identity is cached";
    EXPECT_THAT(
        console(),
        EndsWith(fmt::format("[WARN] Internal RPC error\n[WARN] trace {0}0: no such table: users\n"
                             "[ERROR] DB error resolving caller_id\n"
                             "[WARN] Internal RPC error\n[WARN] trace {0}1: identity resolution "
                             "failed: no such table: users\n",
                             prefix)));
}

/// The first reply that the rate limiter gives, or the last of 200.
Json call_until_limited(Client& client, const Json& params) {
    Json reply;
    // Even an unknown method is charged. A caller who is not limited runs through all 200 calls
    // and ends with the method's own error, -32601.
    for (int i = 0; i < 200 && reply["error"]["code"] != -32005; ++i) {
        reply = client.call("no.such", params);
    }
    return reply["error"];
}

TEST_F(Rpc, LimitsEachCallerWhateverTheFormOfTheParameters) {
    auto error = call_until_limited(mallory, Json::array({1}));
    EXPECT_EQ(error["message"], fmt::format("Rate limited — retry in {} ms",
                                            json_text(error["data"]["retry_after_ms"])));
    // Reads still pass when the writes are spent, and bob has a budget of his own.
    EXPECT_EQ(mallory.outcome("user.list"), "ok");
    EXPECT_EQ(bob.outcome("user.me"), "ok");
    // Without a header there is no caller to limit, and the `caller_id` is not believed.
    EXPECT_EQ(call_until_limited(nobody, {{"caller_id", bob_id}})["code"], -32601);
}

/// Leaves the caller no write for half a second at least.
void use_up_writes(Client& client) {
    // A short wait could end before the caller's next call. It is slept off and the writes are
    // used up again until the limiter names 500 ms or more: told 120, this sleeps 120 ms and
    // starts over.
    for (auto error = call_until_limited(client, {}); error["data"]["retry_after_ms"] < 500;
         error = call_until_limited(client, {})) {
        std::this_thread::sleep_for(error["data"]["retry_after_ms"].get<int>() * 1ms);
    }
}

TEST_F(Rpc, ChargesEveryMethodAsTheApiDocumentSays) {
    // "A method is a read when ... is one of `get`, `list`, ... and `available_users`."
    const auto document = nobody.ok("rpc.discover");
    const auto description = *text_at(document["info"], "description");
    const auto reads_start = description.find("is a read when");
    ASSERT_NE(reads_start, std::string_view::npos);
    const auto reads =
        description.substr(reads_start, description.find(". ", reads_start) - reads_start);
    // Split at the ticks, the pieces with odd numbers are the quoted words: a `b` c gives "a ",
    // "b" and " c".
    const auto pieces = split(reads, '`');
    std::set<std::string> read_verbs;
    for (std::size_t i = 1; i < pieces.size(); i += 2) read_verbs.emplace(pieces[i]);
    ASSERT_EQ(read_verbs.size(), 19) << reads;

    for (const auto& method : document["methods"]) {
        const std::string name(*text_at(method, "name"));
        // The verb follows the last dot, `list` in `user.list`. Without a dot, npos + 1 is 0 and
        // the whole name counts.
        const bool is_read = read_verbs.contains(name.substr(name.rfind('.') + 1));
        // Done afresh for each method, as the budget refills while the loop runs.
        use_up_writes(mallory);
        const bool refused = mallory.call(name)["error"]["code"] == -32005;
        EXPECT_EQ(refused, !is_read && name != "typing.relay") << name;
    }
    EXPECT_THAT(description, HasSubstr("`message.send` is a write that also counts against 60 "
                                       "messages a minute"));
}

TEST_F(DevRpc, TheCallerIsWhoeverTheRequestClaims) {
    Client eve(server, "eve");
    EXPECT_EQ(eve.ok("user.me")["authenticated"], false);
    EXPECT_EQ(eve.ok("user.me", {{"caller_id", bob_id}})["user"]["name"], "bob");
    // The number 77 is limited as a caller although nothing vouches for it; the string "77" is no
    // caller id, so the 200 calls end with -32601.
    EXPECT_EQ(call_until_limited(eve, {{"caller_id", 77}})["code"], -32005);
    EXPECT_EQ(call_until_limited(eve, {{"caller_id", "77"}})["code"], -32601);
}

TEST(ApiDocument, DescribesExactlyTheMethodsThatAreAnswered) {
    const auto document = api_document();
    EXPECT_EQ(document["openrpc"], "1.3.0");
    EXPECT_EQ(document["components"]["schemas"].size(), 12);
    EXPECT_EQ(document["methods"].size(), 110);

    std::set<std::string_view> undescribed;
    // Starts with the names that are answered and strikes off the documented ones. Erasing gives 0
    // for a name that is not answered or is described twice, and whatever is left at the end has
    // no description.
    for (const auto& entry : method_table()) undescribed.insert(entry.first);
    for (const auto& method : document["methods"]) {
        const auto name = *text_at(method, "name");
        EXPECT_EQ(undescribed.erase(name), 1) << name;
        EXPECT_NE(text_at(method, "description").value_or(""), "") << name;
        // A schema that let a bare 0.5 through as a result would check next to nothing.
        EXPECT_NE(result_schema_violation(name, 0.5), "") << name;
    }
    EXPECT_THAT(undescribed, IsEmpty());
    EXPECT_NE(result_schema_violation("system.ping", {{"pong", true}, {"undocumented", 1}}), "");
}

TEST_F(DevRpc, TheDocumentListsPositionalParametersInTheDecodersOrder) {
    const auto document = api_document();
    for (const auto& method : document["methods"]) {
        // Refusing the unknown member `?` makes the decoder list its fields in its own order,
        // which the document must match: parameters `a` and `b` need a refusal that ends with
        // expected one of `a`, `b`. Methods that take no positional form must not refuse in this
        // way.
        const auto refusal = nobody.outcome(*text_at(method, "name"), {{"?", 0}});
        ASSERT_EQ(refusal.contains("unknown field"), method["paramStructure"] == "either")
            << method["name"];
        if (method["paramStructure"] != "either") continue;
        std::vector<std::string_view> names;
        for (const auto& param : method["params"]) names.push_back(*text_at(param, "name"));
        EXPECT_THAT(refusal,
                    EndsWith(fmt::format("expected one of `{}`", fmt::join(names, "`, `"))));
    }
}

}  // namespace
}  // namespace vesk::test
