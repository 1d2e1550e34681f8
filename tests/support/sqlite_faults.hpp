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

}  // namespace vesk::test
