/*
 * Checks who is told of presence and typing changes, and that unread counts stay exact for any
 * cursor and any spread of messages. Presence and typing are tested through replies and announced
 * events, so `listen()` has to precede the calls whose events are compared. Read cursors are
 * tested by moving them with `read.mark` and comparing `read.unread_counts` with a count made by
 * plain SQL over the same rows. The large tests write their histories straight into the store and
 * vary times, ids, replies, deletions and broken records, because a count taken in steps could
 * miss or repeat a message at the edge of a step.
 */
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

IN_BOTH_MODES(Presence);
IN_BOTH_MODES(ReadCursors);
IN_BOTH_MODES(Typing);
using ReadCursorsAtScale = DevWorld;

TEST_P(Presence, ChangesReachThoseWhoShareAWorkspace) {
    listen();
    EXPECT_EQ(bob.text("presence.set_status_text", {{"status_text", "out"}}),
              R"({"last_seen":"<time>","status_text":"out","user_id":3})");
    EXPECT_EQ(bob.text("presence.mark_connection", {{"online", true}}),
              R"({"last_seen":"<time>","status":"online","user_id":3})");
    // The number 5 is not a text, so the status text becomes empty. The `offline` asked for has no
    // effect either: the third event below still says online, as set by
    // `presence.mark_connection`.
    EXPECT_EQ(bob.ok("presence.update", {{"status", "offline"}, {"status_text", 5}})["status_text"],
              "");
    // mallory's change succeeds but adds no event to the three of bob's expected below.
    mallory.ok("presence.mark_connection", {{"online", true}});

    const auto update = [](std::string_view status) {
        return fmt::format(
            R"([1,2,3] {{"type":"presence.update","user_id":3,"status":"{}","last_seen":"<time>"}})",
            status);
    };
    // The first event says offline because bob sets his status text before he is marked as
    // connected.
    EXPECT_THAT(events(), ElementsAre(update("offline"), update("online"), update("online")));
    EXPECT_THAT(console(), HasSubstr("[WARN] presence.update is deprecated"));
    // The length is counted in code points, neither bytes nor visible characters. A hundred `é`
    // take 200 bytes and pass, while 51 pairs of a letter and a combining accent look like 51
    // characters but count as 102.
    bob.expect({
        {"presence.mark_connection",
         {{"online", "true"}},
         "Invalid: online: bool required (online, missing)"},
        {"presence.set_status_text", {{"status_text", repeated("é", 100)}}, "ok"},
        {"presence.set_status_text",
         {{"status_text", repeated("e\u0301", 51)}},
         "Invalid: status_text too long (max 100 chars) (status_text, too_long)"},
    });
}

TEST_P(Presence, AUserUnseenForFiveMinutesIsReportedOffline) {
    // 285 seconds leaves a slow run 15 seconds before user 1 passes the five minutes, while user 2
    // is past them from the start. The CASE has no branch for user 4, whose `last_seen` becomes
    // null. The added fifth user has a record that is not JSON.
    sql(R"(UPDATE users SET data = json_set(data, '$.status', 'online', '$.last_seen', CASE id
               WHEN 1 THEN datetime('now', '-285 seconds') WHEN 2 THEN datetime('now', '-301 seconds') WHEN 3 THEN 'no time' END);
           INSERT INTO users (data) VALUES (''))");
    // A workspace id given as a string does not filter, so all five users are listed.
    const auto everyone = bob.ok("presence.list", {{"workspace_id", "1"}});
    // User 3 stays online because a time that cannot be read does not count as long ago, whereas
    // user 4, with no time at all, is offline.
    EXPECT_EQ(each(everyone, "status"), R"(["online","offline","online","offline","offline"])");
    // Even the `user_id` is null here: it is taken from the record, which is empty, and not from
    // the row's id.
    EXPECT_EQ(json_text(everyone[4]),
              R"({"last_seen":null,"name":"","status":"offline","status_text":"","user_id":null})");
    // With a proper integer the list is narrowed to the workspace, which leaves out mallory and
    // the added user.
    EXPECT_EQ(each(bob.ok("presence.list", {{"workspace_id", 1}}), "user_id"), "[1,2,3]");
}

TEST_P(ReadCursors, CountTheLiveTopLevelMessagesAfterThem) {
    for (int i = 0; i < 4; ++i) send(alice, "top");
    send(alice, "reply", {{"thread_id", 1}});
    // Message 6. A thread id of 0 means no thread, so it must be counted like a message with none.
    send(alice, "counts as top", {{"thread_id", 0}});
    alice.ok("message.delete", {{"id", 4}});
    // These become channels 2 and 3. The second is archived and must vanish from the counts, while
    // the other stays with a count of 0.
    for (int i = 0; i < 2; ++i) {
        bob.ok("channel.create", {{"workspace_id", 1}, {"name", "quiet"}, {"kind", "dm"}});
    }
    admin.ok("channel.archive", {{"id", 3}});
    const auto unread = [&] { return bob.text("read.unread_counts", {{"workspace_id", 1}}); };
    // Of six messages the live top-level ones are 1, 2, 3 and 6; message 4 is deleted and 5 is a
    // reply.
    EXPECT_EQ(unread(), R"({"1":4,"2":0})");
    EXPECT_EQ(bob.text("read.get", {{"channel_id", 1}}),
              R"({"channel_id":1,"last_read_at":null,"last_read_msg":null,"user_id":3})");

    listen();
    bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", 2}});
    EXPECT_EQ(bob.text("read.get", {{"channel_id", 1}}),
              R"({"channel_id":1,"last_read_at":"<time>","last_read_msg":2,"user_id":3})");
    // After message 2 only 3 and 6 remain to be counted.
    EXPECT_EQ(unread(), R"({"1":2,"2":0})");
    // A cursor given as a string is stored as null, which clears it, so all four messages are
    // unread again.
    bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", "2"}});
    EXPECT_EQ(unread(), R"({"1":4,"2":0})");
    // Only the reader is told about a cursor, not the other members of the channel.
    EXPECT_THAT(
        events(),
        ElementsAre(
            R"([3] {"type":"read.updated","user_id":3,"channel_id":1,"last_read_msg":2})",
            R"([3] {"type":"read.updated","user_id":3,"channel_id":1,"last_read_msg":null})"));
    EXPECT_EQ(mallory.text("read.unread_counts", {{"workspace_id", 1}}), "{}");
    EXPECT_EQ(bob.outcome("read.unread_counts"), not_an_integer("workspace_id"));
}

// Counts are taken one of two ways, by the number of messages after the cursor in all channels.
TEST_F(ReadCursorsAtScale, AreExactForEveryCursorInALongHistory) {
    // The new channel must get id 2: odd messages below go to channel 1 and even ones to channel
    // 2.
    bob.ok("channel.create", {{"workspace_id", 1}, {"name", "two"}});
    // 4,000 messages alternate between channels 1 and 2. Every seventh is a reply, every fifth
    // else has a thread id of 0, and every eleventh is deleted.
    sql(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
           INSERT INTO messages (id, channel_id, user_id, thread_id, created_at, data)
           SELECT i, 2 - i % 2, 2, CASE WHEN i % 7 = 0 THEN 1 WHEN i % 5 = 0 THEN 0 END,
                  datetime(i, 'unixepoch'),
                  json_object('id', i, 'deleted_at', CASE WHEN i % 11 = 0 THEN 'then' END)
           FROM n)");
    // COALESCE treats a missing thread id and 0 alike, and a JSON null in `deleted_at` is
    // extracted as NULL and so counts as live. After cursor 3999 only message 4000 is left, an
    // even one that is live and has thread id 0, giving {"1":0,"2":1}.
    const auto expected = [&](std::int64_t after) {
        return "{" +
               sql(fmt::format(R"(
            SELECT group_concat('"' || c.id || '":' || (
                SELECT COUNT(*) FROM messages WHERE channel_id = c.id AND id > {}
                  AND COALESCE(thread_id, 0) = 0 AND json_extract(data, '$.deleted_at') IS NULL))
            FROM channels c)",
                               after)) +
               "}";
    };
    // Before any cursor is set the counts must be those after 0, that is, of the whole history.
    EXPECT_EQ(bob.text("read.unread_counts", {{"workspace_id", 1}}), expected(0));
    for (const std::int64_t cursor : {0, 1, 1999, 2000, 2001, 2002, 3990, 3999}) {
        bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", cursor}});
        bob.ok("read.mark", {{"channel_id", 2}, {"last_read_msg", cursor}});
        EXPECT_EQ(bob.text("read.unread_counts", {{"workspace_id", 1}}), expected(cursor))
            << "after " << cursor;
    }
    // 4000 is the last message and 5000 was never stored; a cursor at or past the end leaves
    // nothing unread.
    for (const std::int64_t beyond : {4000, 5000}) {
        bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", beyond}});
        bob.ok("read.mark", {{"channel_id", 2}, {"last_read_msg", beyond}});
        EXPECT_EQ(bob.text("read.unread_counts", {{"workspace_id", 1}}), R"({"1":0,"2":0})");
    }
}

// A long history is counted a page of the channel's index at a time: every message must fall in
// exactly one page, whatever its time, however many share it, and with no time at all.
TEST_F(ReadCursorsAtScale, AreExactAcrossPagesOfALongHistory) {
    bob.ok("channel.create", {{"workspace_id", 1}, {"name", "two"}});
    // Three messages share each second, every thirteenth is dated before all the rest, every
    // ninety-seventh has no time, and replies and deletions are spread as above.
    sql(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
           INSERT INTO messages (id, channel_id, user_id, thread_id, created_at, data)
           SELECT i, 2 - i % 2, 2, CASE WHEN i % 7 = 0 THEN 1 WHEN i % 5 = 0 THEN 0 END,
                  CASE WHEN i % 97 = 0 THEN NULL WHEN i % 13 = 0 THEN datetime(-i, 'unixepoch')
                       ELSE datetime(i / 3, 'unixepoch') END,
                  json_object('id', i, 'deleted_at', CASE WHEN i % 11 = 0 THEN 'then' END)
           FROM n)");
    // Channel 2 gets half the cursor, so one call has to count stretches of different lengths. At
    // 28000, 1,000 stored messages follow in channel 1 and 8,000 in channel 2, replies and deleted
    // ones included.
    for (const std::int64_t cursor : {0, 7, 14999, 27999, 28000}) {
        bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", cursor}});
        bob.ok("read.mark", {{"channel_id", 2}, {"last_read_msg", cursor / 2}});
        // The doubled braces stand for single ones in fmt, so the statement builds the same JSON
        // text as the reply and the two can be compared as strings.
        const auto expected = sql(fmt::format(R"(
            SELECT '{{"1":' || (SELECT COUNT(*) FROM messages WHERE channel_id = 1 AND id > {0}
                                AND COALESCE(thread_id, 0) = 0 AND data ->> 'deleted_at' IS NULL)
                || ',"2":' || (SELECT COUNT(*) FROM messages WHERE channel_id = 2 AND id > {1}
                               AND COALESCE(thread_id, 0) = 0 AND data ->> 'deleted_at' IS NULL)
                || '}}')",
                                              cursor, cursor / 2));
        EXPECT_EQ(bob.text("read.unread_counts", {{"workspace_id", 1}}), expected)
            << "after " << cursor;
    }
}

// Counts walk the index of live messages in steps of ids: every message must be counted once
// however far apart the ids lie, and a record that is not JSON counts as deleted, as it always has.
TEST_F(ReadCursorsAtScale, AreExactWhereverTheIdsLie) {
    bob.ok("channel.create", {{"workspace_id", 1}, {"name", "two"}});
    // `ids` is an SQL expression in i that is pasted into the statement, so the spacing of the ids
    // can change while channel, thread and record still follow i. Every seventeenth record is cut
    // off inside its JSON, and every nineteenth is empty unless it is one of those.
    const auto store = [&](std::string_view ids, int count) {
        sql(fmt::format(R"(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1})
            INSERT INTO messages (id, channel_id, user_id, thread_id, created_at, data)
            SELECT {0}, 2 - i % 2, 2, CASE WHEN i % 7 = 0 THEN 1 WHEN i % 5 = 0 THEN 0 END,
                   datetime(i / 100, 'unixepoch'),
                   CASE WHEN i % 17 = 0 THEN '{{"deleted_at":' WHEN i % 19 = 0 THEN ''
                        ELSE json_object('deleted_at', CASE WHEN i % 11 = 0 THEN 'then' END,
                                         'pinned', i % 13 = 0) END
            FROM n)",
                        ids, count));
    };
    // Takes one cursor for each channel. json_valid stands before json_extract because extracting
    // from malformed text is an error, and it makes broken records count as deleted.
    const auto expected = [&](std::int64_t first, std::int64_t second) {
        return sql(fmt::format(R"(
            WITH unread(channel_id, after) AS (VALUES (1, {}), (2, {}))
            SELECT '{{' || group_concat('"' || channel_id || '":' || (
                SELECT COUNT(*) FROM messages m
                WHERE m.channel_id = unread.channel_id AND m.id > after
                  AND COALESCE(m.thread_id, 0) = 0
                  AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL), ',')
                || '}}'
            FROM unread)",
                               first, second));
    };
    // A dense run of ids, ids further apart than a step, and a few far beyond every step.
    for (const auto& [ids, count] :
         {std::pair{"i", 3000}, {"3000 + i * 97", 6000}, {"(1 << 40) + i * (1 << 30)", 50}}) {
        store(ids, count);
        for (const auto cursor : std::initializer_list<std::int64_t>{0, 1, 2999, 300000, 585000,
                                                                     std::int64_t{1} << 41}) {
            bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", cursor}});
            bob.ok("read.mark", {{"channel_id", 2}, {"last_read_msg", cursor / 3}});
            EXPECT_EQ(bob.text("read.unread_counts", {{"workspace_id", 1}}),
                      expected(cursor, cursor / 3))
                << ids << " after " << cursor;
        }
    }
    // Sending, editing and deleting through the service keep the index true.
    bob.ok("read.mark", {{"channel_id", 1}, {"last_read_msg", 0}});
    const auto unread = [&] {
        return bob.ok("read.unread_counts", {{"workspace_id", 1}})["1"].get<std::int64_t>();
    };
    const auto before = unread();
    // bob's own message raises his own unread count by one; the sender is not left out.
    const auto id = send(bob, "counted");
    EXPECT_EQ(unread(), before + 1);
    bob.ok("message.update", {{"id", id}, {"content", "still counted"}});
    EXPECT_EQ(unread(), before + 1);
    // The count must return to its starting value exactly, which shows that the deleted message
    // was counted once and taken out once.
    bob.ok("message.delete", {{"id", id}});
    EXPECT_EQ(unread(), before);
}

TEST_P(Typing, IsRelayedInTheCallersName) {
    // A channel id that SQLite cannot hold is reported whether or not anyone listens.
    bob.ok("typing.relay", {{"channel_id", UINT64_MAX}, {"kind", "stop"}});
    EXPECT_THAT(console(), HasSubstr("[ERROR] fanout audience resolution failed; dropping event"));
    // Events are compared from here on, so the failed relay above cannot appear among them.
    listen();
    // The `user_id` of 99 is ignored in favour of the caller's 3, and a stop event drops the name
    // it was given. Relays to channel 99 or to an id beyond SQLite's range still answer ok but
    // reach nobody. The kind is case-sensitive, so `Start` is refused.
    bob.expect({
        {"typing.relay",
         {{"channel_id", 1}, {"kind", "start"}, {"user_name", "Bo"}, {"user_id", 99}},
         "ok"},
        {"typing.relay", {{"channel_id", 1}, {"kind", "stop"}, {"user_name", "Bo"}}, "ok"},
        {"typing.relay", {{"channel_id", 99}, {"kind", "start"}}, "ok"},
        {"typing.relay", {{"channel_id", UINT64_MAX}, {"kind", "start"}}, "ok"},
        {"typing.relay",
         {{"channel_id", 1}, {"kind", "Start"}},
         "Invalid: invalid kind Start; expected 'start' or 'stop' (kind, invalid)"},
    });
    // Unlike several other methods, this one refuses a caller without identity in both modes, and
    // does so before it misses the channel or the kind.
    EXPECT_EQ(nobody.outcome("typing.relay"), "Unauthenticated");
    // Of the five calls made since listening began, only the first two are announced.
    EXPECT_THAT(
        events(),
        ElementsAre(R"([2,3] {"type":"typing.start","channel_id":1,"user_id":3,"user_name":"Bo"})",
                    R"([2,3] {"type":"typing.stop","channel_id":1,"user_id":3})"));
}

}  // namespace
}  // namespace vesk::test
