/*
 * Checks that a guarded loop reports what a pass throws and carries on, and that it waits before
 * its first pass.
 */
#include "tasks/panic_guard.hpp"

#include <atomic>

#include "tests/harness/process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

TEST(PanicGuard, ALoopOutlivesItsFailingPasses) {
    const LogCapture log;
    std::atomic<int> passes = 0;
    // Four passes throw an exception object, a C string, a `std::string` and an integer. The first
    // three have text to report; the integer gets a placeholder.
    const auto loop = spawn_guarded_loop("chores", 1ms, [&] {
        if (++passes == 1) throw std::runtime_error("boom");
        if (passes == 2) throw "bang";
        if (passes == 3) throw std::string("crash");
        if (passes == 4) throw 42;
    });
    // The loop's passes follow one another, so once a fifth has begun the four reports are
    // complete.
    ASSERT_TRUE(eventually([&] { return passes > 4; }));

    const std::string report =
        R"([ERROR] background task tick panicked — loop continues, this tick discarded task="chores")";
    EXPECT_EQ(log.text(), report + " panic_message=\"boom\"\n" + report +
                              " panic_message=\"bang\"\n" + report + " panic_message=\"crash\"\n" +
                              report + " panic_message=\"<non-string panic payload>\"\n");
}

TEST(PanicGuard, TheFirstPassWaitsAWholePeriod) {
    // The period is far longer than the test, so a pass within the 50 milliseconds could only be
    // one that did not wait.
    const auto loop = spawn_guarded_loop("chores", 1h, [] { ADD_FAILURE(); });
    std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace vesk::test
