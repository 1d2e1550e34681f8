#pragma once

#include "tests/harness/process.hpp"
#include "tests/harness/wire.hpp"

namespace vesk::test {

/// The real executable, with a temporary home directory that outlives its restarts.
class Server {
public:
    /// Starts it without waiting. HOME is the temporary directory.
    Process& launch(const Arguments& options = {}, Environment environment = {});
    /// Starts it and waits until it answers.
    void start(const Arguments& options = {}, const Environment& environment = {});

    static std::string executable();
    Process& process() { return *process_; }
    const Path& home() const { return home_.path(); }
    Path socket_root() const { return home_ / "vesk/var/sockets"; }
    Path rpc_socket() const { return socket_root() / "vesk_palisk/rpc.sock"; }
    Path events_socket() const { return socket_root() / "vesk_palisk/events.sock"; }
    Path database() const { return home_ / "vesk/var/data/vesk_palisk/palisk.db"; }
    Path files() const { return home_ / "vesk/var/data/vesk_palisk/files"; }

    /// Runs statements on the database file, behind the service's back. Returns a line for each
    /// row, with "|" between the columns.
    std::string sql(const std::string& statements) const;

private:
    TempDir home_;
    std::optional<Process> process_;
};

}  // namespace vesk::test
