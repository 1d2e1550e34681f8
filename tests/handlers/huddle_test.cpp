#include "handlers/huddle.hpp"

#include "tests/support/fixture.hpp"
#include "tests/support/livekit_stand_in.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Rooms);
IN_BOTH_MODES(Huddles);
using HuddleAccess = World;
using DevHuddles = DevWorld;

const Json the_room = {{"room_id", 1}};
const Json the_channel = {{"channel_id", 1}};

TEST(HuddleAnchor, TellsHowLongAndHowMany) {
    const auto start = *parse_utc_text("2030-01-01 10:00:00");
    // Minutes are rounded down, so 119 seconds make 1 minute, and 5400 seconds stay "90 minutes"
    // with no hours. A negative time, as from a clock set back, counts as less than a minute. Only
    // exactly one joiner is a "person".
    const std::tuple<std::chrono::seconds, std::size_t, std::string> cases[] = {
        {-500s, 0, "less than a minute · 0 people"},
        {59s, 1, "less than a minute · 1 person"},
        {119s, 2, "1 minute · 2 people"},
        {5400s, 3, "90 minutes · 3 people"}};
    for (const auto& [elapsed, joiners, text] : cases) {
        EXPECT_EQ(ended_anchor_text(utc_text(start), joiners, start + elapsed),
                  "🎧 Huddle ended · " + text);
    }
    // A start time with a "T" in place of the blank isn't understood, so the text falls back to "a
    // moment" instead of failing.
    EXPECT_EQ(ended_anchor_text("2030-01-01T10:00:00", 1, start),
              "🎧 Huddle ended · a moment · 1 person");
}

TEST_P(Rooms, GoFromIdleToActiveToEnded) {
    // An empty name is allowed, though a missing one is refused further down, and the channel id
    // may come as text.
    EXPECT_EQ(
        admin.text("room.create", {{"workspace_id", 1}, {"name", ""}, {"channel_id", "7"}}),
        R"({"channel_id":7,"created_at":"<time>","created_by":1,"ended_at":null,"id":1,"name":"","status":"idle","workspace_id":1})");
    // Lets the given user act and then reads the status as bob, so the check rests on the stored
    // room and not on the reply.
    const auto status_after = [&](Client& user, std::string_view method) {
        user.ok(method, the_room);
        return bob.ok("room.get", {{"id", 1}})["status"];
    };
    EXPECT_EQ(status_after(mallory, "room.join"), "active");
    // Bob never joined, so his leaving changes nothing while mallory is still in the room.
    EXPECT_EQ(status_after(bob, "room.leave"), "active");
    EXPECT_EQ(status_after(mallory, "room.leave"), "idle");
    EXPECT_EQ(status_after(bob, "room.join"), "active");
    // Ends the room with bob still in it. The participants must be cleared, and his late leave
    // must not bring the room back to "idle".
    EXPECT_EQ(status_after(admin, "room.end"), "ended");
    EXPECT_EQ(last_activity(), R"(1|1|room.end|{"ended_at":"<time>","id":1})");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM room_participants"), "0");
    EXPECT_EQ(status_after(bob, "room.leave"), "ended");

    // Unlike the channel id above, room_id isn't accepted as text in room.end: the "1" is passed
    // over and the id of 9 is used.
    admin.expect({
        {"room.join", the_room, "Conflict: Room 1 has ended"},
        {"huddle.join", the_room, "BadRequest: Room 1 is not a huddle"},
        {"room.leave", {{"room_id", 9}}, "NotFound: Room 9 not found"},
        {"room.end", {{"room_id", "1"}, {"id", 9}}, "NotFound: Room 9 not found"},
        {"room.end", {}, "Invalid: room_id (or id) is required (room_id, missing)"},
        {"room.create",
         {{"workspace_id", 1}},
         "Invalid: name is required and must be a string (name, missing_or_wrong_type)"},
    });
}

TEST_P(Huddles, StartOnceAndHandOutTokens) {
    // Plants a room without readable data, which the search for a running huddle has to get past.
    sql("INSERT INTO rooms (id, workspace_id, data) VALUES (0, 1, '')");
    listen();
    const auto started = alice.text("huddle.start", the_channel);
    EXPECT_EQ(
        started,
        R"({"anchor":{"channel_id":1,"content":"🎧 alice started a huddle","created_at":"<time>","deleted_at":null,)"
        R"("edited_at":null,"id":1,"kind":"huddle_start","thread_id":null,"updated_at":"<time>","user_id":2},)"
        R"("channel_id":1,"created_at":"<time>","created_by":2,"creator_name":"alice","ended_at":null,"id":1,)"
        R"("kind":"huddle","livekit_room":"huddle-1","status":"active","thread_message_id":1,"workspace_id":1})");
    // Starting again while a huddle runs hands back the same one, with alice still as its creator.
    EXPECT_EQ(bob.text("huddle.start", the_channel), started);

    auto joined = bob.ok("huddle.join", the_room);
    auto claims = verified_claims(joined["token"].get<std::string>()).value();
    // The token carries the user id as text and is tied to this huddle's LiveKit room.
    EXPECT_EQ(json_text({claims["sub"], claims["name"], claims["video"]["room"], joined["ws_url"]}),
              R"(["3","bob","huddle-1","wss://media.example.test"])");
    const auto announcement = R"([2,3] {"type":"huddle.started_or_joined","room":)";
    // Both starts and the join send the same type of event to the channel's members. The last one
    // shows the room as it is after the join.
    EXPECT_THAT(events(), ElementsAre(announcement + started + "}", announcement + started + "}",
                                      announcement + bob.text("room.get", {{"id", 1}}) + "}"));

    // Bob joins a second time here. He is not counted twice, and joiner_ids keeps the order of
    // first joining, [3,2].
    for (auto* user : {&alice, &bob}) user->ok("huddle.join", the_room);
    const auto running = bob.ok("huddle.list", the_channel);
    EXPECT_EQ(each(running, "joiner_ids") + each(running, "participant_count"), "[[3,2]][2]");
    EXPECT_EQ(each(bob.ok("huddle.participants", the_room), "user_name"), R"(["alice","bob"])");
    // Even in dev mode an outsider can't join a huddle.
    mallory.expect({
        {"huddle.join", the_room, "Denied: Not a member of channel 1"},
        {"huddle.join", {{"room_id", 9}}, "NotFound: Huddle room 9 does not exist"},
        {"huddle.leave", {{"room_id", 9}}, "Internal"},
    });
}

TEST_P(Huddles, EndWhenTheLastOneLeaves) {
    alice.ok("huddle.start", the_channel);
    for (auto* user : {&alice, &bob}) user->ok("huddle.join", the_room);
    // Listening begins after the joins, so just the events of leaving and ending are collected.
    listen();
    EXPECT_EQ(alice.text("huddle.leave", the_room), R"({"ended":false,"left":true,"room_id":1})");
    auto last = bob.ok("huddle.leave", the_room);
    // Counts everyone who ever joined, not who was there at the end: alice had left, yet it says 2
    // people.
    EXPECT_EQ(last["anchor"]["content"], "🎧 Huddle ended · less than a minute · 2 people");
    // The search must find the new text, so the index has to follow when the anchor is rewritten.
    EXPECT_EQ(bob.ok("message.search", {{"query", "huddle ended"}})[0], last["anchor"]);
    // Leaving an ended huddle succeeds quietly and sends no further event.
    EXPECT_EQ(bob.text("huddle.leave", the_room), R"({"ended":false,"left":true})");
    EXPECT_THAT(events(),
                ElementsAre(R"([2,3] {"type":"huddle.participant_left","room_id":1,"user_id":2})",
                            R"([2,3] {"type":"huddle.participant_left","room_id":1,"user_id":3})",
                            R"([2,3] {"type":"huddle.ended","room_id":1})"));
    EXPECT_EQ(bob.outcome("huddle.join", the_room), "Conflict: Huddle has ended");

    EXPECT_EQ(alice.ok("huddle.start", the_channel)["id"], 2);
    // Message 2 is the anchor of the second huddle. With it gone, the huddle must still end and
    // report that there was nothing to rewrite.
    alice.ok("message.delete", {{"id", 2}});
    // Starting a huddle doesn't put the starter in it, so the huddle is empty and ends even though
    // bob never joined.
    EXPECT_EQ(bob.text("huddle.leave", {{"room_id", 2}}),
              R"({"anchor_missing":true,"ended":true,"left":true,"room_id":2})");
}

TEST_P(Huddles, AreOffWithoutLiveKit) {
    alice.ok("huddle.start", the_channel);
    alice.ok("huddle.join", the_room);
    // Restarts in the same mode but without the LiveKit settings, while a huddle is still running.
    // The old connection is lost, so alice has to reconnect.
    server.start({mode == Mode::dev ? "--auth-mode=dev" : "--auth-mode=proxy"});
    alice.reconnect();
    // Bad parameters are reported ahead of the missing setup. Reading needs no LiveKit, and
    // neither does leaving, so a running huddle can still be brought to its end.
    alice.expect({
        {"huddle.start", {}, not_an_integer("channel_id")},
        {"huddle.join", {}, not_an_integer("room_id")},
        {"huddle.start", the_channel,
         "Conflict: Huddle feature not configured on this server (LIVEKIT_* not set)"},
        {"huddle.join", the_room,
         "Conflict: Huddle feature not configured on this server (LIVEKIT_* env vars missing)"},
        {"huddle.list", the_channel, "ok"},
        {"huddle.participants", the_room, "ok"},
    });
    EXPECT_EQ(alice.ok("huddle.leave", the_room)["ended"], true);
}

TEST_F(HuddleAccess, OutsidersFindNoSideDoor) {
    alice.ok("huddle.start", the_channel);
    // Room 2 belongs to the same channel but is no huddle, so it shows which rules depend on the
    // kind of room.
    admin.ok("room.create", {{"workspace_id", 1}, {"name", "plain"}, {"channel_id", 1}});
    for (const auto* method : {"huddle.leave", "room.join", "room.leave"}) {
        EXPECT_EQ(mallory.outcome(method, the_room), "Denied: Not a member of channel 1");
    }
    // The admin is in the workspace, but not in its private channel.
    admin.expect({
        {"room.get", {{"id", 1}}, "Denied: Not a member of channel 1"},
        {"huddle.participants", the_room, "Denied: Not a member of channel 1"},
        {"room.get", {{"id", 2}}, "ok"},
    });
    // For mallory the workspace is checked before the channel, which is why her refusal differs
    // from the admin's.
    EXPECT_EQ(mallory.outcome("room.get", {{"id", 1}}), "Denied: Not a member of workspace 1");
    // The order matters: bob joins, loses his place in the channel and must still be able to
    // leave, or he would be stuck in the huddle.
    bob.expect({
        {"huddle.leave", {{"room_id", 2}}, "BadRequest: Room 2 is not a huddle"},
        {"room.end", the_room, lacks(bob_id, "room.end")},
        {"huddle.join", the_room, "ok"},
        {"channel.member.remove", {{"channel_id", 1}, {"user_id", bob_id}}, "ok"},
        {"huddle.leave", the_room, "ok"},
    });
    // Alice started the huddle, so she may end it without the right that bob was refused for.
    EXPECT_EQ(alice.outcome("room.end", the_room), "ok");
}

TEST_F(DevHuddles, NameTheirPeopleAsBestTheyCan) {
    auto huddle = nobody.ok("huddle.start", the_channel);
    EXPECT_EQ(
        json_text({huddle["created_by"], huddle["creator_name"], huddle["anchor"]["user_id"]}),
        R"([null,"Someone",0])");
    // In dev mode a huddle's record is read without a look at its channel.
    huddle.erase("anchor");
    EXPECT_EQ(admin.ok("room.get", {{"id", 1}}), huddle);
    const auto token =
        nobody.ok("huddle.join", {{"room_id", 1}, {"user_id", 99}})["token"].get<std::string>();
    EXPECT_EQ(verified_claims(token).value()["name"], "User 99");
    EXPECT_EQ(nobody.text("huddle.participants", the_room),
              R"([{"joined_at":"<time>","room_id":1,"user_id":99}])");
    // Puts a stray text among the joiners. The next join must drop it and keep the valid ids in
    // order, giving [3,4,9].
    sql(R"(UPDATE rooms SET data = json_set(data, '$.joiner_ids', json('[3,"x",4]')))");
    nobody.ok("huddle.join", {{"room_id", 1}, {"user_id", 9}});
    EXPECT_EQ(sql("SELECT data ->> 'joiner_ids' FROM rooms"), "[3,4,9]");
}

}  // namespace
}  // namespace vesk::test
