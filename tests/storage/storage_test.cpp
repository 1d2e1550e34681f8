/*
 * Runs LocalStorage against a temporary directory and checks normal use, paths that try to leave
 * the root, a write that fails part-way and reads during writes. The storage gets its root through
 * a symbolic link, while the tests inspect the real directory directly.
 */
#include "storage/storage.hpp"

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/resource.h>

#include "core/src/error.hpp"
#include "tests/harness/process.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

class Storage : public testing::Test {
protected:
    // Members are initialised before this body runs, so storage is given home/shortcut before the
    // link exists.
    Storage() {
        make_directories(root);
        fs::create_directory_symlink(root, home / "shortcut");
    }

    TempDir home;
    Path root = home / "files";
    LocalStorage storage{home / "shortcut"};
};

TEST_F(Storage, WritesReadsAndRemoves) {
    // 255 bytes is the longest file name Linux allows, so a temporary name made by lengthening it
    // would fail.
    const auto path = "a/b/" + repeated("n", 255);
    storage.write(path, "bytes");
    EXPECT_EQ(read_file(root / path), "bytes");
    EXPECT_TRUE(storage.exists(path));
    storage.remove(path);
    storage.remove(path);
    EXPECT_FALSE(storage.exists(path));
    EXPECT_EQ(attempt([&] { return storage.read(path); }).error(),
              "No such file or directory (os error 2)");

    storage.ensure_dir("c/d");
    EXPECT_ANY_THROW(storage.remove("c/d"));
    EXPECT_ANY_THROW(storage.write("c/d/" + repeated("n", 256), "bytes"));
    EXPECT_TRUE(fs::is_empty(root / "c/d")) << "a failed write leaves no temporary file";
}

TEST_F(Storage, NoPathLeavesTheRoot) {
    // files2 begins with the root's own name, so comparing paths as plain text would take it for
    // inside.
    write_file(home / "files2/x", "secret");
    fs::create_directory_symlink(home / "files2", root / "link");
    fs::create_symlink(home / "files2/x", root / "file");
    // The last path looks harmless as text, but link leads to files2, so link/.. is home and y
    // lies outside the root.
    for (const std::string path :
         {"../files2/x", "/etc/hosts", "sub/../../x", "link/x", "link/new/y", "file",
          "missing/../link/x", "missing/../link/../y"}) {
        const std::function<void()> operations[] = {
            [&] { storage.write(path, "evil"); }, [&] { storage.read(path); },
            [&] { storage.remove(path); }, [&] { storage.exists(path); },
            [&] { storage.ensure_dir(path); }};
        for (const auto& operation : operations) {
            const auto outcome = attempt(operation);
            EXPECT_EQ(outcome ? "" : outcome.error(),
                      "Path traversal detected: \"" + path + "\" escapes \"" + root.native() + '"');
        }
    }

    fs::create_symlink(home / "files2/unborn", root / "dangling");
    storage.write("dangling", "stays inside");
    EXPECT_FALSE(path_exists(home / "files2/unborn"));
    EXPECT_EQ(read_file(home / "files2/x"), "secret");
}

TEST_F(Storage, AFailedWriteKeepsTheOldContent) {
    storage.write("doc", "old");

    // A limit on the size of files fails the write part-way, as a full disk would.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    // Only the soft limit is lowered, because an unprivileged process cannot raise the hard one
    // again.
    const rlimit limited{.rlim_cur = 4096, .rlim_max = unlimited.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const auto written = attempt([&] { storage.write("doc", repeated("new", 10'000)); });
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(written ? "" : written.error(), "File too large (os error 27)");
    EXPECT_TRUE(storage.read("doc") == "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(Storage, AReaderNeverSeesHalfAWrite) {
    // The lengths differ too, so a truncated or mixed file equals neither.
    const auto a = repeated("a", 200'000);
    const auto b = repeated("b", 100'000);
    storage.write("doc", a);
    // Declared after a and b, so it is stopped and joined before they are destroyed, also when an
    // ASSERT returns early.
    const std::jthread writer([&](const std::stop_token& stop) {
        for (int i = 0; !stop.stop_requested(); ++i) storage.write("doc", i % 2 == 0 ? b : a);
    });
    for (int i = 0; i < 2000; ++i) {
        const auto content = storage.read("doc");
        ASSERT_TRUE(content == a || content == b);
    }
}

}  // namespace
}  // namespace vesk::test
