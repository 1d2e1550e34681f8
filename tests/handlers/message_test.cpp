/*
 * Calls the message, search, reaction, pin, thread and mention methods through the fixture's named
 * clients and checks the replies, the announced events and the stored rows. Message ids are
 * counted from 1 in the order of storing, so an added or moved send shifts the ids expected later
 * in the same test. Long histories are written straight into the store by SQL, and the service's
 * answers for them are compared with one plain statement that acts as the reference. Events are
 * compared as a full ordered list, so `listen()` has to come before the calls that are to be seen
 * by `events()`.
 */
#include <future>

#include "core/src/text.hpp"
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

// Where the two modes answer differently, a TEST_P test of this suite chooses its expectation by
// `mode`. The aliases below are for TEST_F tests, which run in the one world they name.
IN_BOTH_MODES(Messages);
using MessageAccess = World;
using DevMessages = DevWorld;

const std::string not_a_member = "Denied: not a channel member";

/// Stores messages in channel 1 behind the service's back; `more` adds members to their records.
std::string bulk_insert(int first_id, int last_id, std::string_view more = "") {
    // Ten ids share each second because i / 10 is an integer division: messages 10 to 19 are all
    // dated 00:00:01. `more` is pasted after the last pair of json_object, so it must begin with a
    // comma. No semicolon closes the statement, so a caller that appends another has to add one.
    return fmt::format(R"(
        WITH RECURSIVE n(i) AS (SELECT {} UNION ALL SELECT i + 1 FROM n WHERE i < {})
        INSERT INTO messages (id, channel_id, user_id, created_at, data)
        SELECT i, 1, 2, datetime(i / 10, 'unixepoch'), json_object(
            'id', i, 'channel_id', 1, 'user_id', 2, 'content', '', 'thread_id', NULL, 'created_at', '',
            'updated_at', '', 'edited_at', NULL, 'deleted_at', NULL {}) FROM n)",
                       first_id, last_id, more);
}

TEST_P(Messages, AreStoredAnnouncedEditedAndDeleted) {
    listen();
    const auto sent = alice.text("message.send", {{"channel_id", 1}, {"content", " héllo "}});
    EXPECT_EQ(
        sent,
        R"({"attachments":[],"channel_id":1,"content":" héllo ","created_at":"<time>","deleted_at":null,)"
        R"("edited_at":null,"id":1,"reactions":[],"thread_id":null,"updated_at":"<time>","user_id":2})");
    // The second field is the user who acted: 2 is alice here, and the pin test further down
    // expects 3 for bob.
    EXPECT_EQ(last_activity(), R"(1|2|message.send|{"channel_id":1,"id":1,"thread_id":null})");
    EXPECT_EQ(bob.text("message.get", {{"id", 1}}), sent);

    const auto edited = alice.text("message.update", {{"id", 1}, {"content", "bye"}});
    EXPECT_EQ(edited,
              R"({"channel_id":1,"content":"bye","created_at":"<time>","deleted_at":null,)"
              R"("edited_at":"<time>","id":1,"thread_id":null,"updated_at":"<time>","user_id":2})");
    // An update answers with the stored record itself, which is why `attachments` and `reactions`
    // are absent here but present in the reply to a send. Times read from the store are masked as
    // `<time>` too, or the two texts could not be equal.
    EXPECT_EQ(sql("SELECT data FROM messages"), edited);
    // Still the entry of the send: an update adds nothing to the activity.
    EXPECT_EQ(last_activity(), R"(1|2|message.send|{"channel_id":1,"id":1,"thread_id":null})");
    EXPECT_EQ(alice.text("message.delete", {{"id", 1}}), R"({"deleted":true,"id":1})");
    EXPECT_EQ(last_activity(), R"(1|2|message.delete|{"channel_id":1,"id":1})");
    // The recipients are users 2 and 3, alice and bob. The first two events carry the message
    // exactly as the caller received it, the third only its ids.
    EXPECT_THAT(events(),
                ElementsAre(R"([2,3] {"type":"message.created","message":)" + sent + "}",
                            R"([2,3] {"type":"message.updated","message":)" + edited + "}",
                            R"([2,3] {"type":"message.deleted","message_id":1,"channel_id":1})"));
    // Deleting is repeatable, so the second delete of message 1 succeeds although reading and
    // editing it are refused. An id that was never stored gives NotFound on a read but Internal on
    // a delete.
    alice.expect({
        {"message.get", {{"id", 1}}, "NotFound: Message 1 has been deleted"},
        {"message.update", {{"id", 1}, {"content", "x"}}, "NotFound: Message 1 has been deleted"},
        {"message.delete", {{"id", 1}}, "ok"},
        {"message.get", {{"id", 2}}, "NotFound: Message 2 not found"},
        {"message.delete", {{"id", 2}}, "Internal"},
    });
}

TEST_P(Messages, ASendIsRefusedForItsSenderContentOrChannel) {
    // The first case has no content either, so its answer shows that the sender is checked first.
    // A lone space counts as empty, yet the length is taken untrimmed: 40,000 letters and one
    // space make 40,001 characters, one too many.
    alice.expect({
        {"message.send",
         {{"channel_id", 1}, {"user_id", 3}},
         "Denied: user_id (3) does not match authenticated identity (2)"},
        {"message.send",
         {{"channel_id", 1}, {"content", " "}, {"attachment_ids", Json::array()}},
         "Invalid: message must have content or attachments (content, empty_without_attachments)"},
        {"message.send",
         {{"channel_id", 1}, {"content", repeated("x", 40'000) + " "}},
         "Invalid: field `content`: must be ≤ 40000 characters (40001 given) (content, -)"},
        {"message.send", {{"channel_id", 9}, {"content", "x"}}, "Internal"},
    });
    EXPECT_EQ(nobody.outcome("message.send", {{"channel_id", 1}}),
              mode == Mode::dev ? missing("user_id") : "Unauthenticated");
}

TEST_P(Messages, ListsTheNewestPageInTheOrderSent) {
    sql(bulk_insert(1, 60));
    // This becomes message 61. It is newer than the first sixty, but as a reply it must stay out
    // of all the pages below.
    send(bob, "a reply", {{"thread_id", 60}});
    alice.ok("message.delete", {{"id", 58}});
    const auto ids = [&](Json params) {
        params["channel_id"] = 1;
        return each(bob.ok("message.list", params), "id");
    };
    // The string "3" is not accepted as a number, so the default limit of 50 applies. The newest
    // 50 of the 60 top-level messages are 11 to 60, and the deleted 58 is then dropped.
    EXPECT_THAT(ids({{"limit", "3"}}), MatchesRegex("\\[11,12,.*,57,59,60\\]"));
    // A deleted message uses up a place: the page is 57 to 60, and nothing older moves up when 58
    // is dropped.
    EXPECT_EQ(ids({{"limit", 4}}), "[57,59,60]");
    EXPECT_EQ(ids({{"limit", 0}}), "[]");
    EXPECT_EQ(ids({{"limit", 2}, {"since_id", 5}}), "[59,60]");
    // Both bounds are exclusive. Message 19 is dated 00:00:01 and message 20 exactly 00:00:02, so
    // 18 and 19 are what lies between.
    EXPECT_EQ(ids({{"since_id", 17}, {"before", "1970-01-01 00:00:02"}}), "[18,19]");
    EXPECT_EQ(mallory.outcome("message.list", {{"channel_id", 1}}), not_a_member);

    sql(bulk_insert(5000, 5000));
    EXPECT_EQ(ids({{"since_id", 58}}), "[59,60,5000]");
}

// With many messages of other channels after `since_id`, the channel's index is walked a page of
// entries at a time. The page must be exactly what one statement gives, however the times fall.
TEST_P(Messages, ListedSinceAnOldMessageAreThoseOfOneStatement) {
    // The new channel must get id 2, which the rows below use. Their CASE takes the first branch
    // that fits, so message 1111, a multiple of both 11 and 101, has no time rather than an early
    // one.
    admin.ok("channel.create", {{"workspace_id", 1}, {"name", "busy"}});
    // 40,000 messages of channel 1: three share each second, every eleventh is dated before the
    // rest, every hundred-and-first has no time, every seventh is a reply and every thirteenth is
    // deleted. Then 3,000 of channel 2, so that any cursor here is far behind the newest.
    sql(R"(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 43000)
        INSERT INTO messages (id, channel_id, user_id, thread_id, created_at, data)
        SELECT i, channel, 2, thread, time, json_object(
            'id', i, 'channel_id', channel, 'user_id', 2, 'content', '', 'thread_id', thread,
            'created_at', '', 'updated_at', '', 'edited_at', NULL,
            'deleted_at', CASE WHEN i % 13 = 0 THEN 'then' END)
        FROM (SELECT i, CASE WHEN i > 40000 THEN 2 ELSE 1 END AS channel,
                     CASE WHEN i % 7 = 0 THEN 1 END AS thread,
                     CASE WHEN i % 101 = 0 THEN NULL WHEN i % 11 = 0 THEN datetime(-i, 'unixepoch')
                          ELSE datetime(i / 3, 'unixepoch') END AS time FROM n))");
    // The reference answer. Rows without a time sort last in descending order, and a `before`
    // bound leaves them out because a comparison with NULL is not true. The second column marks
    // deleted rows instead of filtering them in SQL, so that they still count towards LIMIT. A
    // limit of -1 means none.
    const auto one_statement = [&](Id since_id, std::int64_t limit, const std::string& before) {
        const auto rows = sql(fmt::format(
            R"(
            SELECT id, json_type(data, '$.deleted_at') = 'text' FROM messages
            WHERE channel_id = 1 AND thread_id IS NULL AND id > {} {}
            ORDER BY created_at DESC, id DESC LIMIT {})",
            since_id, before.empty() ? "" : "AND created_at < '" + before + "'", limit));
        std::vector<std::string> ids;
        for (const auto& row : split(rows, '\n')) {
            // The empty check covers a result without rows, as for a cursor at 40000, the last
            // message of channel 1.
            if (!row.empty() && !row.ends_with("|1")) {
                ids.emplace_back(row.substr(0, row.find('|')));
            }
        }
        // The statement picks from the newest down, while the service answers with the oldest
        // first.
        std::ranges::reverse(ids);
        return fmt::format("[{}]", fmt::join(ids, ","));
    };
    for (const Id since_id : {0, 1, 20000, 39000, 39990, 40000}) {
        for (const std::int64_t limit : {50, 3, -1}) {
            // 02:00:00 is second 7200, so of the messages dated i / 3 it admits those below 21600.
            // The bound in 1969 admits only messages dated backwards, namely multiples of 11 above
            // 3600.
            for (const std::string before : {"", "1970-01-01 02:00:00", "1969-12-31 23:00:00"}) {
                Json params = {{"channel_id", 1}, {"since_id", since_id}, {"limit", limit}};
                if (!before.empty()) params["before"] = before;
                EXPECT_EQ(each(bob.ok("message.list", params), "id"),
                          one_statement(since_id, limit, before))
                    << params;
            }
        }
    }
}

TEST_F(DevMessages, APageOfMoreMessagesThanSqliteCanBindGetsItsReactions) {
    // Debian's SQLite binds up to 250,000 values. Rows that do not parse keep the reply small.
    sql(bulk_insert(1, 1) + R"(;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250001)
        INSERT INTO messages (channel_id, user_id, data) SELECT 1, 2, '{"deleted_at":""}' FROM n)");
    bob.ok("message.react", {{"message_id", 1}, {"emoji", "x"}});
    // A limit of -1 puts all 250,002 stored messages on the page, so a lookup of reactions that
    // bound one value for each would pass SQLite's limit. Only message 1 may come back, with its
    // one reaction.
    EXPECT_EQ(each(bob.ok("message.list", {{"channel_id", 1}, {"limit", -1}}), "reactions"),
              R"([[{"emoji":"x","user_id":3}]])");
}

TEST_P(Messages, AreFoundByPhraseInTheCallersChannels) {
    for (const auto* text : {"a red fox ran through the long grass", "red fox", "fox red",
                             "red OR fox", "red fox gone", "red fox old"}) {
        send(alice, text);
    }
    // Both calls must also take the old text out of the search. Messages 5 and 6 held the phrase
    // `red fox` and would otherwise turn up in the first query.
    alice.ok("message.delete", {{"id", 5}});
    alice.ok("message.update", {{"id", 6}, {"content", "fresh"}});
    const auto ids = [&](std::string_view query, Json params = Json::object()) {
        params["query"] = query;
        return each(bob.ok("message.search", params), "id");
    };
    // Message 2 ranks first because its text is shorter for the same match. Message 3 has both
    // words, but in the wrong order for a phrase.
    EXPECT_EQ(ids("red fox"), "[2,1]");
    // The length is given because the literal contains a NUL, where a view made from the bare
    // pointer would end. Neither the unpaired quote nor the NUL may upset the query: it finds the
    // same phrase, and the limit keeps the best match.
    EXPECT_EQ(ids(std::string_view("\"red\0fox", 8), {{"limit", 1}, {"workspace_id", 1}}), "[2]");
    // OR is a plain word of the phrase here; as an operator it would have matched messages 1, 2
    // and 3 as well.
    EXPECT_EQ(ids("red OR fox"), "[4]");
    EXPECT_EQ(ids("fresh"), "[6]");
    EXPECT_EQ(ids(""), "[]");
    EXPECT_EQ(ids("fox", {{"workspace_id", 2}}), "[]");
    // Someone outside the channel gets an empty result rather than a refusal, unlike in
    // `message.list`.
    EXPECT_EQ(mallory.text("message.search", {{"query", "fox"}}), "[]");
}

// A search ranks its matches a run of ids at a time. On a store that does not change, it must
// answer exactly as one statement over every match: the same messages in the same order, with
// equal ranks in the order of their ids.
TEST_P(Messages, FoundInStepsAreThoseOfOneStatementInItsOrder) {
    admin.ok("channel.create", {{"workspace_id", 1}, {"name", "elsewhere"}});
    // Texts of many lengths, with the word once or more, so that ranks differ and many are equal.
    // Every fourth message is in a channel that bob cannot read, and every fiftieth is deleted
    // but still indexed, so that it is dropped only after the limit, as the statement drops it.
    const auto store = [&](int first, int last) {
        // Every text contains `fox`: the cut starts at position 13 at the latest, which still
        // leaves the last word of the base text. For i = 1 the result is `ox fox red fox w a b`.
        // The search index is filled here by hand since these rows bypass the service, and BETWEEN
        // keeps a second call from indexing the earlier rows again.
        sql(fmt::format(R"(
            WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1}),
            texts AS (SELECT i, substr('fox fox red fox ', 1 + i % 13) || printf('%.*c', i % 29, 'w')
                                || CASE WHEN i % 3 = 0 THEN ' red fox' ELSE ' a b' END AS text
                      FROM n)
            INSERT INTO messages (id, channel_id, user_id, created_at, data)
            SELECT i, channel_id, 2, '', json_object(
                'id', i, 'channel_id', channel_id, 'user_id', 2, 'content', text, 'thread_id', NULL,
                'created_at', '', 'updated_at', '', 'edited_at', NULL,
                'deleted_at', CASE WHEN i % 50 = 0 THEN 'then' END)
            FROM (SELECT *, CASE WHEN i % 4 = 0 THEN 2 ELSE 1 END AS channel_id FROM texts);
            INSERT INTO messages_fts (rowid, content)
            SELECT id, data ->> 'content' FROM messages WHERE id BETWEEN {0} AND {1})",
                        first, last));
    };
    const auto one_statement = [&](std::string_view phrase, const Json& params) {
        // The fallback of 50 has to equal the service's default limit, or the cases without a
        // limit would compare pages of different sizes.
        const auto limit = params.value("limit", std::int64_t{50});
        // An absent workspace is dumped as `null`, which SQL reads as NULL, so `{1} IS NULL` then
        // lets rows of any workspace through.
        const auto workspace = params.value("workspace_id", Json()).dump();
        // The statement that searched before it went in steps.
        const auto rows = sql(fmt::format(R"(
            SELECT m.id, json_type(m.data, '$.deleted_at') = 'text'
            FROM messages_fts fts JOIN messages m ON m.id = fts.rowid
            WHERE messages_fts MATCH '"{0}"'
              AND ({1} IS NULL OR EXISTS (
                      SELECT 1 FROM channels WHERE id = m.channel_id AND workspace_id = {1}))
              AND EXISTS (SELECT 1 FROM channel_members
                          WHERE channel_id = m.channel_id AND user_id = {2})
            ORDER BY fts.rank LIMIT {3})",
                                          phrase, workspace, bob_id, limit));
        auto ids = Json::array();
        for (const auto& row : split(rows, '\n')) {
            // stoll stops at the bar, so `12|0` gives 12. Rows marked as deleted are skipped after
            // LIMIT has been applied, so a page may hold fewer ids than its limit.
            if (!row.ends_with("|1") && !row.empty()) ids.push_back(std::stoll(std::string(row)));
        }
        return json_text(ids);
    };
    const auto expect_the_same = [&] {
        // The limit of 9000 cuts only the larger store, where 15,000 messages are in channel 1.
        // The phrase `w a` needs a lone w before ` a b`, so it picks out far fewer texts than
        // `fox`.
        for (const auto& [phrase, params] :
             {std::pair<std::string_view, Json>{"fox", Json::object()},
              {"fox", {{"limit", 1}}},
              {"fox", {{"limit", 9000}}},
              {"fox", {{"limit", -1}}},
              {"red fox", {{"limit", 500}, {"workspace_id", 1}}},
              {"fox", {{"workspace_id", 2}}},
              {"w a", {{"limit", 20}}},
              {"nowhere", Json::object()}}) {
            auto search = params;
            search["query"] = phrase;
            const auto found = bob.ok("message.search", search);
            EXPECT_EQ(each(found, "id"), one_statement(phrase, params)) << phrase << ' ' << params;
        }
    };
    store(1, 300);
    expect_the_same();
    // Past one run of matches, and with ids far apart.
    store(301, 20000);
    // The last thousand ids become 19,001,000 to 20,000,000, above every id in use, so no row
    // collides with another on the way. The record and the search index must move along with the
    // column, or the join and the reported ids would no longer agree.
    sql("UPDATE messages SET id = id * 1000, data = json_set(data, '$.id', id * 1000) "
        "WHERE id > 19000; "
        "UPDATE messages_fts SET rowid = rowid * 1000 WHERE rowid > 19000");
    expect_the_same();
    EXPECT_EQ(bob.text("message.search", {{"query", "fox"}, {"limit", 0}}), "[]");
}

TEST_P(Messages, ReactionsAreAnnouncedAsTheWholeList) {
    send(alice, "hi");
    listen();
    const Json up = {{"message_id", 1}, {"emoji", "👍"}};
    const Json plain = {{"message_id", 1}, {"emoji", ""}};
    EXPECT_EQ(bob.text("message.react", up), R"({"emoji":"👍","message_id":1,"user_id":3})");
    // Reacting twice with the same emoji succeeds and is announced again, with the list unchanged.
    bob.ok("message.react", up);
    EXPECT_EQ(alice.ok("message.toggle_react", plain)["action"], "added");
    EXPECT_EQ(bob.ok("message.toggle_react", up)["action"], "removed");
    // Nothing is left to remove, so nothing is announced: five calls changed or repeated a
    // reaction, but only four events are expected below.
    EXPECT_EQ(bob.text("message.unreact", up), R"({"removed":false})");

    const auto announced = [](std::string_view list) {
        return fmt::format(
            R"([2,3] {{"type":"message.reacted","message_id":1,"channel_id":1,"reactions":[{}]}})",
            list);
    };
    const std::string bobs = R"({"emoji":"👍","user_id":3})";
    const std::string alices = R"({"emoji":"","user_id":2})";
    EXPECT_THAT(events(), ElementsAre(announced(bobs), announced(bobs),
                                      announced(bobs + ',' + alices), announced(alices)));

    for (const auto* method : {"message.react", "message.toggle_react"}) {
        // Only dev mode lets someone outside the channel react.
        EXPECT_EQ(mallory.outcome(method, up), mode == Mode::dev ? "ok" : not_a_member);
    }
    alice.ok("message.delete", {{"id", 1}});
    alice.ok("channel.member.remove", {{"channel_id", 1}, {"user_id", alice_id}});
    EXPECT_EQ(bob.outcome("message.react", up), "NotFound: Message 1 has been deleted");
    // Taking a reaction back needs neither a live message nor membership: the message is deleted
    // and alice has left the channel, yet her reaction is removed.
    EXPECT_EQ(alice.text("message.unreact", plain), R"({"removed":true})");
}

TEST_P(Messages, ArePinnedUpToTheCap) {
    // json('true') stores a boolean, where a bare 'true' would become a string. With 99 messages
    // pinned, message 100 gets the last place. The final row holds no JSON at all, which counting
    // and listing pins must withstand.
    sql(bulk_insert(1, 99, ", 'pinned', json('true')") + ';' + bulk_insert(100, 101) +
        "; INSERT INTO messages (channel_id, user_id, data) VALUES (1, 2, '')");
    listen();
    EXPECT_EQ(bob.text("message.pin", {{"id", 100}}), R"({"id":100,"pinned":true})");
    EXPECT_EQ(last_activity(), R"(1|3|message.pin|{"channel_id":1,"id":100})");
    EXPECT_EQ(bob.ok("message.list_pinned", {{"channel_id", 1}})[0]["pinned_by"], bob_id);
    EXPECT_EQ(bob.outcome("message.pin", {{"id", 101}}),
              "Conflict: channel has reached the 100 pin cap — unpin something first");
    bob.ok("message.unpin", {{"id", 100}});
    // Keys come out in alphabetical order, so `reactions` directly after `pinned` also proves that
    // `pinned_by` is gone.
    EXPECT_THAT(bob.text("message.get", {{"id", 100}}), HasSubstr(R"("pinned":false,"reactions")"));
    // The refused pin of 101 came between these two calls and must not have been announced.
    EXPECT_THAT(
        events(),
        ElementsAre(
            R"([2,3] {"type":"message.pin_updated","message_id":100,"channel_id":1,"pinned":true})",
            R"([2,3] {"type":"message.pin_updated","message_id":100,"channel_id":1,"pinned":false})"));
    // Message 101 takes the place that 100 gave up, and pinning it again is not refused although
    // the cap is reached. Deleting the pinned message 1 frees another place, which lets 100 back
    // in.
    alice.expect({
        {"message.pin", {{"id", 101}}, "ok"},
        {"message.pin", {{"id", 101}}, "ok"},
        {"message.delete", {{"id", 1}}, "ok"},
        {"message.pin", {{"id", 100}}, "ok"},
    });
    // Message 1 is deleted by now, so the refusal shows that membership is checked before
    // deletion.
    mallory.expect({{"message.pin", {{"id", 1}}, not_a_member},
                    {"message.pin", {{"id", 999}}, "NotFound: Message 999 not found"}});
}

// The indexes of live and pinned messages read every record that is written; no stored text may
// make that fail, nor the reads that use them.
TEST_P(Messages, AnyStoredTextCanBeWrittenBesideTheIndexes) {
    // The inserted rows get ids from 101 on. Writing `data` back unchanged makes the indexes take
    // in each record on an update too, and the last statement repeats this for an empty text held
    // as a BLOB.
    sql(bulk_insert(100, 100) + R"(;
        INSERT INTO messages (channel_id, user_id, thread_id, data) VALUES
            (1, 2, NULL, X'00FF7B'), (1, 2, NULL, ''), (1, 2, NULL, '{'), (1, 2, NULL, '[1]'),
            (1, 2, NULL, '"text"'), (1, 2, NULL, 'null'), (1, 2, NULL, '{"deleted_at":1}'),
            (1, 2, 100, X'7B7D'), (1, 2, 100, '{"pinned":0}'), (1, 2, 100, '{'), (1, 2, 100, 'null');
        UPDATE messages SET data = data;
        UPDATE messages SET data = CAST(data AS BLOB) WHERE data = '')");
    bob.ok("message.pin", {{"id", 100}});
    // Valid JSON without a `deleted_at` is live, whatever else it holds.
    EXPECT_EQ(bob.text("read.unread_counts", {{"workspace_id", 1}}), R"({"1":4})");
    // Four replies name message 100, and only the one holding `{` is not counted, since it is not
    // valid JSON.
    EXPECT_EQ(each(bob.ok("thread.list", {{"channel_id", 1}}), "reply_count"), "[3]");
    EXPECT_EQ(each(bob.ok("message.list_pinned", {{"channel_id", 1}}), "id"), "[100]");
}

TEST_P(Messages, OfPinsThatRaceForTheLastPlaceExactlyOneLands) {
    // With 99 pins in place, eight messages compete for a single place under the cap.
    sql(bulk_insert(1, 99, ", 'pinned', json('true')") + ';' + bulk_insert(100, 107));
    std::vector<std::future<std::string>> pins;
    for (Id id = 100; id <= 107; ++id) {
        // Each task has a client of its own, and launch::async starts it on its own thread.
        // Deferred tasks would run one after another inside `get()`, and there would be no race.
        pins.push_back(std::async(std::launch::async, [this, id] {
            return Client(server, "bob@example.test",
                          mode == Mode::dev ? std::optional(bob_id) : std::nullopt)
                .outcome("message.pin", {{"id", id}});
        }));
    }
    // A future gives its result only once, which suffices because count applies the projection
    // once to each element. The reference is not const since `get()` changes the future.
    EXPECT_EQ(std::ranges::count(pins, "ok", [](auto& pin) { return pin.get(); }), 1);
    EXPECT_EQ(std::ssize(bob.ok("message.list_pinned", {{"channel_id", 1}})), 100);
}

TEST_P(Messages, AThreadHoldsTheLiveRepliesInItsOwnChannel) {
    for (int root = 1; root <= 3; ++root) send(alice, "root");
    // Replies 4, 5 and 6 go to root 1, reply 7 to root 2 and reply 8 to root 3. Deleting 5 and 7
    // then leaves root 2 without a live reply.
    for (const int root : {1, 1, 1, 2, 3}) send(bob, "reply", {{"thread_id", root}});
    for (const int reply : {5, 7}) bob.ok("message.delete", {{"id", reply}});
    admin.ok("channel.create", {{"workspace_id", 1}, {"name", "elsewhere"}});
    // These messages lie in channel 2 but name roots of channel 1. They must not raise the count
    // of root 1 or bring root 2 back into the list.
    for (const int root : {1, 2}) send(admin, "injected", {{"channel_id", 2}, {"thread_id", root}});

    const auto roots = bob.ok("thread.list", {{"channel_id", 1}});
    // Two lists joined into one text: the ids [3,1], then their reply counts [1,2].
    EXPECT_EQ(each(roots, "id") + each(roots, "reply_count"), "[3,1][1,2]");
    EXPECT_EQ(each(bob.ok("thread.replies", {{"thread_id", 1}}), "id"), "[4,6]");
    // Replies are taken oldest first, and the limit counts deleted ones: 4 and 5 fill the page,
    // then 5 is dropped.
    EXPECT_EQ(each(bob.ok("thread.replies", {{"thread_id", 1}, {"limit", 2}}), "id"), "[4]");
    EXPECT_EQ(bob.text("thread.replies", {{"thread_id", 99}}), "[]");
    alice.ok("message.delete", {{"id", 3}});
    // Root 3 leaves the list with its deletion although its reply 8 is still live.
    EXPECT_EQ(each(bob.ok("thread.list", {{"channel_id", 1}}), "id"), "[1]");
    mallory.expect({{"thread.replies", {{"thread_id", 1}}, not_a_member},
                    {"thread.list", {{"channel_id", "1"}}, not_an_integer("channel_id")}});
}

TEST_P(Messages, MentionsGoByAliasAndThenByName) {
    // User 1 gets the name `bob` to compete with bob's alias, and user 0 has a record that is not
    // JSON. The lookup must prefer the alias and get past the broken record.
    sql("UPDATE users SET data = json_set(data, '$.name', 'bob') WHERE id = 1;"
        "UPDATE users SET data = json_set(data, '$.name', 'Zoë_1') WHERE id = 4;"
        "INSERT INTO users (id, data) VALUES (0, '')");
    listen();
    // Three mentions come of this: `@bob` ends at the comma, `a@Zoë_1!` counts although it follows
    // a letter, and `@@bob` counts once. alice gets none for naming herself, and `@Bob` fails
    // because case matters.
    const std::string text = "@bob, @alice @Bob @nobody a@Zoë_1! @@bob";
    send(alice, text);
    const auto mention = [&](Id user) {
        return fmt::format(
            R"([{1}] {{"type":"mention.created","mention":{{"channel_id":1,"content":"{0}","message_id":1,"sender_id":2,"user_id":{1}}}}})",
            text, user);
    };
    EXPECT_THAT(events(),
                ElementsAre(HasSubstr("message.created"), mention(3), mention(4), mention(3)));

    // The new text names nobody, yet the mention remains, and its content follows the edited
    // message rather than the text first sent.
    alice.ok("message.update", {{"id", 1}, {"content", "edited"}});
    EXPECT_EQ(mallory.text("mention.list"),
              R"([{"channel_id":1,"content":"edited","created_at":"<time>","id":2,"message_id":1,)"
              R"("read":false,"sender_id":2,"sender_name":"alice","user_id":4}])");
}

TEST_F(DevMessages, ThousandsOfUnknownNamesDoNotStallTheService) {
    sql(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
           INSERT INTO users (alias, data) SELECT 'user' || i, data FROM n, users WHERE id = 1)");
    // The one known name is the last alias inserted. The 7,000 others are the hexadecimal numbers
    // 0 to 1b57, whose digits cannot spell `user`.
    std::string text = "@user5000";
    for (int i = 0; i < 7000; ++i) text += fmt::format(" @{:x}", i);

    // A scan for each name takes half a minute; one pass takes milliseconds.
    const auto start = std::chrono::steady_clock::now();
    send(alice, text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(sql("SELECT alias FROM mentions JOIN users ON users.id = user_id"), "user5000");
}

TEST_P(Messages, OnlyOnesOwnMentionsAreMarkedRead) {
    send(alice, "@bob @bob @bob");
    // The reply reports success even for a mention of someone else, but nothing is changed:
    // mention 1 is still among bob's unread ones below.
    EXPECT_EQ(mallory.text("mention.mark_read", {{"mention_id", 1}}),
              R"({"mention_id":1,"read":true})");
    // A `user_id` in the call does not choose whose mentions are marked; the reply names the
    // caller, 4.
    EXPECT_EQ(mallory.text("mention.mark_read", {{"user_id", bob_id}}),
              R"({"marked_read":0,"user_id":4})");
    bob.ok("mention.mark_read", {{"mention_id", 2}});
    EXPECT_EQ(each(bob.ok("mention.list", {{"unread_only", true}}), "id"), "[3,1]");
    EXPECT_EQ(bob.text("mention.mark_read"), R"({"marked_read":2,"user_id":3})");
    EXPECT_EQ(each(bob.ok("mention.list"), "read"), "[true,true,true]");
    EXPECT_EQ(nobody.outcome("mention.mark_read"),
              mode == Mode::dev ? "Invalid: either `mention_id` or `user_id` is required"
                                : "Unauthenticated");
}

TEST_F(MessageAccess, ARightInTheWorkspaceStandsInForMembershipAndAuthorship) {
    send(alice, "hi");
    // The update must stand before the delete, since in the second round a deleted message could
    // no longer be edited. In the first round each call is refused, so message 1 is still there
    // for the second.
    std::vector<Case> calls{
        {"message.send", {{"channel_id", 1}, {"content", "x"}}, lacks(mallory_id, "message.send")},
        {"typing.relay", {{"channel_id", 1}, {"kind", "stop"}}, lacks(mallory_id, "message.send")},
        {"message.update", {{"id", 1}, {"content", "x"}}, lacks(mallory_id, "message.update")},
        {"message.delete", {{"id", 1}}, lacks(mallory_id, "message.delete")},
    };
    mallory.expect(calls);
    // The grant is all that changes between the two rounds, so it alone must turn the refusals
    // into successes.
    grant(mallory_id, "workspace_admin", {1});
    for (auto& call : calls) call.outcome = "ok";
    mallory.expect(calls);
}

}  // namespace
}  // namespace vesk::test
