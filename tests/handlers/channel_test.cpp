/*
 * Exercises workspaces, channels and channel membership by calling the server as several users,
 * then checking replies, stored rows, the activity record and the events sent out. Tests that care
 * about events call `listen()` before they act and compare the whole list at the end, so an extra
 * event fails them just as a missing one does. The two access tests pin down who may do what when
 * rights are enforced, and the last test shows what dev mode lets through without a caller.
 */
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Workspaces);
IN_BOTH_MODES(Channels);
using ChannelAccess = World;
using DevChannels = DevWorld;

// A null role stands for "none given", which the server stores as "member". Giving a role
// explicitly needs more rights than a plain add.
Json in_channel(Id channel, Id user, const Json& role = nullptr) {
    return {{"channel_id", channel}, {"user_id", user}, {"role", role}};
}

TEST_P(Workspaces, AreCreatedListedChangedAndDeleted) {
    const auto created = admin.ok("workspace.create", {{"name", " Two "}});
    // Runs two queries whose results are joined by a line break. The second shows that the
    // creator, user 1, becomes a member of the new workspace.
    EXPECT_EQ(
        sql("SELECT name, data FROM workspaces WHERE id = 2; SELECT * FROM workspace_members WHERE "
            "workspace_id = 2"),
        R"(Two|{"avatar_url":"","created_at":"<time>","description":"","id":2,"name":"Two","updated_at":"<time>"})"
        "\n2|1|{}");
    EXPECT_EQ(bob.ok("workspace.get", {{"id", 2}}), created);

    admin.ok("workspace.update", {{"id", 2}, {"avatar_url", "u"}, {"name", "Deux"}});
    // The request puts avatar_url first, but the record names it last: the order is the server's
    // own, not that of the request.
    EXPECT_EQ(last_activity(), R"(2|1|workspace.update|{"changed":["name","avatar_url"],"id":2})");
    EXPECT_EQ(each(bob.ok("workspace.list"), "name"), R"(["Deux","Acme"])");

    EXPECT_EQ(admin.text("workspace.delete", {{"id", 1}}), R"({"deleted":true})");
    // Deleting again is no error here; the reply just says that nothing was deleted. Channels
    // differ, as a second channel.delete fails.
    EXPECT_EQ(admin.text("workspace.delete", {{"id", 1}}), R"({"deleted":false})");
    // The workspace row is gone, but its channel stays behind and bob can still list it.
    EXPECT_EQ(bob.ok("channel.list", {{"workspace_id", 1}}).size(), 1);
    admin.expect({{"workspace.get", {{"id", 1}}, "NotFound: Workspace 1 not found"},
                  {"workspace.update", {{"id", 1}}, "Internal"}});
}

TEST_P(Channels, AreCreatedChangedArchivedAndDeleted) {
    listen();
    // The caller wins over the created_by of 9. Peers are ignored for an ordinary channel: user 2
    // gets no channel.added event, and the later update goes to user 1 alone.
    EXPECT_EQ(
        admin.text("channel.create",
                   {{"workspace_id", 1}, {"name", "news"}, {"created_by", 9}, {"peer_ids", {2}}}),
        R"({"archived_at":null,"created_at":"<time>","created_by":1,"description":"","id":2,"is_private":false,)"
        R"("kind":"channel","name":"news","updated_at":"<time>","workspace_id":1})");
    const auto updated = admin.text("channel.update", {{"id", 2}, {"description", "d"}});
    EXPECT_EQ(last_activity(), R"(1|1|channel.update|{"changed":["description"],"id":2})");
    EXPECT_EQ(each(bob.ok("channel.list", {{"workspace_id", 1}}), "id"), "[1,2]");
    // The filter accepts a number as text, sign included. Admin belongs to the channel just
    // created but not to channel 1, so one id remains.
    EXPECT_EQ(each(bob.ok("channel.list", {{"workspace_id", 1}, {"member_of", "+1"}}), "id"),
              "[2]");

    admin.ok("channel.archive", {{"id", 2}});
    // An archived channel drops out of the list but can still be fetched by its id, now with a
    // time in archived_at.
    EXPECT_EQ(each(bob.ok("channel.list", {{"workspace_id", 1}}), "id"), "[1]");
    EXPECT_TRUE(bob.ok("channel.get", {{"id", 2}})["archived_at"].is_string());
    EXPECT_EQ(admin.text("channel.delete", {{"id", 2}}), R"({"deleted":true})");
    // Of creating, updating, archiving and deleting, only the update is announced, and it carries
    // the same channel that the caller got back.
    EXPECT_THAT(events(),
                ElementsAre(R"([1] {"type":"channel.updated","channel":)" + updated + "}"));

    // Names of 81 characters go just past the limit of 80. The message must be the same for
    // creating and for renaming.
    const auto too_long =
        "Invalid: field `channel_name`: must be ≤ 80 characters (name, invalid_slug)";
    admin.expect({
        {"channel.delete", {{"id", 2}}, "Internal"},
        {"channel.create", {{"workspace_id", 1}, {"name", repeated("c", 81)}}, too_long},
        {"channel.update", {{"id", 1}, {"name", repeated("c", 81)}}, too_long},
        {"channel.create", {{"workspace_id", 1}, {"name", "No Slug"}, {"kind", "Channel"}}, "ok"},
    });
}

TEST_P(Channels, ADirectMessageIsAnnouncedListedAndFound) {
    listen();
    // The peer list is untidy on purpose: 0 is no user, 3 appears twice and 2 is the caller
    // herself. What remains is the pair [2,3], with alice as the channel's admin.
    const Json request = {
        {"workspace_id", 1}, {"name", "A & B"}, {"kind", "dm"}, {"peer_ids", {0, 3, 3, 2}}};
    const auto dm = alice.text("channel.create", request);
    EXPECT_THAT(events(), ElementsAre(R"([2,3] {"type":"channel.added","channel":)" + dm + "}"));
    EXPECT_EQ(each(bob.ok("channel.member.list", {{"channel_id", 2}}), "role"),
              R"(["admin","member"])");
    // Members are listed for the direct message alone; the ordinary channel has none in its entry,
    // hence the null.
    EXPECT_EQ(each(bob.ok("channel.list", {{"workspace_id", 1}}), "members"), "[null,[2,3]]");

    // Spoils the data of an unrelated channel to show that the search for a direct message gets
    // past it. The two users may be given in either order.
    sql("UPDATE channels SET data = '' WHERE id = 1");
    EXPECT_EQ(bob.text("channel.find_dm", {{"user_a", 3}, {"user_b", 2}}), dm);
    EXPECT_EQ(bob.text("channel.find_dm", {{"user_a", 3}, {"user_b", 1}}), "null");
    EXPECT_EQ(mallory.outcome("channel.create", request),
              "Denied: caller '4' is not a member of workspace 1");
    // Admin's rights would cover adding others, but adding oneself to a direct message is refused
    // in both modes.
    EXPECT_EQ(admin.outcome("channel.member.add", in_channel(2, 1)),
              "Denied: Cannot self-add to dm channel 2: user_id matches caller_id");
}

TEST_P(Channels, MembershipChangesReachThoseConcerned) {
    listen();
    EXPECT_EQ(bob.text("channel.member.add", in_channel(1, 4)),
              R"({"channel_id":1,"joined_at":"<time>","muted":false,"role":"member","user_id":4})");
    // Mallory is a member already, so this succeeds without changing her role. The activity record
    // still shows the requested "admin", while the member list below keeps "member".
    admin.ok("channel.member.add", in_channel(1, 4, "admin"));
    EXPECT_EQ(last_activity(),
              R"(1|1|channel.member.add|{"channel_id":1,"role":"admin","user_id":4})");
    const auto members = bob.ok("channel.member.list", {{"channel_id", 1}});
    EXPECT_EQ(each(members, "user_name") + each(members, "role"),
              R"(["alice","bob","mallory"]["member","member","member"])");

    EXPECT_EQ(mallory.text("channel.member.remove", in_channel(1, 4)), R"({"removed":true})");
    EXPECT_EQ(mallory.text("channel.member.remove", in_channel(1, 4)), R"({"removed":false})");
    // One channel.added is expected for two adds, and one pair of leaving events for two removals,
    // since repeats change nothing. The user who left is told separately from those who remain.
    EXPECT_THAT(events(),
                ElementsAre(StartsWith(R"([4] {"type":"channel.added","channel":{"archived_at")"),
                            R"([4] {"type":"channel.removed","channel_id":1})",
                            R"([2,3] {"type":"channel.member_left","channel_id":1,"user_id":4})"));
}

TEST_F(ChannelAccess, OnlyAChannelAdminGivesRolesOrRemovesOthers) {
    // The refusal names channel.update, the right behind both role changes and removals, not the
    // method that was called.
    const auto refused = lacks(bob_id, "channel.update");
    bob.expect({{"channel.member.add", in_channel(1, 4, "admin"), refused},
                {"channel.member.remove", in_channel(1, 2), refused}});
    admin.ok("channel.member.add", in_channel(1, 4, "admin"));
    // Being admin of this one channel is enough: mallory belongs to no workspace here, yet she can
    // appoint another admin and remove alice.
    mallory.expect({{"channel.member.add", in_channel(1, 9, "admin"), "ok"},
                    {"channel.member.remove", in_channel(1, 2), "ok"}});
}

TEST_F(ChannelAccess, TheWorkspaceSeesPublicChannelsButNoDirectMessages) {
    // Creates channels 2, 3 and 4 in this order, with admin as their creator. Bob is in none of
    // them.
    for (const auto* kind : {"channel", "dm", "group_dm"}) {
        admin.ok("channel.create", {{"workspace_id", 1}, {"name", "c"}, {"kind", kind}});
    }
    EXPECT_EQ(each(bob.ok("channel.list", {{"workspace_id", 1}}), "id"), "[1,2]");
    EXPECT_EQ(mallory.text("channel.list", {{"workspace_id", 1}}), "[]");
    // Asking about other people's direct messages yields null rather than a refusal.
    EXPECT_EQ(bob.text("channel.find_dm", {{"user_a", 1}, {"user_b", 1}}), "null");
    const auto refused = lacks(bob_id, "channel.update");
    // Bob may add himself to a public channel of his workspace. For direct messages, reading,
    // listing members and adding anyone are all refused.
    bob.expect({
        {"channel.member.add", in_channel(2, bob_id), "ok"},
        {"channel.get", {{"id", 3}}, refused},
        {"channel.member.list", {{"channel_id", 3}}, refused},
        {"channel.member.add", in_channel(3, alice_id), refused},
        {"channel.member.add", in_channel(4, bob_id), refused},
    });
}

TEST_F(DevChannels, NeedNoCaller) {
    // Without a caller there is nobody to overrule created_by, so the 4 is kept. The activity
    // record still has NULL as its user.
    EXPECT_EQ(
        nobody.ok(
            "channel.create",
            {{"workspace_id", 7}, {"name", "x"}, {"kind", "dm"}, {"created_by", 4}})["created_by"],
        4);
    EXPECT_EQ(last_activity(), R"(7|NULL|channel.create|{"id":2,"kind":"dm","name":"x"})");
    // No channel 99 exists here. Without a caller the membership is stored anyway; with one, the
    // request fails.
    EXPECT_EQ(nobody.outcome("channel.member.add", in_channel(99, 98)), "ok");
    EXPECT_EQ(bob.outcome("channel.member.add", in_channel(99, 98)), "Internal");
}

}  // namespace
}  // namespace vesk::test
