/*
 * Runs the server executable with chosen options, environment variables and files, then checks
 * what it prints, its exit status and what it leaves on disk. Tests that need a working server
 * call start; those that expect an exit, or look for a socket themselves, call launch. Launches
 * within a test share one home directory, so what one leaves behind is what the next one meets.
 */
#include "core/src/logger/format.hpp"
#include "core/src/text.hpp"
#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

using StartUp = ServerTest;

TEST_F(StartUp, ReportsEachStepOnTheConsoleAndInTheLogFile) {
    server.start();
    // console() puts standard error after standard output, which is why the warning comes last
    // here although the log file has it second.
    EXPECT_EQ(
        replace_all(console(), server.home().native(), "~"),
        "[INFO] Database opened at ~/vesk/var/data/vesk_palisk/palisk.db\n"
        "[INFO] Auth mode: proxy (X-Vesk-User required)\n"
        "[INFO] LiveKit not configured (huddles disabled; pass --livekit-url / --livekit-api-key + "
        "--livekit-api-secret-file, or set the LIVEKIT_* env vars)\n"
        "[INFO] huddle reaper: LiveKit not configured — reaper disabled\n"
        "[INFO] RPC socket:    unix:~/vesk/var/sockets/vesk_palisk/rpc.sock\n"
        "[INFO] Events socket: unix:~/vesk/var/sockets/vesk_palisk/events.sock\n"
        "[WARN] WebDAV not available, falling back to local storage at "
        "~/vesk/var/data/vesk_palisk/files\n");

    const auto file = server.home() / "vesk/var/logs/vesk_palisk/server" /
                      (month_day_utc(unix_now_secs()) + ".log");
    // The file can lag behind the console, so wait for a late line before matching the early ones.
    ASSERT_TRUE(
        eventually([&] { return path_exists(file) && read_file(file).contains("Events socket"); }));
    // MatchesRegex has to match the whole file. The first entry may not run past its newline, so
    // the WebDAV warning must be the second, and the closing .* takes in the rest.
    EXPECT_THAT(read_file(file),
                MatchesRegex(
                    "[0-9]{10}\t0\t10\t-\tDatabase opened [^\n]*\n[0-9]{10}\t0\t30\t-\tWebDAV .*"));
}

TEST_F(StartUp, TakesSettingsFromOptionsAndThenTheEnvironment) {
    const auto secret_file = (server.home() / "secret").native();
    write_file(secret_file, " hush\n");
    const Environment livekit{{"LIVEKIT_API_KEY", "k"},
                              {"LIVEKIT_API_SECRET", "hush"},
                              {"LIVEKIT_WS_URL", "wss://old/path"}};
    // Each case holds options, variables and a fragment of the expected output. An option beats
    // its variable, as with --auth-mode proxy over PALISK_AUTH_MODE=dev. SEED_DEV_USERS=1 does not
    // stop the server in proxy mode, while the flag --seed-dev-users does.
    const std::tuple<Arguments, Environment, const char*> cases[] = {
        {{},
         {{"PALISK_AUTH_MODE", "dev"}},
         "[WARN] Auth mode: DEV (unauthenticated requests allowed)."},
        {{"--auth-mode", "proxy"},
         {{"PALISK_AUTH_MODE", "dev"}, {"SEED_DEV_USERS", "1"}},
         "Auth mode: proxy"},
        {{}, {{"PALISK_DEBUG", "1"}}, "[INFO] Storage: local filesystem at "},
        {{}, {{"PALISK_LOG", "error,nonsense"}}, "[INFO] Database opened"},
        {{"--livekit-url="},
         livekit,
         "[INFO] huddle reaper: running every 300s against https://old/path\n"},
        {{"--livekit-url", "WSS://x"},
         livekit,
         "[ERROR] huddle reaper: LIVEKIT_URL='WSS://x' does not start with"},
        {{"--livekit-url=ws://x", "--livekit-api-key=k"},
         {{"LIVEKIT_API_SECRET_FILE", secret_file}},
         "LiveKit configured"},
        {{"--livekit-url=ws://x", "--livekit-api-key=k"}, {}, "LiveKit not configured"},
        {{"--livekit-api-secret-file=/missing"},
         livekit,
         "[WARN] LiveKit config error; huddles disabled\n"},
        {{"--livekit-api-secret-file=/dev/null"},
         {},
         "[WARN] LiveKit config error; huddles disabled\n"},
    };
    for (const auto& [options, environment, line] : cases) {
        server.start(options, environment);
        EXPECT_THAT(console(), HasSubstr(line));
        EXPECT_THAT(console(), Not(HasSubstr("hush")));
    }

    server.launch({}, {{"VESK_SOCKET_DIR", ""}});
    EXPECT_TRUE(eventually([&] { return path_exists(server.home() / "vesk_palisk/rpc.sock"); }));
}

TEST_F(StartUp, AnswersTheCommandLineWithoutTouchingAnything) {
    EXPECT_EQ(server.launch({"--version"}).wait(), 0);
    EXPECT_EQ(server.process().out(), "vesk_palisk 0.5.0\n");
    // The secret is set so that a help text quoting the current values of variables would be
    // caught.
    EXPECT_EQ(server.launch({"--help"}, {{"LIVEKIT_API_SECRET", "hush"}}).wait(), 0);
    EXPECT_THAT(server.process().out(),
                testing::AllOf(HasSubstr("--auth-mode <MODE>"), HasSubstr("Intended use:"),
                               Not(HasSubstr("hush"))));

    // In order: an unknown option, an abbreviated one, a stray word, a missing value, another
    // option where the value belongs, and a value for a flag that takes none. Bad usage exits with
    // 2, the failures of the next test with 1.
    for (const auto& options : std::vector<Arguments>{{"--nope"},
                                                      {"--auth"},
                                                      {"stray"},
                                                      {"--auth-mode"},
                                                      {"--auth-mode", "--seed-dev-users"},
                                                      {"--seed-dev-users=true"}}) {
        EXPECT_EQ(server.launch(options).wait(), 2) << options[0];
        EXPECT_THAT(server.process().err(), HasSubstr("Usage: vesk_palisk_server [OPTIONS]"));
    }
    EXPECT_FALSE(path_exists(server.home() / "vesk/var/data"));
}

TEST_F(StartUp, AFailureEndsTheProcessWithItsReason) {
    const auto fails = [&](const Arguments& options, const Environment& environment,
                           const std::string& reason) {
        EXPECT_EQ(server.launch(options, environment).wait(), 1) << reason;
        EXPECT_THAT(server.process().err(), EndsWith("Error: " + reason + '\n'));
    };
    fails({"--auth-mode=Dev"}, {}, "Invalid --auth-mode 'Dev': expected 'dev' or 'proxy'");
    // Both flags are given, but in proxy mode only --seed-dev-users is at fault; the next case is
    // the reverse.
    fails({"--seed-dev-rbac", "--seed-dev-users"}, {},
          "--seed-dev-users is dev-only; either drop the flag or set --auth-mode=dev");
    fails({"--seed-dev-rbac", "--auth-mode=dev"}, {},
          "--seed-dev-rbac is proxy-only; either drop the flag or set --auth-mode=proxy");
    // The raw string expects the four characters \xFF, the escaped form of the single invalid byte
    // in HOME.
    fails({}, {{"HOME", "/tmp/\xFF"}},
          R"(environment variable was not valid unicode: "/tmp/\xFF")");
    fails({}, {{"HOME", "/dev/null"}}, "Not a directory (os error 20)");
    fails({}, {{"VESK_SOCKET_DIR", server.home() / repeated("x", 100)}},
          "path must be shorter than SUN_LEN");

    // The obstacles pile up: each stays in place while the next one is added. The server meets the
    // database first, then the files directory, then the socket, so each new error hides the
    // previous one. Adding them in another order would leave some unreached.
    make_directories(server.rpc_socket());
    fails({}, {}, "Address already in use (os error 98)");
    std::filesystem::remove(server.files());
    write_file(server.files(), "in the way");
    fails({}, {}, "File exists (os error 17)");
    write_file(server.database(), repeated("rubbish", 1000));
    fails({}, {}, "file is not a database");

    Process homeless({server.executable()}, {}, server.home());
    EXPECT_EQ(homeless.wait(), 1);
    EXPECT_EQ(homeless.err(), "Error: environment variable not found\n");
}

// Sanitizers reserve address space of their own.
#ifndef PALISK_SANITIZED
TEST_F(StartUp, ALoggerThatCannotStartNamesItsCause) {
    // Each thread would get a stack of the stack limit, far beyond the address space allowed.
    const TempDir output;
    // The argument after the script becomes $0, and exec replaces the shell with the server, so
    // the limits carry over and the exit status is the server's own. Both limits are in KiB: about
    // 1 GB of stack against 100 MB of address space.
    Process limited(
        {"/bin/sh", "-c", R"(ulimit -s 1000000; ulimit -v 100000; exec "$0")", server.executable()},
        {{"HOME", server.home()}}, output.path());
    EXPECT_EQ(limited.wait(), 1);
    EXPECT_EQ(limited.err(),
              "Error: logger I/O error: Resource temporarily unavailable (os error 11)\n\n"
              "Caused by:\n    Resource temporarily unavailable (os error 11)\n");
}
#endif

TEST_F(StartUp, MigratesAnOldFile) {
    // The table idx_users_external_id occupies the name of an index the migration creates, which
    // makes that step fail. Deleting attachment 9 leaves 7 as the highest row but 9 as the highest
    // id ever used. Of the messages, one is live, one is not valid JSON and one is deleted.
    sql(R"(
        CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT DEFAULT '', data TEXT NOT NULL, created_at TEXT);
        INSERT INTO users (email, data) VALUES ('old@example.test', '{}');
        CREATE TABLE attachments (id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL, data TEXT NOT NULL, created_at TEXT);
        INSERT INTO attachments VALUES (7, 1, '{}', 'then'), (9, 1, '{}', 'then');
        DELETE FROM attachments WHERE id = 9;
        CREATE TABLE messages (id INTEGER PRIMARY KEY, channel_id, thread_id, user_id, created_at, data);
        INSERT INTO messages (data) VALUES ('{"content":"kept"}'), (''), ('{"content":"gone","deleted_at":"x"}');
        CREATE TABLE idx_users_external_id (in_the_way))");
    EXPECT_EQ(server.launch().wait(), 1);
    // The empty fifth field is a column from a step that had already succeeded. The sixth, seen
    // after the second start, belongs to the failed step and was undone with it.
    EXPECT_EQ(sql("SELECT * FROM users"), "1|old@example.test|{}|NULL|")
        << "the failed step left no column";

    sql("DROP TABLE idx_users_external_id");
    server.start({"--auth-mode=dev"});
    EXPECT_EQ(sql("SELECT * FROM users; SELECT * FROM attachments; SELECT rowid, * FROM "
                  "messages_fts; PRAGMA journal_mode"),
              "1|old@example.test|{}|NULL||\n7|1|{}|then|NULL\n1|kept\nwal");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx%'"), "20");
    // The index of live messages holds the one that is valid and not deleted.
    EXPECT_EQ(sql("SELECT id FROM messages INDEXED BY idx_messages_live WHERE CASE WHEN "
                  "json_valid(data) THEN json_extract(data, '$.deleted_at') IS NULL END"),
              "1");
    // AUTOINCREMENT does not reuse 9, though its row is gone; an id of 8 would mean that the
    // migration lost the counter.
    EXPECT_EQ(Client(server).ok("attachment.upload", {{"filename", "f"}, {"data", "QQ=="}})["id"],
              10);

    const auto before = snapshot();
    server.start();
    EXPECT_EQ(snapshot(), before);
}

// A kill while a file is being stored leaves its staged copy, which nothing else would remove.
TEST_F(StartUp, RemovesFilesLeftHalfStoredAndNothingElse) {
    const auto files = server.files();
    // A leftover is a regular file named .staged- plus eight lower-case hexadecimal digits,
    // whether at the top or in a subdirectory.
    const char* const leftovers[] = {".staged-00000000", "attachments/0/7/.staged-0a1b2c3d",
                                     "documents/1/.staged-ffffffff"};
    // Near misses: seven digits, capitals, a name with something in front, nine digits, and an
    // ordinary file.
    const char* const kept[] = {"attachments/0/8/.staged-0a1b2c3",
                                "attachments/0/9/.staged-0A1B2C3D",
                                "attachments/0/10/a.staged-12345678",
                                "attachments/0/11/.staged-123456789", "documents/1/2.md"};
    for (const auto* path : leftovers) write_file(files / path, "half");
    for (const auto* path : kept) write_file(files / path, "whole");
    // A directory and a symbolic link with matching names stay too, which is why three removals
    // are reported and not five.
    make_directories(files / "attachments/0/12/.staged-abcdef01");
    std::filesystem::create_symlink(files / "documents/1/2.md",
                                    files / "documents/.staged-12345678");

    server.start();
    EXPECT_THAT(console(),
                HasSubstr("[INFO] storage: removed 3 files left half-stored by an earlier stop\n"));
    for (const auto* path : leftovers) EXPECT_FALSE(path_exists(files / path)) << path;
    for (const auto* path : kept) EXPECT_EQ(read_file(files / path), "whole") << path;
    EXPECT_TRUE(path_exists(files / "attachments/0/12/.staged-abcdef01"));
    EXPECT_TRUE(std::filesystem::is_symlink(files / "documents/.staged-12345678"));
}

}  // namespace
}  // namespace vesk::test
