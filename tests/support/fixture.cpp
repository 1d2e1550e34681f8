/*
 * Prepares servers for tests and gives them ways to look at and disturb their state. ServerTest
 * works on the output, database and files of a server process; World adds four signed-in users, a
 * workspace and a private channel, built through the API except for the workspace memberships.
 * Tests of events call listen first, then events after the actions to be checked.
 */
#include "tests/support/fixture.hpp"

#include <set>

#include "core/src/base64.hpp"
#include "core/src/text.hpp"
#include "tests/support/livekit_stand_in.hpp"

namespace vesk::test {

void ServerTest::TearDown() {
    // Without a stderr file no server was launched, so there is no output to search.
    if (!path_exists(server.home() / "stderr")) return;
    EXPECT_THAT(server.process().err(), Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(server.process().err(), Not(HasSubstr("runtime error")));
}

std::string ServerTest::console() {
    return server.process().out() + server.process().err();
}

void ServerTest::break_statements(std::string_view event, std::string_view how) {
    // The trigger has a fixed name, so an earlier one has to go first.
    mend_statements();
    sql(fmt::format("CREATE TRIGGER broken BEFORE {} BEGIN SELECT RAISE({}, 'out of order'); END",
                    event, how));
}

void ServerTest::mend_statements() {
    sql("DROP TRIGGER IF EXISTS broken");
}

std::string ServerTest::snapshot() {
    // The escaped underscore skips names such as messages_fts_data, the internal tables of the
    // full-text index, but keeps messages_fts itself.
    const auto tables = server.sql(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '%fts\\_%' ESCAPE "
        "'\\'");
    std::string statements;
    for (const auto table : split(tables, '\n')) {
        statements += fmt::format("SELECT '{0}', * FROM {0};", table);
    }

    // A set, because directories are listed in no fixed order.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.files())) {
        if (entry.is_regular_file()) {
            files.insert(entry.path().native() + ' ' + read_file(entry.path()));
        }
    }
    return fmt::format("{}\n{}", server.sql(statements), fmt::join(files, "\n"));
}

World::World(Mode auth_mode)
    : mode(auth_mode),
      admin(client_of("admin", 1)),
      alice(client_of("alice", alice_id)),
      bob(client_of("bob", bob_id)),
      mallory(client_of("mallory", mallory_id)),
      nobody(server) {}

Client World::client_of(const std::string& name, Id id) const {
    // Only dev mode sends a caller_id; in proxy mode the header alone names the user.
    return Client(server, name + "@example.test",
                  mode == Mode::dev ? std::optional(id) : std::nullopt);
}

void World::start() {
    server.start({mode == Mode::dev ? "--auth-mode=dev" : "--auth-mode=proxy"},
                 {{"LIVEKIT_URL", "wss://media.example.test"},
                  {"LIVEKIT_API_KEY", livekit_key},
                  {"LIVEKIT_API_SECRET", livekit_secret}});
    // Streams opened to an earlier process are dead after a restart.
    for (auto* client : {&admin, &alice, &bob, &mallory, &nobody}) client->reconnect();
}

void World::SetUp() {
    start();
    // This order yields the ids 1 to 4, which alice_id, bob_id and mallory_id rely on.
    for (const std::string name : {"admin", "alice", "bob", "mallory"}) {
        const auto identity = name + "@example.test";
        proxy.call("users.add", {{"username", identity},
                                 {"display_name", "The " + name},
                                 {"is_admin", name == "admin"}});
        Client(server, identity).ok("user.me", {{"_vesk_user", identity}});
    }
    admin.ok("workspace.create", {{"name", "Acme"}});
    admin.ok("channel.create", {{"workspace_id", 1}, {"name", "secret"}, {"is_private", true}});
    for (const auto id : {alice_id, bob_id}) {
        sql(fmt::format("INSERT INTO workspace_members VALUES (1, {}, '{{}}')", id));
        admin.ok("channel.member.add", {{"channel_id", 1}, {"user_id", id}});
    }
    // admin leaves the channel only after adding the others, so that alice and bob are its sole
    // members.
    admin.ok("channel.member.remove", {{"channel_id", 1}, {"user_id", 1}});
    // Requests made to the proxy during set-up are discarded, so a test sees only its own.
    proxy.take_requests();
}

void World::listen() {
    events_.emplace(server.events_socket());
    // The server does not say when it has accepted a reader, so knock until an event comes.
    do {
        admin.ok("read.mark", {{"channel_id", 0}});
    } while (!events_->becomes_readable(200ms));
    // Discards the knocks, which would otherwise show up in the first result.
    events();
}

// Needs listen first, since events_ is empty until then.
std::vector<std::string> World::events() {
    // Events keep their order, so one of our own marks the end of those that came before.
    admin.ok("read.mark", {{"channel_id", 0}, {"last_read_msg", ++marker_}});
    // With marker_ at 1 this ends in "last_read_msg":1} and the brace keeps 1 from matching 10.
    const auto marker = fmt::format(R"("user_id":1,"channel_id":0,"last_read_msg":{}}})", marker_);

    std::vector<std::string> received;
    for (auto frame = read_frame(*events_); !frame.contains(marker); frame = read_frame(*events_)) {
        constexpr std::string_view start = R"({"recipients":)";
        EXPECT_TRUE(frame.starts_with(start) && parse_json(frame)) << frame;
        // Cuts the prefix and the last brace: {"recipients":[2,3],"event":{...}} becomes
        // [2,3],"event":{...} here and [2,3] {...} on the next line.
        const auto inside = frame.substr(start.size(), frame.size() - start.size() - 1);
        received.push_back(timeless_text(replace_all(inside, R"(],"event":)", "] ")));
    }
    return received;
}

void World::grant(Id user_id, std::string_view right, const std::vector<Id>& workspace_ids) {
    const auto group = admin.ok("group.create", {{"name", right}})["id"];
    admin.ok("group.member.add",
             {{"group_id", group}, {"member_id", user_id}, {"member_type", "user"}});
    admin.ok(
        "group.rights.set",
        {{"group_id", group}, {"rights", {{{"right", right}, {"workspace_ids", workspace_ids}}}}});
}

Id World::send(Client& sender, std::string_view content, Json more) {
    // A channel_id in more wins over this default, while content is always replaced.
    more.emplace("channel_id", 1);
    more["content"] = content;
    return sender.ok("message.send", more)["id"].get<Id>();
}

Id World::upload(Client& uploader, std::string_view bytes, Json more) {
    more.emplace("filename", "file.png");
    more.emplace("mime_type", "image/png");
    more["data"] = base64_encode(bytes);
    return uploader.ok("attachment.upload", more)["id"].get<Id>();
}

std::string World::last_activity() {
    return sql(
        "SELECT workspace_id, user_id, action, data FROM activity_log ORDER BY id DESC LIMIT 1");
}

std::string lacks(Id caller, std::string_view action) {
    return fmt::format("Denied: caller '{}' lacks permission for '{}'", caller, action);
}

std::string missing(std::string_view name) {
    return fmt::format("Invalid: {0} required ({0}, missing)", name);
}

std::string not_an_integer(std::string_view name) {
    return fmt::format(
        "Invalid: {0} is required and must be an integer ({0}, missing_or_wrong_type)", name);
}

}  // namespace vesk::test
