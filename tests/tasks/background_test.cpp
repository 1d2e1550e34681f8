/*
 * Runs the huddle reaper and the attachment cleanup inside the test process, against the database
 * and files of a running server. Tests build up state through the server's API, shift its
 * timestamps by SQL, then open a second `AppState` on the same storage and give it to a pass or a
 * loop. Results are read back from the database, the captured log and the published events.
 */
#include "core/src/time.hpp"
#include "db/records.hpp"
#include "tasks/attachment_cleanup.hpp"
#include "tasks/huddle_reaper.hpp"
#include "tests/support/fixture.hpp"
#include "tests/support/livekit_stand_in.hpp"
#include "tests/support/log_capture.hpp"

namespace vesk::test {
namespace {

/// The loops run in this process, with periods of their own, on what the real service has stored.
class Background : public World {
protected:
    AppState& open_state(const std::optional<LiveKitConfig>& livekit = std::nullopt) {
        // NOLINTNEXTLINE(modernize-make-unique): it cannot name the members.
        state.reset(new AppState{
            .livekit = livekit,
            .storage = std::make_unique<LocalStorage>(server.files()),
            .db = Database(open_database(server.database()), server.database(), 2),
        });
        return *state;
    }

    /// A huddle in a channel of its own, which Alice joined when it started, `age` ago.
    void start_huddle(std::chrono::seconds age) {
        // The API stamps the current time, so the age is produced afterwards by moving both the
        // start of the room and the joining of its participants back.
        const auto channel =
            alice.ok("channel.create", {{"workspace_id", 1}, {"name", "x"}, {"kind", "dm"}})["id"];
        const auto id = alice.ok("huddle.start", {{"channel_id", channel}})["id"].get<Id>();
        alice.ok("huddle.join", {{"room_id", id}});
        sql(fmt::format(
            "UPDATE rooms SET data = json_set(data, '$.created_at', '{0}') WHERE id = {1};"
            "UPDATE room_participants SET data = json_set(data, '$.joined_at', '{0}') WHERE "
            "room_id = {1}",
            utc_text(utc_now() - age), id));
    }

    // Declared before `state` and so destroyed after it, which keeps the log captured while the
    // state is torn down.
    LogCapture log;
    std::unique_ptr<AppState> state;
};

// Rooms 1 to 6 take one case each: 1 is empty and ends, 2 still has a participant, 3 is joined
// during the poll, 4 gets an HTTP error, 5 has lost its message, and 6 is only 200 seconds old.
TEST_F(Background, TheReaperEndsOnlyAbandonedHuddles) {
    for (const auto age : {400s, 400s, 400s, 400s, 400s, 200s}) start_huddle(age);
    sql("DELETE FROM messages WHERE id = 5; INSERT INTO rooms (workspace_id, data) VALUES (1, '')");
    const LiveKitStandIn livekit(LiveKitStandIn::Transport::http, [&](const std::string& room) {
        EXPECT_NE(room, "huddle-6") << "too young to be asked about";
        // This runs while the pass waits for its reply, so it would get stuck here if the pass
        // kept the database locked during the poll.
        EXPECT_EQ(count_rows(*state->db.lock(), Table::users), 4) << "the lock is free meanwhile";
        if (room == "huddle-3") {
            // Alice joins after the question was asked, and the reply still says that nobody is
            // there. The reaper has to notice the newer row in the database.
            Client(server, "alice@example.test").ok("huddle.join", {{"room_id", 3}});
        }
        return http_response(room == "huddle-4" ? 503 : 200,
                             participants_reply(room == "huddle-2" ? 1 : 0));
    });
    // Subscribed before the pass, so that its events are received.
    FanoutChannel::Receiver events(open_state().fanout_tx);
    huddle_reaper_pass(
        *state, {.base_url = *room_service_url(livekit.config().url), .config = livekit.config()});

    EXPECT_EQ(sql("SELECT id, data ->> 'status' FROM rooms WHERE id < 7 AND data ->> 'ended_at' "
                  "NOT NULL"),
              "1|ended");
    // Only the participants of room 1 are gone. Room 5 keeps its own because its ending was rolled
    // back as a whole.
    EXPECT_EQ(sql("SELECT group_concat(room_id) FROM room_participants"), "2,3,4,5,6");
    // 400 seconds are 6 minutes and 40 seconds, shown as whole minutes.
    EXPECT_EQ(alice.ok("message.get", {{"id", 1}})["content"],
              "🎧 Huddle ended · 6 minutes · 1 person");
    const auto published = events.receive(SIZE_MAX).envelopes;
    // One event in all: the ending of room 5 that was rolled back must not be announced.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0]->frame().substr(4),
              R"({"recipients":[2],"event":{"type":"huddle.ended","room_id":1}})");

    for (const auto* line :
         {"[INFO] huddle reaper: force-ended room 1 (distinct_joiners=1)",
          "[WARN] huddle reaper: room 3 has 1 live joiner(s) that arrived after the LiveKit poll — "
          "not ending",
          "[WARN] huddle reaper: list_participants(huddle-4) failed, skipping: HTTP status 503",
          "[ERROR] huddle reaper: rolling back force-end of room 5 — anchor flip failed: "}) {
        EXPECT_THAT(log.text(), HasSubstr(line));
    }
    EXPECT_THAT(log.text(), Not(HasSubstr(livekit_secret)));
}

TEST_F(Background, TheReaperLoopUsesTheConfiguredServer) {
    start_huddle(400s);
    const LiveKitStandIn livekit(LiveKitStandIn::Transport::http, [](const std::string& /*room*/) {
        // The huddle is expected to end on this reply, so a successful response with an empty body
        // has to count as a room without participants.
        return http_response(200, "");
    });
    // Declared after `livekit`, so the loop's handle is destroyed before the server that it polls.
    const auto loop = spawn_huddle_reaper(open_state(livekit.config()), 10ms);
    EXPECT_TRUE(eventually([&] { return sql("SELECT data ->> 'status' FROM rooms") == "ended"; }));
}

TEST_F(Background, TheCleanupLoopRemovesUploadsPendingForADay) {
    upload(alice, "old");
    upload(alice, "young");
    // The two ages lie an hour on either side of the limit of one day, so just the first upload is
    // due.
    sql("UPDATE attachments SET created_at = datetime('now', iif(id = 1, '-25 hours', '-23 "
        "hours'))");
    const auto loop = spawn_attachment_cleanup(open_state(), 10ms);
    ASSERT_TRUE(eventually([&] { return !log.text().empty(); }));
    // The whole log is compared, so a later pass that finds nothing to remove must not add a line.
    EXPECT_EQ(log.text(), "[INFO] attachment cleanup tick deleted_rows=1 removed_files=1\n");
    EXPECT_EQ(sql("SELECT id FROM attachments"), "2");
}

TEST_F(Background, AFailedCleanupPassIsLoggedAndTheLoopGoesOn) {
    auto& opened = open_state();
    // Done after the state is opened, so that opening still finds the table under its usual name.
    // From here on the cleanup's query fails.
    sql("ALTER TABLE attachments RENAME TO kept");
    const auto loop = spawn_attachment_cleanup(opened, 10ms);
    const std::string failure =
        "[WARN] attachment cleanup failed error=\"Internal: no such table: attachments\"\n";
    // Two reports show that the loop went on after its first failure. More may have arrived by the
    // time the text is read, so the next line compares only the start.
    ASSERT_TRUE(eventually([&] { return log.text().size() >= 2 * failure.size(); }));
    EXPECT_EQ(log.text().substr(0, 2 * failure.size()), failure + failure);
}

}  // namespace
}  // namespace vesk::test
