/*
 * Checks the file logger from its parts up to the whole: filter, line format, paths, rate limiter,
 * and then the writer thread with its queue, buffers and rotation. The `FileLogger` fixture starts
 * a logger in a temporary directory, and tests mostly shut it down before reading files, since
 * lines are written on another thread. Named pipes stand in for log files where a test needs the
 * writer stuck.
 */
#include "core/src/logger/logger.hpp"

#include <fstream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/src/log.hpp"
#include "core/src/logger/format.hpp"
#include "tests/harness/process.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

TEST(LogFilter, TheMostSpecificDirectiveDecides) {
    // A directive covers its target and what lies below it after `::`. So `app::db::pool` falls
    // under `app::db` and refuses a warning, while `apple` is not below `app` and gets the default
    // `warn`.
    const auto filter = *LogFilter::parse("warn,app=info,app::db=ERROR");
    EXPECT_TRUE(filter.passes(LogLevel::info, "app::http"));
    EXPECT_FALSE(filter.passes(LogLevel::debug, "app"));
    EXPECT_FALSE(filter.passes(LogLevel::warn, "app::db::pool"));
    EXPECT_FALSE(filter.passes(LogLevel::info, "apple"));
    EXPECT_TRUE(filter.passes(LogLevel::warn, "apple"));
    for (const auto* text : {"", "loud", "info,app=loud", "=info", "a=b=info"}) {
        EXPECT_FALSE(LogFilter::parse(text)) << text;
    }
}

TEST(LogFormat, KeepsARecordOnOneLineOfFiveFields) {
    // The fields are time, aux, level, tags and message, split by tabs. `\r\n` counts as one break
    // but `\n\r` as two, and a tab in the message becomes a space, so a record cannot gain fields
    // or lines.
    EXPECT_EQ(format_log_line({.message = "a\r\nb\n\rc\td\r", .aux = 7, .ts = 99, .level = 30}),
              "99\t7\t30\t-\ta[BR]b[BR][BR]c d[BR]\n");
    // White space is taken out of tags, the no-break space included; a tag of one space leaves an
    // empty entry after the last comma.
    EXPECT_EQ(format_log_line({.tags = {"a b", "c,\u00A0d", " "}, .ts = 1}), "1\t0\t0\tab,cd,\t\n");
    // A record without a time gets the current one.
    EXPECT_NEAR(std::stod(format_log_line({})), unix_now_secs(), 5);
    EXPECT_EQ(month_day_utc(951'827'696), "02-29");
}

TEST(LogFormat, NoSourceLeavesTheRoot) {
    EXPECT_EQ(log_source_dir("/logs", "a.b.c").value(), "/logs/a/b/c");
    EXPECT_EQ(log_source_dir("/logs", "a.b.c.d").error().message,
              "log src 'a.b.c.d' has 4 parts, max is 3");
    // The last source has five parts, but the empty one is reported first, before the count.
    for (const std::string src : {"", ".a", "a.", "..", "a/b", "a\\b", "a..b.c.d"}) {
        EXPECT_EQ(log_source_dir("/logs", src).error().message, "invalid log src '" + src + "'");
    }
}

TEST(LogRoot, LiesInTheHomeDirectoryFromTheEnvironmentOrElseTheUserDatabase) {
    // Copied, because `setenv` may change the text that `getenv` points to. The last line puts it
    // back for later tests.
    const std::string home = std::getenv("HOME");
    const auto* user = ::getpwuid(::getuid());
    const Path recorded = user != nullptr && user->pw_dir[0] != '\0' ? user->pw_dir : "/tmp";

    ::setenv("HOME", "/srv/somebody", 1);
    EXPECT_EQ(log_root_dir(), "/srv/somebody/vesk/var/logs");
    ::setenv("HOME", "", 1);
    // An empty `HOME` counts as unset, or the path would be a relative one.
    EXPECT_EQ(log_root_dir(), recorded / "vesk/var/logs");
    ::unsetenv("HOME");
    EXPECT_EQ(default_logger_config().root, recorded / "vesk/var/logs");
    ::setenv("HOME", home.c_str(), 1);
}

// Sanitizers reserve address space of their own and start threads their own way.
#ifndef PALISK_SANITIZED
// Leaves room for what the process holds, but not for the writer thread's stack.
[[noreturn]] void start_without_room_for_a_thread() {
    // The first number in `statm` is the size of the address space in pages, which is what
    // `RLIMIT_AS` bounds. One MiB is added on top.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t bytes = pages * ::sysconf(_SC_PAGESIZE) + (1 << 20);
    const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
    ::setrlimit(RLIMIT_AS, &limit);
    const auto logger = vesk_logger_init({.root = "/nowhere"});
    // The outcome goes to stderr because `EXPECT_EXIT` matches its pattern against that. The
    // function runs in a child process, so the limit does not outlast it.
    std::fputs(logger ? "started" : logger.error().message.c_str(), stderr);
    std::_Exit(0);
}

TEST(LoggerStart, FailsWithTheSystemsErrorWhenTheWriterCannotStart) {
    EXPECT_EXIT(start_without_room_for_a_thread(), testing::ExitedWithCode(0),
                "^logger I/O error: Resource temporarily unavailable \\(os error 11\\)$");
}
#endif

// Asks 1000 times within one second, more than the buckets here hold, so the count is the number
// of tokens there were.
int admitted(LogRateLimiter& limiter, std::uint64_t second, const std::string& src = "a") {
    int count = 0;
    for (int i = 0; i < 1000; ++i) {
        count += limiter.check(src, second) == RateDecision::Allowed ? 1 : 0;
    }
    return count;
}

TEST(LogRateLimiter, AllowsABurstAndThenTheRate) {
    LogRateLimiter limiter({});
    EXPECT_EQ(admitted(limiter, 1000), 200);
    for (int second = 1001; second < 1006; ++second) EXPECT_EQ(admitted(limiter, second), 100);
    // Five seconds at 100 a second would bring 500 tokens, but the bucket holds only 200.
    EXPECT_EQ(admitted(limiter, 1010), 200);

    LogRateLimiter disabled({.rate_limit = 0});
    EXPECT_EQ(admitted(disabled, 1000), 1000);
}

TEST(LogRateLimiter, BlocksAfterALongShortageUntilTimeOrEvictionEndsIt) {
    LogRateLimiter limiter({.max_sources = 2});
    admitted(limiter, 1000);
    limiter.check("b", 900);
    // The clock is set back, so no tokens come.
    EXPECT_EQ(limiter.check("a", 1001), RateDecision::Allowed);
    // Second 1001 brought 100 tokens. One went to the check above and 99 go here, which empties
    // the bucket without a refusal, so the shortage starts at 940.
    for (int i = 0; i < 99; ++i) limiter.check("a", 1001);
    EXPECT_EQ(limiter.check("a", 940), RateDecision::Throttled);
    EXPECT_EQ(limiter.check("a", 942), RateDecision::Blocked);
    // The block began at 942 and lasts 30 seconds: 971 is still inside it, and 972 is not.
    EXPECT_EQ(admitted(limiter, 971), 0);
    EXPECT_EQ(admitted(limiter, 972), 200);

    limiter.check("c", 973);
    EXPECT_EQ(admitted(limiter, 972), 0) << "b was seen longest ago, and made room";
    // By now `c` was last seen at 973 and `a` at 972, so `d` takes the place of `a`, which then
    // returns as a new source with a full bucket.
    limiter.check("d", 974);
    EXPECT_EQ(admitted(limiter, 972), 200);

    // A block that would end beyond the clock's last second lasts to it.
    const auto last = std::numeric_limits<std::uint64_t>::max();
    LogRateLimiter late({.burst = 1, .violation_secs = 1});
    EXPECT_EQ(admitted(late, last - 5), 1);
    // By this second the one-token bucket would have refilled, so the refusal comes from the block
    // that the flood at `last - 5` set off.
    EXPECT_EQ(late.check("a", last - 1), RateDecision::Blocked);
}

class FileLogger : public testing::Test {
protected:
    Logger& start(LoggerConfig config = {}, OverflowPolicy overflow = OverflowPolicy::Drop) {
        config.root = root.path();
        logger = logger_start(config, overflow).value();
        return *logger;
    }
    void log(const std::string& message, const std::string& src = "app", std::uint8_t level = 0) {
        // The fixed time makes lines predictable: with a message of one character, a line is 10
        // bytes long.
        logger->log({.src = src, .message = message, .ts = 1, .level = level});
    }
    Path file(const std::string& src = "app") { return log_file_path(root.path(), src).value(); }
    std::string backup(int n) { return read_file(file().native() + '.' + std::to_string(n)); }

    TempDir root;
    std::shared_ptr<Logger> logger;
};

TEST_F(FileLogger, CountsWhatItDoesNotAdmit) {
    // The bucket's two tokens go to the `y` line and the first `flood`, which shows that the
    // oversized line took none. The other drops are the invalid source and the line logged after
    // shutdown. Of the 50 floods 49 would be refused within one second; the bound of 45 leaves
    // room for a slow run.
    const auto& counters = start({.rate_limit = 1, .burst = 2}).counters();
    log(repeated("x", 2049));
    log(repeated("y", 2048));
    log("lost", "a..b");
    for (int i = 0; i < 50; ++i) log("flood");
    logger->shutdown();
    logger->shutdown();
    log("late");

    EXPECT_EQ(counters.oversized_drops, 1);
    EXPECT_EQ(counters.other_drops, 2);
    EXPECT_GE(counters.rate_limited_drops, 45);
    EXPECT_THAT(read_file(file()),
                StartsWith("1\t0\t0\t-\t" + repeated("y", 2048) + "\n1\t0\t0\t-\tflood\n"));
}

TEST_F(FileLogger, DropsByLevelRatherThanWaitForAStuckWriter) {
    const auto& counters = start({.rate_limit = 0, .channel_capacity = 1}).counters();
    make_directories(root / "app");
    // Opening a pipe for writing waits until somebody reads it, which holds the writer at its
    // first line. Then at most one record is in its hands and one in the queue, so of ten records
    // per level at least eight are dropped.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    for (int i = 0; i < 10; ++i) {
        for (const int level : {0, 10, 30}) log("x", "app", static_cast<std::uint8_t>(level));
    }
    EXPECT_GE(counters.full_level0_drops, 8);
    EXPECT_GE(counters.full_level10_drops, 8);
    EXPECT_GE(counters.other_drops, 8);

    // `O_RDWR` opens a pipe on Linux without waiting for the other end. This frees the writer,
    // which `shutdown` would otherwise wait for.
    const auto reader = open_file(file(), O_RDWR);
    logger->shutdown();
}

TEST_F(FileLogger, BlockingLosesNothingAcrossMoreSourcesThanOpenFiles) {
    // Three sources taking turns with two files open force files to be closed and opened again,
    // and each must be continued, not started over.
    start({.rate_limit = 0, .channel_capacity = 0, .max_open_files = 2, .sync_on_close = true},
          OverflowPolicy::Block);
    for (int i = 0; i < 100; ++i) {
        for (const auto* src : {"a", "b", "c"}) log("line", src);
    }
    // Letting go of the logger without `shutdown` must also write what is queued, as the files are
    // read right after.
    logger.reset();
    for (const auto* src : {"a", "b", "c"}) {
        EXPECT_EQ(occurrences(read_file(file(src)), "line\n"), 100);
    }
}

TEST_F(FileLogger, RotatesAtTheSizeLimitAndKeepsOnlySoManyBackups) {
    // Lines of 10 bytes fill a file in pairs. Seven lines leave 7 in the current file, 5 and 6 in
    // `.1`, 3 and 4 in `.2`, and the pair 1 and 2 is gone.
    start({.max_file_size = 20, .max_backups = 2});
    for (int i = 1; i <= 7; ++i) log(std::to_string(i));
    logger->shutdown();
    EXPECT_EQ(read_file(file()), "1\t0\t0\t-\t7\n");
    EXPECT_EQ(backup(1), "1\t0\t0\t-\t5\n1\t0\t0\t-\t6\n");
    EXPECT_EQ(backup(2), "1\t0\t0\t-\t3\n1\t0\t0\t-\t4\n");
    EXPECT_ANY_THROW(backup(3));
}

TEST(LogRotation, SkipsMissingBackupsAndCanKeepNone) {
    struct Case {
        LoggerConfig config;
        std::vector<int> old_backups;
        int lines;
        std::map<std::string, std::string> files;  ///< By what follows the current file's name.
    };
    const auto line = [](int n) { return "1\t0\t0\t-\t" + std::to_string(n) + "\n"; };
    const Case cases[] = {
        // A file over the limit rotates after its next line, past the gaps of missing .4 and .6.
        {{.max_file_size = 10},
         {1, 2, 3, 5, 7, 8},
         1,
         {{".1", "old\n" + line(1)},
          {".2", "1"},
          {".3", "2"},
          {".4", "3"},
          {".6", "5"},
          {".8", "7"}}},
        // Without backups a file at the limit keeps its name and keeps growing.
        {{.max_file_size = 5, .max_backups = 0},
         {},
         3,
         {{"", "old\n" + line(1) + line(2) + line(3)}}},
        // A limit of 0 puts every line in a fresh file, rotated at once.
        {{.max_file_size = 0, .max_backups = 2}, {}, 3, {{".1", line(3)}, {".2", line(2)}}},
    };
    for (auto [config, old_backups, lines, files] : cases) {
        TempDir root;
        config.root = root.path();
        const auto current = log_file_path(root.path(), "app").value().native();
        write_file(current, "old\n");
        for (const int n : old_backups) {
            // Each backup holds its old number, so the result shows where it went: the old `.7`
            // ends as `.8`, in place of the one there before.
            write_file(current + "." + std::to_string(n), std::to_string(n));
        }

        const auto logger = logger_start(config, OverflowPolicy::Drop).value();
        for (int n = 1; n <= lines; ++n) {
            logger->log({.src = "app", .message = std::to_string(n), .ts = 1});
        }
        logger->shutdown();

        std::map<std::string, std::string> found;
        // The whole directory is compared, so a file left over fails the test as well as a missing
        // one.
        for (const auto& entry : std::filesystem::directory_iterator(root / "app")) {
            found[entry.path().native().substr(current.size())] = read_file(entry.path());
        }
        EXPECT_EQ(found, files) << config.max_file_size << " bytes, " << config.max_backups;
    }
}

TEST_F(FileLogger, FlushesEvenWhileNeverIdle) {
    // The buffer of 1 GiB never fills here, so only the interval can flush it, and the line logged
    // at each poll keeps the writer busy.
    start({.rate_limit = 0, .flush_interval_ms = 500, .buffer_capacity = 1 << 30});
    EXPECT_TRUE(eventually(
        [&] {
            log("busy");
            return path_exists(file()) && !read_file(file()).empty();
        },
        5s));
}

TEST_F(FileLogger, AnIntervalTooLongToEndFlushesOnlyAtShutdown) {
    start({.flush_interval_ms = std::numeric_limits<std::uint64_t>::max()});
    log("waits");
    // The file appears when the writer takes the line, before its content is flushed. The pause
    // after it gives a wrong early flush time to show.
    ASSERT_TRUE(eventually([&] { return path_exists(file()); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(read_file(file()), "");
    logger->shutdown();
    EXPECT_EQ(read_file(file()), "1\t0\t0\t-\twaits\n");
}

TEST_F(FileLogger, ReportsEachLineItCannotWriteAndGoesOn) {
    // A plain file named `app` makes creating the directory fail with error 17, once for each of
    // the two lines sent there.
    write_file(root / "app", "a file where the directory should be");
    make_directories(root / "held");
    ASSERT_EQ(::mkfifo(file("held").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    start();
    // The writer waits for a reader of the pipe, while the lines behind it and the shutdown queue.
    log("held", "held");
    log("lost");
    log("lost too");
    log("kept", "other");
    // `shutdown` waits for the writer, which is stuck on the pipe, so it needs a thread of its
    // own.
    std::thread stopping([&] { logger->shutdown(); });
    // A full queue counts level 0 lines elsewhere, so a rise in `other_drops` means that shutdown
    // has begun refusing lines. Only then is the pipe released, which proves that lines queued
    // before the shutdown are still handled.
    ASSERT_TRUE(eventually([&] {
        log("probe", "other");
        return logger->counters().other_drops > 0;
    }));
    const auto reader = open_file(file("held"), O_RDWR);
    stopping.join();

    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              repeated("vesk-logger: write failed: File exists (os error 17)\n", 2));
    EXPECT_THAT(read_file(file("other")), HasSubstr("kept"));
}

}  // namespace
}  // namespace vesk::test
