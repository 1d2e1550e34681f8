/*
 * Brings the service up and then gives the thread over to the RPC accept loop. Control runs
 * straight down from `run_service` through `serve` to `make_state`, and a failure on the way is
 * thrown rather than turned into a status. The state is a local of `serve`; the background loops
 * and the request handler hold references to it, so it is declared before them and outlives them.
 * The order of the steps in `serve` matters: the state is complete before the loops start, and the
 * loops run before the RPC socket appears.
 */
#include "server/startup.hpp"

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "core/src/environment.hpp"
#include "core/src/runtime.hpp"
#include "core/src/unix_socket.hpp"
#include "handlers/auth.hpp"
#include "server/cli.hpp"
#include "server/events_socket.hpp"
#include "server/http.hpp"
#include "server/logging.hpp"
#include "server/routes.hpp"
#include "tasks/attachment_cleanup.hpp"
#include "tasks/dev_seed.hpp"
#include "tasks/huddle_reaper.hpp"

namespace vesk {
namespace {

void prepare_process() {
    // Writing to a socket whose client has gone would otherwise kill the process; with the signal
    // ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Left to itself, the allocator raises this threshold after a large upload, and from then on
    // each worker keeps tens of megabytes that it no longer uses.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 2 << 20);
    // A closed standard stream would give its number, and so the log lines, to a client's socket.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Opening takes the lowest free number, and the loop goes upwards, so a closed 1 is filled
        // by /dev/null once 0 is known to be taken. `release` keeps the descriptor open after the
        // handle is gone. This must run before the service opens anything else.
        if (::fcntl(fd, F_GETFD) < 0) open_file("/dev/null", O_RDWR).release();
    }
}

Path require_home() {
    const auto home = env_bytes("HOME");
    if (!home) throw std::runtime_error("environment variable not found");
    // A HOME that is not UTF-8 stops start-up here, before a directory has been made.
    if (utf8_error(*home)) {
        throw std::runtime_error("environment variable was not valid unicode: " +
                                 debug_quoted(*home));
    }
    return *home;
}

// The match is exact, so "Dev" throws just as an unknown word does.
AuthMode announce_auth_mode(std::string_view name) {
    if (name == "dev") {
        server_log.warn(
            "Auth mode: DEV (unauthenticated requests allowed). Never use this in production — "
            "pass "
            "--auth-mode=proxy or leave unset.");
        return AuthMode::dev;
    }
    if (name == "proxy") {
        server_log.info("Auth mode: proxy (X-Vesk-User required)");
        return AuthMode::proxy;
    }
    throw std::runtime_error(
        fmt::format("Invalid --auth-mode '{}': expected 'dev' or 'proxy'", name));
}

// Each seed flag belongs to one mode, so giving both always fails: in dev mode the second check
// throws, in proxy mode the first.
void check_seed_flags(const CliArgs& args, AuthMode mode) {
    if (args.seed_dev_users && mode == AuthMode::proxy) {
        throw std::runtime_error(
            "--seed-dev-users is dev-only; either drop the flag or set --auth-mode=dev");
    }
    if (args.seed_dev_rbac && mode == AuthMode::dev) {
        throw std::runtime_error(
            "--seed-dev-rbac is proxy-only; either drop the flag or set --auth-mode=proxy");
    }
}

std::optional<LiveKitConfig> announce_livekit(const CliArgs& args) {
    auto config = resolve_livekit_config(args.livekit_url, args.livekit_api_key,
                                         args.livekit_api_secret_file);
    // Two layers are told apart here. An error outside means a bad configuration, which costs the
    // huddles but not the start; an empty optional inside means that none was given.
    if (!config) {
        server_log.warn("LiveKit config error; huddles disabled", {{"error", config.error()}});
        return std::nullopt;
    }
    server_log.info(
        config->has_value()
            ? "LiveKit configured (huddles enabled)"
            : "LiveKit not configured (huddles disabled; pass --livekit-url / --livekit-api-key + "
              "--livekit-api-secret-file, or set the LIVEKIT_* env vars)");
    return *std::move(config);
}

AppState make_state(const CliArgs& args, const Path& home, const Path& data_dir) {
    const auto database_path = data_dir / "palisk.db";
    auto connection = open_database(database_path);
    server_log.info(fmt::format("Database opened at {}", database_path.native()));
    auto storage = init_storage(home);

    const auto auth_mode = announce_auth_mode(*args.auth_mode);
    // Set before `serve` opens the RPC socket, so no request is routed while the mode is still
    // unset.
    permissions::init_dev_mode(auth_mode == AuthMode::dev);
    check_seed_flags(args, auth_mode);

    // The result is built directly in the caller's variable, so the address that the loops later
    // refer to is the final one.
    return {
        .livekit = announce_livekit(args),
        .openrpc_doc = api_document(),
        .storage = std::move(storage),
        .db = Database(std::move(connection), database_path, worker_count()),
        .auth_mode = auth_mode,
    };
}

[[noreturn]] void serve(const CliArgs& args) {
    const auto home = require_home();
    const auto data_dir = home / "vesk/var/data" / service_name;
    make_directories(data_dir);

    make_directories(socket_dir());
    const auto rpc_path = socket_dir() / "rpc.sock";
    // The two unlinks that follow clear what an earlier run left behind, since bind() refuses a
    // path that exists. Their results are ignored, because on a first run there is nothing to
    // remove.
    const auto events_path = socket_dir() / "events.sock";
    ::unlink(rpc_path.c_str());
    ::unlink(events_path.c_str());
    auto events_listener = listen_unix(events_path);

    auto state = make_state(args, home, data_dir);
    const EventsSocket events(std::move(events_listener), state.fanout_tx);
    if (args.seed_dev_users) seed_dev_users(state);
    if (args.seed_dev_rbac) seed_dev_rbac();
    // Should a later step throw, these threads are stopped and joined before `state` is destroyed,
    // because they are declared after it.
    const auto reaper = spawn_huddle_reaper(state);
    const auto cleanup = spawn_attachment_cleanup(state);

    // Last, so that a client who finds rpc.sock finds a service that is ready.
    const auto rpc_listener = listen_unix(rpc_path);
    server_log.info(fmt::format("RPC socket:    unix:{}", rpc_path.native()));
    server_log.info(fmt::format("Events socket: unix:{}", events_path.native()));
    rpc_accept_loop(rpc_listener,
                    [&state](HttpRequest request) { return route(state, std::move(request)); });
}

}  // namespace

int run_service(std::span<const char* const> arguments) {
    prepare_process();
    start_logging();

    const auto args = CliArgs::parse(arguments);
    // `serve` does not return, so what follows runs only when parsing gave a status and a text
    // instead of arguments. Status 0 sends the text to stdout, another status to stderr.
    if (args) serve(*args);
    const auto& [status, text] = args.error();
    std::fputs(text.c_str(), status == 0 ? stdout : stderr);
    return status;
}

}  // namespace vesk
