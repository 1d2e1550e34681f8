#pragma once

#include <string>

namespace vesk::test {

// The test program links with SQLite's calls wrapped, so these reach the service's own calls, on
// every connection of this process. One of each kind may be armed at a time.

/// While this lives, the next preparation of exactly `sql` fails, as when memory runs out.
class FailingPrepare {
public:
    explicit FailingPrepare(std::string sql);
    FailingPrepare(const FailingPrepare&) = delete;
    FailingPrepare& operator=(const FailingPrepare&) = delete;
    ~FailingPrepare();
};

/// While this lives, a checkpoint asked to restart the log copies back what it can and is then
/// refused as busy, as when a reader that began meanwhile is still in its way.
class RefusedRestarts {
public:
    RefusedRestarts();
    RefusedRestarts(const RefusedRestarts&) = delete;
    RefusedRestarts& operator=(const RefusedRestarts&) = delete;
    ~RefusedRestarts();
};

}  // namespace vesk::test
