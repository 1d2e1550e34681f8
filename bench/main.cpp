// Drives the release executable over its sockets, and prints each figure beside a reference taken
// in the same run. Arguments choose among: ping, send, list, mentions, memory.

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <sys/resource.h>

#include "bench/load.hpp"
#include "core/src/error.hpp"
#include "core/src/time.hpp"
#include "db/database.hpp"

namespace vesk::bench {
namespace {

constexpr int rounds = 5;
constexpr const char* message_text = "The quick brown fox jumps over the lazy dog";

using Measure = std::function<double()>;

struct DevServer : Server {
    DevServer() { start({"--auth-mode=dev", "--seed-dev-users"}); }
};

std::string request(std::string_view method, const Json& params) {
    return http_post(rpc_body(method, params));
}

/// Names its sender by `user_id`: a `caller_id` would be rate limited.
std::string send_request(std::string_view content) {
    return request("message.send", {{"channel_id", 1}, {"user_id", 1}, {"content", content}});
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
              fmt::format("{:.2f} (goal {}{})", figure / base, goal,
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
            rate_of(dir / "nginx.sock", text, 32), 0.6);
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
        [&] { return calls_per_second([&] { bare_send(bare); }); }, 0.8);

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

/// Spread over ten channels, one a second.
void store_messages(const Server& server, int count) {
    insert_many(server, count,
                fmt::format(R"(
        INSERT INTO messages (id, channel_id, user_id, created_at, data)
        SELECT i, channel, 1, time, json_object(
            'channel_id', channel, 'content', '{}', 'created_at', time, 'deleted_at', NULL,
            'edited_at', NULL, 'id', i, 'thread_id', NULL, 'updated_at', time, 'user_id', 1)
        FROM (SELECT i, i % 10 + 1 AS channel, datetime(1700000000 + i, 'unixepoch') AS time FROM n))",
                            message_text));
}

void list() {
    const DevServer small;
    const DevServer large;
    store_messages(small, 10'000);
    store_messages(large, 1'000'000);
    const auto text = request("message.list", {{"channel_id", 1}});
    compare("`message.list`, 50 of 1,000,000 stored", rate_of(large.rpc_socket(), text, 1),
            "10,000 stored", rate_of(small.rpc_socket(), text, 1), 0.8);
    compare("the same, 32 connections", rate_of(large.rpc_socket(), text, 32), "1 connection",
            rate_of(large.rpc_socket(), text, 1), 2);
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

void run(const std::set<std::string_view>& chosen) {
    print_row("work", "figure", "reference", "ratio");
    print_row("---", "---", "---", "---");
    for (const auto& [name, benchmark] : {std::pair{"ping", &ping},
                                          {"send", &send},
                                          {"list", &list},
                                          {"mentions", &mentions},
                                          {"memory", &memory}}) {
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
