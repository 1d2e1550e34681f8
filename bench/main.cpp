// Drives the release executable over its sockets, and prints each figure beside a reference taken
// in the same run. Arguments choose among: ping, send, list, beside, wal, mentions, memory, history
// and unread. The last two share one long history, which is made once.

#include <algorithm>
#include <filesystem>
#include <future>
#include <list>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/load.hpp"
#include "core/src/error.hpp"
#include "core/src/time.hpp"
#include "db/database.hpp"

namespace vesk::bench {
namespace {

constexpr int rounds = 5;
constexpr const char* message_text = "The quick brown fox jumps over the lazy dog";

using Measure = std::function<double()>;

const Arguments dev_options{"--auth-mode=dev", "--seed-dev-users"};

struct DevServer : Server {
    DevServer() { start(dev_options); }
};

std::string request(std::string_view method, const Json& params) {
    return http_post(rpc_body(method, params));
}

/// Names its sender by `user_id`: a `caller_id` would be rate limited.
std::string send_request(std::string_view content, Id channel_id = 1) {
    return request("message.send",
                   {{"channel_id", channel_id}, {"user_id", 1}, {"content", content}});
}

Measure rate_of(const Path& socket, const std::string& text, int connections) {
    return [=] { return drive(socket, text, connections).per_second; };
}

void print_row(std::string_view work, const std::string& figure, std::string_view reference,
               const std::string& verdict) {
    fmt::print("| {} | {} | {} | {} |\n", work, figure, reference, verdict);
    std::fflush(stdout);
}

/// Measures the two in turn, so that they meet the same conditions, and prints the medians.
void compare(std::string_view work, const Measure& measure, std::string_view reference_name,
             const Measure& reference, double goal) {
    std::array<double, rounds> figures{};
    std::array<double, rounds> references{};
    for (int i = 0; i < rounds; ++i) {
        references[i] = reference();
        figures[i] = measure();
    }
    std::ranges::sort(figures);
    std::ranges::sort(references);
    const auto figure = figures[rounds / 2];
    const auto base = references[rounds / 2];
    print_row(work, fmt::format("{:.0f}/s", figure),
              fmt::format("{}: {:.0f}/s", reference_name, base),
              fmt::format("{:.2f} (goal {:.3g}{})", figure / base, goal,
                          figure / base < goal ? ", MISSED" : ""));
}

void ping() {
    const TempDir dir;
    write_file(dir / "nginx.conf", replace_all(R"(
        daemon off; worker_processes 4; pid DIR/nginx.pid;
        events {}
        http {
            access_log DIR/access.log; keepalive_requests 1000000000;
            client_body_temp_path DIR/t; proxy_temp_path DIR/t; fastcgi_temp_path DIR/t;
            uwsgi_temp_path DIR/t; scgi_temp_path DIR/t;
            server {
                listen unix:DIR/nginx.sock;
                default_type application/json;
                return 200 '{"id":1,"jsonrpc":"2.0","result":{"pong":true}}';
            }
        })",
                                               "DIR", dir.path().native()));
    const Process nginx({"nginx", "-e", "stderr", "-c", dir / "nginx.conf"}, {}, dir.path());
    if (!eventually([&] { return path_exists(dir / "nginx.pid"); })) {
        throw std::runtime_error(nginx.err());
    }

    const DevServer server;
    const auto text = request("system.ping", Json::object());
    compare("`system.ping`, 32 connections", rate_of(server.rpc_socket(), text, 32), "nginx",
            rate_of(dir / "nginx.sock", text, 32), 0.9);
}

/// The writes of one `message.send` and nothing else.
void bare_send(Connection& db) {
    const auto now = utc_now_text();
    Transaction tx{db};
    const auto id = db.insert(
        "INSERT INTO messages (channel_id, user_id, created_at, data) VALUES (1, 1, ?1, '')", now);
    db.execute("UPDATE messages SET data = ?1 WHERE id = ?2",
               fmt::format(
                   R"({{"channel_id":1,"content":"{0}","created_at":"{1}","deleted_at":null,)"
                   R"("edited_at":null,"id":{2},"thread_id":null,"updated_at":"{1}","user_id":1}})",
                   message_text, now, id),
               id);
    db.execute("INSERT OR REPLACE INTO messages_fts(rowid, content) VALUES (?1, ?2)", id,
               message_text);
    db.execute(
        "INSERT INTO activity_log (workspace_id, user_id, action, data) VALUES (1, 1, "
        "'message.send', ?1)",
        fmt::format(R"({{"channel_id":1,"id":{},"thread_id":null}})", id));
    tx.commit();
}

void send() {
    const DevServer server;
    const auto text = send_request(message_text);
    const auto alone = rate_of(server.rpc_socket(), text, 32);

    const TempDir dir;
    auto bare = open_database(dir / "bare.db");
    compare(
        "`message.send`, 32 connections", alone, "bare SQLite",
        [&] { return calls_per_second([&] { bare_send(bare); }); }, 0.85);

    const auto with_readers = [&] {
        const EventReaders readers(server.events_socket(), 100);
        const auto throughput = drive(server.rpc_socket(), text, 32);
        if (!readers.all_received(throughput.answered)) {
            throw std::runtime_error("a reader missed events");
        }
        return throughput.per_second;
    };
    compare("the same with 100 event readers, none missing one", with_readers, "no readers", alone,
            0.6);
}

/// Runs `insert` over a table `n` of the numbers `i` from 1 to `count`.
void insert_many(const Server& server, int count, std::string_view insert) {
    server.sql(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) {};"
        "PRAGMA wal_checkpoint(TRUNCATE)",
        count, insert));
}

/// Channels 2 to `last` of workspace 1, copies of channel 1, with users 1 and 2 as members.
void add_channels(const Server& server, int last) {
    server.sql(fmt::format(R"(
        WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < {})
        INSERT INTO channels (id, workspace_id, data)
        SELECT i, workspace_id, json_set(data, '$.id', i, '$.name', 'channel-' || i)
        FROM n, channels WHERE channels.id = 1;
        INSERT OR IGNORE INTO channel_members (channel_id, user_id, data)
        SELECT c.id, u.id, json_object('channel_id', c.id, 'user_id', u.id, 'role', 'member',
                                       'joined_at', '2026-01-01 00:00:00')
        FROM channels c, users u WHERE u.id IN (1, 2))",
                           last));
}

/// `count` messages from user 1, one a second, each in the channel that the SQL `channel` gives
/// for its number `i`.
void insert_messages(const Server& server, int count, std::string_view channel,
                     std::string_view content) {
    insert_many(server, count,
                fmt::format(R"(
        INSERT INTO messages (id, channel_id, user_id, created_at, data)
        SELECT i, channel, 1, time, json_object(
            'channel_id', channel, 'content', '{}', 'created_at', time, 'deleted_at', NULL,
            'edited_at', NULL, 'id', i, 'thread_id', NULL, 'updated_at', time, 'user_id', 1)
        FROM (SELECT i, {} AS channel, datetime(1700000000 + i, 'unixepoch') AS time FROM n))",
                            content, channel));
}

/// Twenty channels of workspace 1 with users 1 and 2 as members, and `count` messages spread over
/// them in turn, one a second. User 2 has read every channel to its end; user 1 none.
void store_workspace(const Server& server, int count) {
    add_channels(server, 20);
    insert_messages(server, count, "i % 20 + 1", message_text);
    server.sql(R"(
        INSERT INTO read_cursors (channel_id, user_id, data)
        SELECT channel_id, 2, json_object('channel_id', channel_id, 'last_read_at',
                                          '2026-01-01 00:00:00', 'last_read_msg', max(id),
                                          'user_id', 2)
        FROM messages GROUP BY channel_id)");
}

/// A service over a workspace of 1,000,000 messages, made once for every benchmark that needs it.
const DevServer& large_workspace() {
    static const DevServer server;
    [[maybe_unused]] static const bool stored = (store_workspace(server, 1'000'000), true);
    return server;
}

std::string unread_counts_request(Id user_id) {
    return request("read.unread_counts", {{"workspace_id", 1}, {"user_id", user_id}});
}

void list() {
    DevServer small;
    store_workspace(small, 10'000);
    const auto& large = large_workspace();
    const auto text = request("message.list", {{"channel_id", 1}});
    compare("`message.list`, 50 of 1,000,000 stored", rate_of(large.rpc_socket(), text, 1),
            "10,000 stored", rate_of(small.rpc_socket(), text, 1), 0.8);
    compare("the same, 32 connections", rate_of(large.rpc_socket(), text, 32), "1 connection",
            rate_of(large.rpc_socket(), text, 1), 7);
    const auto caught_up = unread_counts_request(2);
    compare("unread counts of a reader who is caught up, 1,000,000 stored",
            rate_of(large.rpc_socket(), caught_up, 1), "10,000 stored",
            rate_of(small.rpc_socket(), caught_up, 1), 1.0 / 3);
}

/// A row of times: the median, the 99th percentile and the longest, against their goals.
void print_latencies(std::string_view work, const Latencies& times, const Latencies& alone,
                     std::string_view goals, bool met) {
    print_row(work, times.summary(), fmt::format("alone: {}", alone.summary()),
              fmt::format("(goal {}{})", goals, met ? "" : ", MISSED"));
}

constexpr auto window = 20s;

/// What the calls that everyone makes met in the window: a look at one message every 10 ms, and a
/// sender of long messages back to back.
struct EverydayCalls {
    Latencies looks;
    Latencies sends;
};

std::string look_request() {
    return request("message.get", {{"id", 1}});
}

/// The same calls one after another, with nothing beside them.
EverydayCalls everyday_calls_alone(const Path& socket, const std::string& send) {
    return {latencies(socket, look_request(), 200), latencies(socket, send, 200)};
}

EverydayCalls everyday_calls(const Path& socket, const std::string& send) {
    Loop looks(socket, look_request(), 10ms);
    Loop sends(socket, send);
    std::this_thread::sleep_for(window);
    return {looks.stop(), sends.stop()};
}

double wal_mib(const Server& server) {
    return static_cast<double>(std::filesystem::file_size(Path(server.database()).concat("-wal"))) /
           (1 << 20);
}

/// Loops of reads that walk a whole history, beside the calls that everyone makes. `reads` names
/// the loops in the rows.
void beside_slow_reads(const Server& server, std::string_view reads,
                       const std::vector<std::string>& loops, const std::string& send) {
    const auto socket = server.rpc_socket();
    const auto alone = everyday_calls_alone(socket, send);

    server.sql("PRAGMA wal_checkpoint(TRUNCATE)");
    std::list<Loop> slow;
    for (const auto& text : loops) slow.emplace_back(socket, text);
    std::this_thread::sleep_for(100ms);
    const auto [got, sent] = everyday_calls(socket, send);

    print_latencies(fmt::format("`message.get` every 10 ms beside {} and a sender of 1,500-byte "
                                "messages, 20 s: median / 99th percentile / longest",
                                reads),
                    got, alone.looks, "median 20 ms, 99th percentile 20 ms, longest 100 ms",
                    got.median() <= 20 && got.p99() <= 20 && got.longest() <= 100);
    print_latencies("the sender's `message.send` calls in the same 20 s", sent, alone.sends,
                    "median 50 ms", sent.median() <= 50);
    const auto stalled =
        sent.time_over(500) / std::chrono::duration<double, std::milli>(window).count();
    print_row("share of the 20 s that the sender spends in sends of more than 0.5 s",
              fmt::format("{:.2f}", stalled), fmt::format("{} sends", sent.count()),
              fmt::format("(goal at most 0.10{})", stalled > 0.10 ? ", MISSED" : ""));
    const auto mib = wal_mib(server);
    print_row("size of the `-wal` file afterwards", fmt::format("{:.1f} MiB", mib), "",
              fmt::format("(goal at most 128 MiB{})", mib > 128 ? ", MISSED" : ""));
}

/// The median of a few calls, to show what the loops beside are made of.
void print_scale(std::string_view work, const Path& socket, const std::string& text) {
    print_row(fmt::format("{}, 3 calls, for scale: median / 99th percentile / longest", work),
              latencies(socket, text, 3).summary(), "", "");
}

void beside_unread_counts() {
    const auto& server = large_workspace();
    print_scale("whole-history unread counts", server.rpc_socket(), unread_counts_request(1));
    beside_slow_reads(server, "two loops of whole-history unread counts",
                      {unread_counts_request(1), unread_counts_request(1)},
                      send_request(std::string(1500, 'x')));
}

/// Readers hold snapshots, which must not keep checkpoints from bringing the log back.
void write_ahead_log() {
    DevServer server;
    store_workspace(server, 10'000);
    const auto list = request("message.list", {{"channel_id", 1}});
    auto listing =
        std::async(std::launch::async, [&] { return drive(server.rpc_socket(), list, 16, 5s); });
    drive(server.rpc_socket(), send_request(message_text), 16, 5s);
    listing.get();
    const auto mib = wal_mib(server);
    print_row("size of the `-wal` file after 5 s of 16 connections listing and 16 sending",
              fmt::format("{:.1f} MiB", mib), "",
              fmt::format("(goal at most 64 MiB{})", mib > 64 ? ", MISSED" : ""));
}

void mentions() {
    const DevServer server;
    insert_many(server, 5000, R"(
        INSERT INTO users (email, alias, external_id, data)
        SELECT name || '@example.test', name, name, json_set(data, '$.name', name, '$.alias', name)
        FROM (SELECT 'user' || i AS name FROM n), (SELECT data FROM users WHERE id = 1))");
    std::string names;
    for (int i = 0; i < 7000; ++i) names += fmt::format("@{:x} ", i);
    compare("a message of 7,000 @names, 5,000 users",
            rate_of(server.rpc_socket(), send_request(names), 1), "one unknown @name",
            rate_of(server.rpc_socket(), send_request("@nobody"), 1), 0.1);
}

void memory() {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    DevServer server;
    const auto report = [&](std::string_view work, int goal) {
        const auto mib = server.process().memory_mib("VmRSS");
        print_row(work, fmt::format("{:.1f} MiB", mib), "",
                  fmt::format("(goal {} MiB{})", goal, mib > goal ? ", MISSED" : ""));
    };
    report("resident memory, idle", 24);
    std::vector<Stream> connections;
    for (int i = 0; i < 1000; ++i) {
        round_trip(connections.emplace_back(server.rpc_socket()),
                   request("system.ping", Json::object()));
    }
    report("the same with 1,000 open connections", 64);
}

constexpr int long_history_size = 1'000'000;
constexpr int short_history_size = 10'000;

/// 1,500 bytes that hold the word every search below looks for.
std::string long_message() {
    const std::string_view text = message_text;
    return fmt::format("{} {}", text, std::string(1500 - text.size() - 1, 'x'));
}

/// One channel's `size` messages of 1,500 bytes, written straight into the tables as a file of an
/// earlier release holds them, and a second channel, empty, to send to beside it.
void store_history(const Server& server, int size) {
    add_channels(server, 2);
    const auto text = long_message();
    insert_messages(server, size, "1", text);
    insert_many(
        server, size,
        fmt::format("INSERT INTO messages_fts (rowid, content) SELECT i, '{}' FROM n", text));
    // A store of gigabytes would otherwise still be on its way to the disk while sends are timed,
    // and their syncs would wait for it.
    ::sync();
}

/// `count` message ids spread evenly over a history of `size`, `offset` before each step.
std::vector<Id> spread(int size, int count, int offset) {
    std::vector<Id> ids;
    for (int i = 1; i <= count; ++i) ids.push_back(size / count * i - offset);
    return ids;
}

std::vector<Id> thread_roots(int size) {
    return spread(size, 10, 0);
}

/// Pins that stay, so that every read of the channel's pins finds the same ones.
std::vector<Id> kept_pins(int size) {
    return spread(size, 5, 1);
}

std::string pin_request(Id id, bool pinned = true) {
    return request(pinned ? "message.pin" : "message.unpin", {{"id", id}});
}

/// Pins or unpins each message in turn. Returns how long each took.
Latencies set_pinned(const Path& socket, const std::vector<Id>& ids, bool pinned) {
    std::vector<std::string> requests;
    requests.reserve(ids.size());
    for (const auto id : ids) requests.push_back(pin_request(id, pinned));
    return latencies(socket, requests);
}

/// Ten threads of three replies and five pins, made through the service as users make them.
void add_threads_and_pins(const Server& server, int size) {
    std::vector<std::string> replies;
    for (const auto root : thread_roots(size)) {
        for (int i = 0; i < 3; ++i) {
            replies.push_back(request("message.send", {{"channel_id", 1},
                                                       {"user_id", 1},
                                                       {"thread_id", root},
                                                       {"content", message_text}}));
        }
    }
    latencies(server.rpc_socket(), replies);
    set_pinned(server.rpc_socket(), kept_pins(size), true);
}

/// Starts the service on its file, and waits until it answers. Returns the seconds that took.
double timed_start(Server& server) {
    const auto start = std::chrono::steady_clock::now();
    auto& process = server.launch(dev_options);
    const auto answers = [&] {
        Stream stream(server.rpc_socket());
        round_trip(stream, http_get("/health"));
    };
    if (!eventually([&] { return attempt(answers) || !process.is_running(); }, 5min) ||
        !process.is_running()) {
        throw std::runtime_error("the server did not start: " + process.err());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Stops the service and starts it again, 3 times. Returns the median of the starts' seconds, as
/// the machine's other work makes them uneven.
double median_restart(Server& server) {
    std::array<double, 3> starts{};
    for (auto& seconds : starts) {
        // What a stop leaves: the log brought back into the file.
        server.sql("PRAGMA wal_checkpoint(TRUNCATE)");
        server.process().kill();
        seconds = timed_start(server);
    }
    std::ranges::sort(starts);
    return starts[1];
}

/// A channel's history of 1,000,000 messages, written while the service was stopped, and how long
/// the starts after that took: the first adds the indexes that the file lacks.
struct LongHistory {
    LongHistory() {
        server.start(dev_options);
        server.process().kill();
        // An earlier release made only these indexes of messages.
        server.sql(server.sql(R"(
            SELECT COALESCE(group_concat('DROP INDEX ' || name, ';'), '') FROM sqlite_master
            WHERE type = 'index' AND tbl_name = 'messages' AND sql IS NOT NULL
              AND name NOT IN ('idx_messages_channel', 'idx_messages_thread', 'idx_messages_user'))"));
        store_history(server, long_history_size);
        first_start = timed_start(server);
        later_start = median_restart(server);
        add_threads_and_pins(server, long_history_size);
    }

    Server server;
    double first_start = 0;
    double later_start = 0;
};

const LongHistory& long_history() {
    static const LongHistory history;
    return history;
}

void print_seconds(std::string_view work, double seconds, double goal) {
    print_row(work, fmt::format("{:.1f} s", seconds), "",
              fmt::format("(goal at most {} s{})", goal, seconds > goal ? ", MISSED" : ""));
}

/// The ratio of the medians on the long history and on the short one.
void print_ratio(std::string_view work, const Latencies& large, const Latencies& small) {
    const auto ratio = large.median() / small.median();
    print_row(work, large.summary(), fmt::format("10,000 stored: {}", small.summary()),
              fmt::format("1M/10K {:.2f} (goal at most 2{})", ratio, ratio > 2 ? ", MISSED" : ""));
}

/// Pins of messages not yet pinned, in a channel of a few pins, which they leave as it was.
Latencies first_pin_times(const Server& server, int size) {
    const auto ids = spread(size, 5, 2);
    auto times = set_pinned(server.rpc_socket(), ids, true);
    set_pinned(server.rpc_socket(), ids, false);
    return times;
}

/// The calls that must find a few messages among all of a channel's, at two sizes of history.
void history_ratios(const Server& large) {
    const DevServer small;
    store_history(small, short_history_size);
    add_threads_and_pins(small, short_history_size);
    constexpr int samples = 7;
    const auto both = [&](const std::string& text) {
        return std::pair{latencies(large.rpc_socket(), text, samples),
                         latencies(small.rpc_socket(), text, samples)};
    };
    const auto [pins, few_pins] = both(request("message.list_pinned", {{"channel_id", 1}}));
    print_ratio("`message.list_pinned`, the same 5 pins, 1,000,000 stored", pins, few_pins);
    const auto [threads, few_threads] = both(request("thread.list", {{"channel_id", 1}}));
    print_ratio("`thread.list`, the same 10 threads, 1,000,000 stored", threads, few_threads);
    print_ratio("a first pin: `message.pin` of a message not yet pinned, 1,000,000 stored",
                first_pin_times(large, long_history_size),
                first_pin_times(small, short_history_size));
}

/// A pin must keep no writer of another channel waiting while it checks the cap.
void pins_beside_sends(const Server& server, const std::string& send) {
    const auto socket = server.rpc_socket();
    const auto alone = everyday_calls_alone(socket, send);
    Loop pins(socket, pin_request(2), {}, pin_request(2, false));
    const auto beside = everyday_calls(socket, send);
    print_row(
        "`message.pin` of a message not yet pinned, each undone by an unpin, over and over "
        "for 20 s, 1,000,000 stored",
        pins.stop().summary(), "", "");
    print_latencies(fmt::format("`message.send` to another channel beside them, {} sends",
                                beside.sends.count()),
                    beside.sends, alone.sends, "longest 100 ms", beside.sends.longest() <= 100);
}

void beside_history_reads(const Server& server, const std::string& send) {
    const auto threads = request("thread.list", {{"channel_id", 1}});
    const auto pinned = request("message.list_pinned", {{"channel_id", 1}});
    beside_slow_reads(server,
                      "two loops of `thread.list` and two of `message.list_pinned`, 1,000,000 "
                      "stored,",
                      {threads, threads, pinned, pinned}, send);
    const auto search = request("message.search", {{"query", "fox"}});
    print_scale("`message.search` for a word that every message holds", server.rpc_socket(),
                search);
    beside_slow_reads(server, "two loops of `message.search` for a word that every message holds",
                      {search, search}, send);
}

/// Pins each message on a connection of its own, all at once. Returns those that were pinned.
std::vector<Id> pin_at_once(const Path& socket, const std::vector<Id>& ids) {
    std::vector<Stream> streams;
    for (const auto id : ids) streams.emplace_back(socket).write(pin_request(id));
    std::vector<Id> pinned;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (read_http(streams[i]).value().body.contains(R"("result":)")) pinned.push_back(ids[i]);
    }
    return pinned;
}

/// Pins that race for the last place under the cap, in the channel where counting pins costs most.
void pins_at_the_cap(const Server& server) {
    // With the kept pins, the channel holds 99. The racers come after these.
    server.sql(R"(UPDATE messages SET data = json_set(data, '$.pinned', json('true'))
                  WHERE id BETWEEN 101 AND 194)");
    std::vector<std::size_t> landed;
    for (Id round = 0; round < 3; ++round) {
        std::vector<Id> ids(8);
        for (Id i = 0; i < ids.size(); ++i) ids[i] = 201 + 8 * round + i;
        const auto pinned = pin_at_once(server.rpc_socket(), ids);
        landed.push_back(pinned.size());
        set_pinned(server.rpc_socket(), pinned, false);
    }
    server.sql(
        "UPDATE messages SET data = json_remove(data, '$.pinned') WHERE id BETWEEN 101 AND 194");
    const bool met = std::ranges::all_of(landed, [](auto count) { return count == 1; });
    print_row(
        "8 pins at once, of 8 messages on 8 connections, in a channel that holds 99: how many "
        "land, in each of 3 rounds",
        fmt::format("{}", fmt::join(landed, ", ")), "",
        fmt::format("(goal exactly 1{})", met ? "" : ", MISSED"));
}

/// A channel whose history is long slows only the calls that must read all of it.
void history() {
    const auto& [server, first_start, later_start] = long_history();
    print_seconds(
        "first start on a file of 1,000,000 messages of 1,500 bytes in one channel, as "
        "an earlier release left it, until /health answers",
        first_start, 20);
    // A start took 1.5 s before there were indexes to add; the rest is room for noise.
    print_seconds("a later start of the same file, median of 3", later_start, 2);
    history_ratios(server);
    const auto send = send_request(std::string(1500, 'x'), 2);
    pins_beside_sends(server, send);
    beside_history_reads(server, send);
    pins_at_the_cap(server);
}

/// What `read.unread_counts` computes, in the one grouped statement that SQLite would run for it.
constexpr std::string_view unread_counts_sql = R"(
    SELECT cm.channel_id, COUNT(m.id) AS unread
    FROM channel_members cm
    JOIN channels c ON c.id = cm.channel_id
    LEFT JOIN read_cursors rc ON rc.channel_id = cm.channel_id AND rc.user_id = cm.user_id
    LEFT JOIN messages m ON m.channel_id = cm.channel_id
      AND m.id > COALESCE(CAST(json_extract(rc.data, '$.last_read_msg') AS INTEGER), 0)
      AND json_extract(m.data, '$.deleted_at') IS NULL
      AND (m.thread_id IS NULL OR m.thread_id = 0)
    WHERE cm.user_id = ?1 AND c.workspace_id = ?2 AND json_extract(c.data, '$.archived_at') IS NULL
    GROUP BY cm.channel_id)";

/// Counts that cost what they count: a member who never read a long channel.
void unread_counts() {
    const auto& server = long_history().server;
    constexpr int samples = 5;
    const auto served = latencies(server.rpc_socket(), unread_counts_request(1), samples);
    Connection db(server.database(), Connection::Access::read_only);
    const auto bare =
        latencies([&] { db.query<Id, std::int64_t>(unread_counts_sql, Id{1}, Id{1}); }, samples);
    const auto ratio = served.median() / bare.median();
    print_row(
        "`read.unread_counts` of a member with no cursor in a channel of 1,000,000 messages "
        "of 1,500 bytes",
        served.summary(), fmt::format("the grouped statement, bare: {}", bare.summary()),
        fmt::format("{:.2f} (goal at most 0.1{})", ratio, ratio > 0.1 ? ", MISSED" : ""));
}

void run(const std::set<std::string_view>& chosen) {
    print_row("work", "figure", "reference", "ratio");
    print_row("---", "---", "---", "---");
    for (const auto& [name, benchmark] : {std::pair{"ping", &ping},
                                          {"send", &send},
                                          {"list", &list},
                                          {"beside", &beside_unread_counts},
                                          {"wal", &write_ahead_log},
                                          {"mentions", &mentions},
                                          {"memory", &memory},
                                          {"history", &history},
                                          {"unread", &unread_counts}}) {
        if (chosen.empty() || chosen.contains(name)) benchmark();
    }
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
    const auto outcome = vesk::attempt([&] { vesk::bench::run({argv + 1, argv + argc}); });
    if (outcome) return 0;
    std::fputs(("Error: " + outcome.error() + '\n').c_str(), stderr);
    return 1;
}
