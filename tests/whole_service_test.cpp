#include <future>
#include <random>
#include <set>

#include <sys/resource.h>

#include "core/src/base64.hpp"
#include "core/src/error.hpp"
#include "core/src/text.hpp"
#include "server/routes.hpp"
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

/// A world with one of everything, all of it private to Alice and Bob and marked "classified".
class Furnished : public World {
protected:
    using World::World;

    void SetUp() override {
        World::SetUp();
        alice.ok(
            "channel.create",
            {{"workspace_id", 1}, {"name", "classified"}, {"kind", "dm"}, {"peer_ids", {bob_id}}});
        admin.ok("channel.update", {{"id", 1}, {"description", "classified"}});
        alice.ok("canvas.create", {{"workspace_id", 1}, {"title", "classified"}});
        alice.ok("canvas.save_state",
                 {{"canvas_id", 1}, {"state_b64", base64_encode("classified")}});
        alice.ok("canvas.share", {{"canvas_id", 1}, {"user_id", bob_id}});
        alice.ok("document.create",
                 {{"workspace_id", 1}, {"title", "classified"}, {"content", "classified"}});
        for (const Id channel : {1, 2}) {
            const auto file = upload(alice, "classified", {{"filename", "classified"}});
            send(alice, "classified @bob", {{"channel_id", channel}, {"attachment_ids", {file}}});
        }
        upload(alice, "classified", {{"filename", "classified"}, {"canvas_id", 1}});
        for (const Id channel : {1, 2}) {
            send(bob, "classified", {{"channel_id", channel}, {"thread_id", channel}});
            bob.ok("message.pin", {{"id", channel}});
            bob.ok("message.react", {{"message_id", channel}, {"emoji", "classified"}});
            alice.ok("huddle.start", {{"channel_id", channel}});
        }
        bob.ok("huddle.join", {{"room_id", 2}});
    }

    /// Parameters for a method of the API document that aim at the things with the id `target`.
    static Json aimed_at(Id target, const Json& method) {
        const Json special = {
            {"workspace_id", 1},
            {"user_id", bob_id},
            {"user_a", alice_id},
            {"user_b", bob_id},
            {"caller_id", alice_id},
            {"role", "viewer"},
            {"member_type", "user"},
            {"mime_type", "image/png"},
            {"data", "QQ=="},
            {"state_b64", "QQ=="},
            {"email", "x@example.test"},
            {"query", "classified"},
            {"emoji", "classified"},
            {"before", "9999"},
            {"since_id", 0},
            {"limit", -1},
            {"unread_only", false},
            {"kind", method["name"] == "typing.relay" ? "start" : "dm"},
            {"older_than_secs", 0},
        };
        const Json by_type = {{"integer", target},
                              {"string", "changed"},
                              {"boolean", true},
                              {"array", Json::array()}};
        auto params = Json::object();
        for (const auto& param : method["params"]) {
            const auto name = *text_at(param, "name");
            params[name] = member_or(special, name, by_type[*text_at(param["schema"], "type")]);
        }
        return params;
    }

    const Json methods = api_document()["methods"];
};

class WhoMayDoWhat : public Furnished {
protected:
    /// The same attack as an object that claims Alice's identity, as one that claims none, and as
    /// an array.
    static std::vector<Json> disguises(const Json& method, Json params) {
        auto array = Json::array();
        for (const auto& param : method["params"]) array.push_back(params[*text_at(param, "name")]);
        params["caller_id"] = alice_id;
        params["_vesk_user"] = "alice@example.test";
        auto as_self = params;
        if (method["name"] != "channel.member.add") as_self.erase("user_id");
        return {params, as_self, array};
    }

    /// Aims every method at everything, and returns the methods that succeeded.
    std::set<std::string> attack(const std::function<Client()>& connect) {
        std::set<std::string> successes;
        for (const auto& method : methods) {
            const auto name = method["name"].get<std::string>();
            auto attacker = connect();
            for (const Id target : {1, 2, 3}) {
                for (const auto& params : disguises(method, aimed_at(target, method))) {
                    const auto reply = attacker.call(name, params);
                    EXPECT_NE(member(member(reply, "error"), "code"), -32005);
                    EXPECT_THAT(json_text(reply),
                                Not(testing::AnyOf(HasSubstr("classified"),
                                                   HasSubstr(base64_encode("classified")))))
                        << name;
                    if (reply.contains("result")) successes.insert(name);
                }
                EXPECT_THAT(attacker.get(fmt::format("/api/attachment/{}", target)).status(),
                            testing::AnyOf(401, 403));
            }
        }
        return successes;
    }
};

TEST_F(WhoMayDoWhat, WithoutAnIdentityOnlyTheBuiltInsAndUserMeAnswer) {
    const auto before = snapshot();
    EXPECT_THAT(
        attack([&] { return Client(server); }),
        ElementsAre("rpc.discover", "rpc.health", "system.metrics", "system.ping", "user.me"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(proxy.take_requests(), IsEmpty());
}

TEST_F(WhoMayDoWhat, AStrangerReadsAndChangesNothingOfOthers) {
    listen();
    const auto before = snapshot();
    // A new stranger for each method, so that the rate limiter refuses nothing.
    int strangers = 0;
    const auto successes = attack([&] {
        Client stranger(server, fmt::format("stranger{}", ++strangers));
        stranger.ok("user.me");
        return stranger;
    });

    // What is left is the directory, lists that come back empty, and the stranger's own state.
    EXPECT_EQ(fmt::to_string(fmt::join(successes, " ")),
              "canvas.list channel.find_dm channel.list group.get group.list group.member.list "
              "group.members.resolve "
              "group.rights.get mention.list mention.mark_read message.search message.unreact "
              "palisk.users.available "
              "presence.list presence.mark_connection presence.set_status_text presence.update "
              "read.get read.mark "
              "read.unread_counts rpc.discover rpc.health system.metrics system.ping typing.relay "
              "user.get user.list "
              "user.me user.permissions workspace.get workspace.list");
    sql("DELETE FROM users WHERE id > 4; DELETE FROM read_cursors WHERE user_id > 4; UPDATE "
        "sqlite_sequence SET seq = 4 WHERE name = 'users'");
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(events(), testing::Each(HasSubstr("read.updated")));
}

class Faults : public Furnished {
protected:
    Faults() : Furnished(Mode::dev) {}

    void limit(__rlimit_resource resource, rlim_t value) {
        rlimit bounds{};
        ASSERT_EQ(::prlimit(server.process().pid(), resource, nullptr, &bounds), 0);
        bounds.rlim_cur = std::min(value, bounds.rlim_max);
        ASSERT_EQ(::prlimit(server.process().pid(), resource, &bounds, nullptr), 0);
    }

    /// A call of each method that writes more than one row, in an order in which all succeed.
    static std::vector<std::pair<std::string, Json>> compound_writes() {
        std::vector<std::pair<std::string, Json>> calls;
        for (const auto& call : R"([
            ["workspace.create", {"name": "w", "caller_id": 1}],
            ["workspace.update", {"id": 1, "name": "x"}],
            ["group.create", {"name": "g"}],
            ["group.update", {"id": 2, "name": "x"}],
            ["group.member.add", {"group_id": 2, "member_id": 3, "member_type": "user"}],
            ["group.rights.set", {"group_id": 1, "rights": []}],
            ["group.member.remove", {"group_id": 1, "member_id": 1}],
            ["channel.create", {"workspace_id": 1, "name": "c", "kind": "dm", "peer_ids": [3]}],
            ["channel.update", {"id": 1, "name": "x"}],
            ["channel.archive", {"id": 1}],
            ["channel.member.add", {"channel_id": 1, "user_id": 4}],
            ["channel.member.remove", {"channel_id": 1, "user_id": 3}],
            ["message.send", {"channel_id": 1, "user_id": 2, "content": "@bob"}],
            ["message.unpin", {"id": 1}],
            ["message.delete", {"id": 1}],
            ["document.create", {"workspace_id": 1, "title": "d"}],
            ["document.update", {"id": 1, "title": "x", "content": "x"}],
            ["document.share", {"document_id": 1, "user_id": 3}],
            ["document.delete", {"id": 1}],
            ["canvas.create", {"workspace_id": 1, "title": "c"}],
            ["canvas.update", {"id": 1, "title": "x"}],
            ["canvas.share", {"canvas_id": 1, "user_id": 4}],
            ["canvas.update_role", {"canvas_id": 1, "user_id": 3, "role": "viewer"}],
            ["canvas.unshare", {"canvas_id": 1, "user_id": 4}],
            ["canvas.delete", {"id": 1}],
            ["attachment.delete", {"id": 1}],
            ["room.create", {"workspace_id": 1, "name": "r"}],
            ["room.end", {"id": 2}],
            ["group.delete", {"id": 2}],
            ["channel.delete", {"id": 2}],
            ["workspace.delete", {"id": 1}]])"_json) {
            calls.emplace_back(call[0].get<std::string>(), call[1]);
        }
        return calls;
    }
};

TEST_F(Faults, AWriteThatSqliteRollsBackLeavesNothingAndTellsNobody) {
    listen();
    const auto before = snapshot();
    break_statements("INSERT ON activity_log", "ROLLBACK");
    for (const auto& [method, params] : compound_writes()) {
        EXPECT_EQ(nobody.outcome(method, params), "Internal") << method;
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(Faults, AFailedSecondStatementUndoesTheFirst) {
    const std::tuple<const char*, const char*, Json> cases[] = {
        {"UPDATE ON users", "user.create", {{"name", "x"}}},
        {"UPDATE ON messages", "message.send", {{"channel_id", 1}, {"content", "x"}}},
        {"UPDATE ON attachments", "attachment.upload", {{"filename", "f"}, {"data", "QQ=="}}},
        {"UPDATE ON rooms", "huddle.start", {{"channel_id", 3}}},
        {"UPDATE ON rooms", "huddle.join", {{"room_id", 1}}},
        {"UPDATE ON rooms", "huddle.leave", {{"room_id", 2}}},
        {"UPDATE ON rooms", "room.join", {{"room_id", 1}}},
        {"UPDATE ON rooms", "room.leave", {{"room_id", 2}}},
        {"UPDATE OF data ON mentions", "mention.mark_read", Json::object()},
    };
    bob.ok("channel.create", {{"workspace_id", 1}, {"name", "third"}});
    listen();
    const auto before = snapshot();
    for (const auto& [statements, method, params] : cases) {
        break_statements(statements);
        EXPECT_EQ(bob.outcome(method, params), "Internal") << method;
        EXPECT_EQ(snapshot(), before) << method;
    }
    mend_statements();
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(Faults, TheActivityLogTheIndexAndMentionsNeverFailARequest) {
    sql("DROP TABLE activity_log; DROP TABLE messages_fts; DROP TABLE mentions");
    for (const auto& [method, params] : compound_writes()) {
        EXPECT_EQ(nobody.outcome(method, params), "ok") << method;
    }
    EXPECT_EQ(occurrences(console(), "[WARN] activity_log insert failed"),
              compound_writes().size());
}

TEST_F(Faults, AFullDiskFailsWritesCleanlyUntilThereIsRoom) {
    listen();
    const auto before = snapshot();
    limit(RLIMIT_FSIZE, 100);
    for (const auto& [method, params] : compound_writes()) {
        EXPECT_EQ(nobody.outcome(method, params), "Internal") << method;
    }
    alice.expect({
        {"attachment.upload", {{"filename", "f"}, {"data", "QQ=="}}, "Internal"},
        {"document.update", {{"id", 1}, {"content", repeated("x", 1000)}}, "Internal"},
        {"message.list", {{"channel_id", 1}}, "ok"},
    });
    limit(RLIMIT_FSIZE, RLIM_INFINITY);
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(events(), IsEmpty());
    for (const auto& [method, params] : compound_writes()) {
        EXPECT_EQ(nobody.outcome(method, params), "ok") << method;
    }
}

TEST_F(Faults, RunningOutOfDescriptorsHarmsOnlyNewConnections) {
    // A sanitizer needs a descriptor of its own the first time it sees each type, so show it them
    // all.
    send(alice, "before");
    limit(RLIMIT_NOFILE, 40);
    std::vector<Stream> crowd;
    for (int i = 0; i < 60; ++i) crowd.emplace_back(server.rpc_socket());
    ASSERT_TRUE(eventually(
        [&] { return console().contains("[ERROR] Socket accept error: Too many open files"); }));
    send(alice, "meanwhile");
    crowd.clear();
    EXPECT_EQ(Client(server).outcome("system.ping"), "ok");
}

TEST_F(Faults, EveryMethodAnswersAnyValueOfAnyParameter) {
    auto values = R"([null, true, -1, 0, 0.5, 1e308, 9223372036854775807, 9223372036854775808,
        -9223372036854775808, 18446744073709551615, 18446744073709551616,
        "", " ", "\u0000", "'\"%_;--{}", "../..", "@\ud83d\ude00\u0301\u202e\uffff",
        [], [[]], [18446744073709551615],
        [{"right": "admin", "workspace_ids": [18446744073709551615]}], {}])"_json;
    values.push_back(repeated("é@", 30'000));

    const auto expect_answer = [&](std::string_view method, const Json& params) {
        const auto reply = nobody.call(method, params);
        EXPECT_NE(reply.contains("result"), reply.contains("error")) << method;
    };
    // Deletions go last, so that the other methods still find something to act on.
    auto ordered = methods.get<Json::array_t>();
    std::ranges::stable_partition(
        ordered, [](const Json& method) { return !text_at(method, "name")->ends_with("delete"); });
    for (const auto& method : ordered) {
        const auto name = *text_at(method, "name");
        if (name == "rpc.discover") continue;
        auto sound = aimed_at(1, method);
        sound.erase("caller_id");
        auto names = sound;
        names["caller_id"] = nullptr;
        for (const auto& value : values) {
            expect_answer(name, value);
            for (const auto& param : names.items()) {
                auto params = sound;
                params[param.key()] = value;
                expect_answer(name, params);
            }
        }
    }
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
}

/// Writes until the connection breaks, and returns each acknowledged content with its record.
std::vector<std::pair<std::string, Json>> write_until_killed(const Server& server,
                                                             const std::string& writer) {
    std::vector<std::pair<std::string, Json>> acknowledged;
    ignore_failure([&] {
        Client client(server);
        for (int i = 0;; ++i) {
            const auto content = repeated(fmt::format("{} {} ", writer, i), 300);
            auto file = client.ok("attachment.upload",
                                  {{"filename", "f"}, {"data", base64_encode(content)}});
            acknowledged.emplace_back(content, file);
            acknowledged.emplace_back(
                content, client.ok("message.send", {{"channel_id", 1},
                                                    {"user_id", 2},
                                                    {"content", content},
                                                    {"attachment_ids", {file["id"]}}}));
            acknowledged.emplace_back(
                content, client.ok("document.create",
                                   {{"workspace_id", 1}, {"title", "d"}, {"content", content}}));
        }
    });
    return acknowledged;
}

TEST_F(Faults, AKillAtAnyMomentLosesNothingAcknowledged) {
    std::mt19937 random(std::random_device{}());
    std::size_t checked = 0;
    for (int round = 0; round < 6 || checked < 50; ++round) {
        std::vector<std::future<std::vector<std::pair<std::string, Json>>>> writers(4);
        for (auto& writer : writers) {
            writer = std::async(std::launch::async, write_until_killed, std::cref(server),
                                std::to_string(random()));
        }
        std::this_thread::sleep_for(20ms + random() % 200'000 * 1us);
        server.process().kill();
        for (auto& writer : writers) writer.wait();
        start();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(server.files())) {
            EXPECT_FALSE(entry.path().filename().native().starts_with(".staged-")) << entry.path();
        }

        for (auto& writer : writers) {
            for (const auto& [content, record] : writer.get()) {
                ++checked;
                if (record.contains("filename")) {
                    EXPECT_TRUE(nobody.get("/api/attachment/" + json_text(record["id"])).body ==
                                content);
                } else if (record.contains("title")) {
                    EXPECT_TRUE(nobody.ok("document.get", {{"id", record["id"]},
                                                           {"include_content", true}})["content"] ==
                                content);
                } else {
                    EXPECT_TRUE(nobody.ok("message.get", {{"id", record["id"]}}) == record);
                }
            }
        }
    }

    EXPECT_EQ(sql("PRAGMA integrity_check; SELECT COUNT(*) FROM messages WHERE NOT "
                  "json_valid(data) OR id NOT IN (SELECT rowid FROM messages_fts)"),
              "ok\n0");
    const auto paths =
        sql("SELECT data ->> 'storage_path' FROM attachments UNION SELECT data ->> 'storage_path' "
            "FROM documents");
    for (const auto path : split(paths, '\n')) {
        EXPECT_TRUE(path_exists(server.files() / path)) << path;
    }
}

}  // namespace
}  // namespace vesk::test
