/*
 * Pins down what the server does with a request in dev mode whose caller_id is 0. Creating methods
 * fall back to created_by, or to no creator at all, and methods that act for a user need a user_id
 * in the request. The last test replays a long series of calls and compares the activity log with
 * it entry by entry, then covers the methods that take 0 for a real caller.
 */
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

/// In dev mode a `caller_id` of 0 counts as no caller, except where a method says otherwise.
class CallerZero : public DevWorld {
protected:
    // It has no user name, unlike a client such as Client(server, "admin"), and gives only the id.
    Client zero{server, std::nullopt, Id{0}};
};

const Json a_file = {{"filename", "a.png"}, {"mime_type", "image/png"}, {"data", "eA=="}};

TEST_F(CallerZero, CreatesAsARequestWithoutACallerWould) {
    for (const auto& [method, params] : std::initializer_list<std::pair<const char*, Json>>{
             {"room.create", {{"workspace_id", 1}, {"name", "r"}}},
             {"document.create", {{"workspace_id", 1}, {"title", "d"}}},
             {"canvas.create", {{"workspace_id", 1}, {"title", "c"}}},
             {"huddle.start", {{"channel_id", 1}}},
         }) {
        auto with_creator = params;
        // A real caller's id could compete with this field; with 0 it has to decide, so bob
        // becomes the creator.
        with_creator["created_by"] = bob_id;
        EXPECT_EQ(zero.ok(method, with_creator)["created_by"], bob_id) << method;
    }
    // The huddle's creator must also carry over to the message that announces it, which names bob
    // and has him as its author.
    const auto huddle = zero.ok("huddle.list", {{"channel_id", 1}})[0];
    EXPECT_EQ(huddle["creator_name"], "bob");
    EXPECT_EQ(zero.text("message.get", {{"id", huddle["thread_message_id"]}}),
              R"({"attachments":[],"channel_id":1,"content":"🎧 bob started a huddle",)"
              R"("created_at":"<time>","deleted_at":null,"edited_at":null,"id":1,)"
              R"("kind":"huddle_start","reactions":[],"thread_id":null,"updated_at":"<time>",)"
              R"("user_id":3})");
    EXPECT_EQ(sql("SELECT user_id FROM canvas_collaborators"), "3");
    EXPECT_THAT(console(), Not(HasSubstr("User 0")));

    // There is no created_by here, so the workspace, which gets id 2, must end up without members
    // instead of with a user 0.
    zero.ok("workspace.create", {{"name", "Zero"}});
    EXPECT_EQ(sql("SELECT COUNT(*) FROM workspace_members WHERE workspace_id = 2"), "0");
    EXPECT_EQ(zero.ok("attachment.upload", a_file)["uploaded_by"], nullptr);
    auto for_a_canvas = a_file;
    // Without a canvas the upload simply has no owner, but a canvas needs a known caller. That
    // check comes before any look at canvas 9.
    for_a_canvas["canvas_id"] = 9;
    EXPECT_EQ(zero.outcome("attachment.upload", for_a_canvas), "Unauthenticated");
}

TEST_F(CallerZero, ActsForTheUserTheRequestNames) {
    // This becomes message 1, which the reactions below refer to, and its "@bob" is the one
    // mention that is marked as read at the end.
    EXPECT_EQ(zero.ok("message.send",
                      {{"channel_id", 1}, {"content", "@bob"}, {"user_id", 2}})["user_id"],
              alice_id);
    zero.ok("huddle.start", {{"channel_id", 1}});
    // The calls without a user_id must report it as missing and not act for user 0.
    zero.expect({
        {"message.react", {{"message_id", 1}, {"emoji", "x"}, {"user_id", 2}}, "ok"},
        {"read.get", {{"channel_id", 1}, {"user_id", 2}}, "ok"},
        {"presence.update", {{"user_id", 2}}, "ok"},
        {"room.join", {{"room_id", 1}, {"user_id", 2}}, "ok"},
        {"huddle.join", {{"room_id", 1}, {"user_id", 3}}, "ok"},
        {"huddle.leave", {{"room_id", 1}, {"user_id", 3}}, "ok"},
        {"message.send", {{"channel_id", 1}, {"content", "hi"}}, missing("user_id")},
        {"read.mark", {{"channel_id", 1}}, missing("user_id")},
        {"mention.list", {}, missing("user_id")},
        {"message.toggle_react", {{"message_id", 1}, {"emoji", "x"}}, missing("user_id")},
    });
    EXPECT_EQ(zero.text("mention.mark_read", {{"user_id", bob_id}}),
              R"({"marked_read":1,"user_id":3})");
}

TEST_F(CallerZero, IsNoUserOfTheActivityLogButWhereAMethodSaysSo) {
    // Entries up to this id come from the fixture's setup and are left out of the comparison
    // below.
    const auto before = sql("SELECT MAX(id) FROM activity_log");
    const auto id_of = [&](std::string_view method, const Json& params) {
        return zero.ok(method, params)["id"];
    };
    // The order of the calls from here on is the order of the expected log, so a new call that is
    // logged also needs its entry there.
    const auto workspace = id_of("workspace.create", {{"name", "Zero"}});
    zero.ok("workspace.update", {{"id", workspace}});
    zero.ok("workspace.delete", {{"id", workspace}});
    zero.ok("room.end", {{"id", id_of("room.create", {{"workspace_id", 1}, {"name", "r"}})}});

    const auto document = id_of("document.create", {{"workspace_id", 1}, {"title", "d"}});
    zero.ok("document.update", {{"id", document}});
    zero.ok("document.share", {{"document_id", document}, {"user_id", bob_id}});
    zero.ok("document.delete", {{"id", document}});

    const auto canvas = id_of("canvas.create", {{"workspace_id", 1}, {"title", "c"}});
    const Json bob_on_canvas = {{"canvas_id", canvas}, {"user_id", bob_id}};
    zero.ok("canvas.update", {{"id", canvas}});
    const auto share = zero.ok("canvas.share", bob_on_canvas);
    EXPECT_EQ(share["sharer_name"], "Someone");
    EXPECT_EQ(sql("SELECT data ->> 'added_by' IS NULL FROM canvas_collaborators WHERE user_id = 3"),
              "1");
    auto new_role = bob_on_canvas;
    new_role["role"] = "viewer";
    zero.ok("canvas.update_role", new_role);
    zero.ok("canvas.unshare", bob_on_canvas);
    zero.ok("canvas.delete", {{"id", canvas}});

    // The upload leaves no entry of its own, while the cleanup is logged even though its only
    // candidate has just been deleted.
    zero.ok("attachment.delete", {{"id", id_of("attachment.upload", a_file)}});
    zero.ok("attachment.cleanup_pending");

    // These record the caller as sent, 0 included.
    const auto message = send(zero, "hi", {{"user_id", alice_id}});
    zero.ok("message.pin", {{"id", message}});
    EXPECT_EQ(zero.ok("message.list_pinned", {{"channel_id", 1}})[0]["pinned_by"], 0);
    zero.ok("message.unpin", {{"id", message}});
    zero.ok("message.delete", {{"id", message}});

    // A "-" stands for NULL, which keeps a missing user apart from user 0. message.send is logged
    // under alice's id 2, since she was named in the request.
    EXPECT_EQ(sql("SELECT group_concat(action || ' ' || ifnull(user_id, '-'), ', ') "
                  "FROM activity_log WHERE id > " +
                  before),
              "workspace.create -, workspace.update -, workspace.delete -, room.create -, "
              "room.end -, document.create -, document.update -, document.share -, "
              "document.delete -, canvas.create -, canvas.update -, canvas.share -, "
              "canvas.update_role -, canvas.unshare -, canvas.delete -, attachment.delete -, "
              "attachment.cleanup_pending -, message.send 2, message.pin 0, message.unpin 0, "
              "message.delete 0");

    // Other methods that take 0 for a caller.
    alice.ok("canvas.create", {{"workspace_id", 1}, {"title", "Alice's"}});
    // Taken as a user, 0 has no access to alice's canvas and gets an empty list, whereas a request
    // without a caller sees it.
    EXPECT_EQ(zero.text("canvas.list", {{"workspace_id", 1}}), "[]");
    EXPECT_EQ(nobody.ok("canvas.list", {{"workspace_id", 1}}).size(), 1);
    send(alice, "hello");
    EXPECT_EQ(zero.text("message.search", {{"query", "hello"}}), "[]");
    EXPECT_EQ(zero.outcome("typing.relay", {{"channel_id", 1}, {"kind", "stop"}}), "ok");
}

}  // namespace
}  // namespace vesk::test
