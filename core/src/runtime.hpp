#pragma once

namespace boost::asio {
class io_context;
}

namespace vesk {

/// How many workers the pool runs: one per core.
unsigned worker_count();

/// Starts the process's pool of workers, one per core, and returns the event loop that they run.
/// Call it once. The pool lives until the process ends.
boost::asio::io_context& start_runtime();

/// Held around a long wait. On a worker it lends the pool another thread for as long as it lives,
/// so that the wait holds up no other connection; on any other thread it does nothing.
class BlockingSection {
public:
    BlockingSection();
    BlockingSection(const BlockingSection&) = delete;
    BlockingSection& operator=(const BlockingSection&) = delete;
    ~BlockingSection();

private:
    bool lent_;
};

}  // namespace vesk
