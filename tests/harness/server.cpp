/*
 * Runs the server executable in a temporary home and reaches its database directly. Starting means
 * launching the process, then polling its health address over a fresh connection until a reply
 * arrives or the process ends.
 */
#include "tests/harness/server.hpp"

#include <sqlite3.h>

#include "core/src/error.hpp"

namespace vesk::test {

std::string Server::executable() {
    return PALISK_EXECUTABLE;
}

Process& Server::launch(const Arguments& options, Environment environment) {
    Arguments command{executable()};
    command.insert(command.end(), options.begin(), options.end());
    // emplace keeps an entry the caller has already set.
    environment.emplace("HOME", home());
    environment.emplace("TSAN_OPTIONS", "halt_on_error=1");
    // Replacing the optional's value first destroys the old Process, which kills it and waits, so
    // two servers never share the home.
    return process_.emplace(command, environment, home());
}

void Server::start(const Arguments& options, const Environment& environment) {
    launch(options, environment);
    const auto answers = [&] {
        Stream stream(rpc_socket());
        round_trip(stream, http_get("/health"));
    };
    // Watching the process too reports an early exit at once instead of after the full wait.
    if (!eventually([&] { return attempt(answers) || !process().is_running(); }) ||
        !process().is_running()) {
        throw std::runtime_error("the server did not start: " + process().err());
    }
}

std::string Server::sql(const std::string& statements) const {
    make_directories(database().parent_path());
    sqlite3* handle = nullptr;
    sqlite3_open(database().c_str(), &handle);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(handle, sqlite3_close);
    sqlite3_busy_timeout(handle, 20'000);

    std::string rows;
    const auto add_row = [](void* target, int count, char** values, char** /*names*/) {
        auto& text = *static_cast<std::string*>(target);
        for (int i = 0; i < count; ++i) {
            // A row of 1 and null becomes "1|NULL" and a newline; the last newline is dropped
            // below.
            text.append(values[i] ? values[i] : "NULL") += i + 1 < count ? '|' : '\n';
        }
        return 0;
    };
    if (sqlite3_exec(handle, statements.c_str(), add_row, &rows, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(handle)) + " in: " + statements);
    }
    if (!rows.empty()) rows.pop_back();
    return rows;
}

}  // namespace vesk::test
