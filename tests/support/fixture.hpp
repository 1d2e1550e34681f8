#pragma once

#include <fmt/format.h>

#include "tests/support/client.hpp"
#include "tests/support/proxy_stand_in.hpp"

namespace vesk::test {

/// A server that is not started yet, and a proxy for it. Fails the test on a sanitizer's report.
class ServerTest : public testing::Test {
protected:
    void TearDown() override;

    /// Standard output, then standard error.
    std::string console();
    std::string sql(const std::string& statements) { return timeless_text(server.sql(statements)); }

    /// Makes statements fail, as in "UPDATE ON messages". With "ROLLBACK" for `how`, SQLite also
    /// abandons the transaction, as it does on a full disk.
    void break_statements(std::string_view event, std::string_view how = "ABORT");
    void mend_statements();

    /// Every row of every table, and every stored file.
    std::string snapshot();

    Server server;
    ProxyStandIn proxy{server.socket_root()};
};

enum class Mode { proxy, dev };

/// A running service, with LiveKit configured, where four users have signed in. `admin` is the
/// system administrator and created workspace 1. Its members `alice` and `bob` share the private
/// channel 1. `mallory` belongs to nothing, and `nobody` is not signed in.
class World : public ServerTest {
protected:
    static constexpr Id alice_id = 2, bob_id = 3, mallory_id = 4;

    explicit World(Mode auth_mode = Mode::proxy);
    void SetUp() override;
    void start();

    /// What was published since the last call, or since `listen`: the recipients, a blank and the
    /// event, as `timeless` text.
    void listen();
    std::vector<std::string> events();

    /// Gives the user a right through a new group.
    void grant(Id user_id, std::string_view right, const std::vector<Id>& workspace_ids = {});

    Id send(Client& sender, std::string_view content, Json more = Json::object());
    Id upload(Client& uploader, std::string_view bytes, Json more = Json::object());

    /// The newest entry of the activity log: workspace, user, action and details.
    std::string last_activity();

    const Mode mode;
    Client admin, alice, bob, mallory, nobody;

private:
    Client client_of(const std::string& name, Id id) const;

    std::optional<Stream> events_;
    Id marker_ = 0;
};

class DevWorld : public World {
protected:
    DevWorld() : World(Mode::dev) {}
};

/// For what works alike in both auth modes.
class BothModes : public testing::WithParamInterface<Mode>, public World {
protected:
    BothModes() : World(GetParam()) {}
};

#define IN_BOTH_MODES(suite)                              \
    using suite = BothModes;                              \
    INSTANTIATE_TEST_SUITE_P(                             \
        , suite, testing::Values(Mode::proxy, Mode::dev), \
        [](const auto& run) { return run.param == Mode::dev ? "dev" : "proxy"; })

/// What `Client::outcome` gives when `require_permission` refuses.
std::string lacks(Id caller, std::string_view action);
/// What it gives for a parameter that is missing.
std::string missing(std::string_view name);
std::string not_an_integer(std::string_view name);

}  // namespace vesk::test
