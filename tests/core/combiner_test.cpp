/*
 * Checks that work handed to one `Combiner` from twelve threads runs one piece at a time, and that
 * each caller gets back its own result or exception.
 */
#include "core/src/combiner.hpp"

#include <thread>

#include "core/src/error.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

TEST(Combiner, RunsEachPieceAloneAndGivesEachCallerItsOwnOutcome) {
    Combiner combiner;
    int unguarded_total = 0;
    const auto call = [&](int number) {
        const auto outcome = attempt([&] {
            return combiner.run([&] {
                // The yield between read and write invites another thread in. Two pieces running
                // at once could then lose a count.
                const int before = unguarded_total;
                std::this_thread::yield();
                unguarded_total = before + 1;
                if (number % 3 == 0) throw std::runtime_error(std::to_string(number));
                return number;
            });
        });
        // A thrown 1002 comes back as the text "1002" and is compared as -1002.
        EXPECT_EQ(outcome ? *outcome : -std::stoi(outcome.error()),
                  number % 3 == 0 ? -number : number);
    };

    std::vector<std::jthread> threads(12);
    for (int t = 0; t < 12; ++t) {
        threads[t] = std::jthread([&, t] {
            for (int i = 0; i < 300; ++i) call(t * 1000 + i);
        });
    }
    // Clearing joins the threads, so the total is final when read.
    threads.clear();
    EXPECT_EQ(unguarded_total, 12 * 300);
}

}  // namespace
}  // namespace vesk::test
