/*
 * Turns the command line into CliArgs by means of two tables, one of options and one of flags.
 * Each entry points to the member of CliArgs that it sets, so parsing, the environment fallback
 * and the help text all follow the tables. parse answers help and version at once and hands other
 * arguments to apply. Only when the whole line has been read are the options still unset filled
 * from their variables, and then from their defaults.
 */
#include "server/cli.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/src/environment.hpp"
#include "core/src/text.hpp"

namespace vesk {
namespace {

// An option that takes a value. Without a default_value it may stay absent after parsing.
struct Option {
    std::string_view name;
    std::string_view value_name;
    const char* variable;
    std::optional<std::string> CliArgs::* value;
    std::string_view help;
    const char* default_value = nullptr;
};

// A switch that has neither a value nor an environment variable. Its long_help appears under
// --help only.
struct Flag {
    std::string_view name;
    bool CliArgs::* value;
    std::string_view help;
    std::string_view long_help;
};

// A new entry here is enough for parsing, fallback and help. Names must be unique, since the
// lookup stops at the first match.
constexpr std::array options{
    Option{"--auth-mode", "MODE", "PALISK_AUTH_MODE", &CliArgs::auth_mode,
           "Authentication mode. `proxy` requires `X-Vesk-User` (fail-closed, production default); "
           "`dev` allows unauthenticated requests (user picker fallback — NEVER use in production)",
           "proxy"},
    Option{"--livekit-url", "URL", "LIVEKIT_URL", &CliArgs::livekit_url,
           "LiveKit WebSocket URL. Falls back to `LIVEKIT_URL`, then legacy `LIVEKIT_WS_URL`"},
    Option{"--livekit-api-key", "KEY", "LIVEKIT_API_KEY", &CliArgs::livekit_api_key,
           "LiveKit API key (non-secret identifier)"},
    Option{"--livekit-api-secret-file", "PATH", "LIVEKIT_API_SECRET_FILE",
           &CliArgs::livekit_api_secret_file,
           "Path to a file containing the LiveKit API secret. Preferred over `LIVEKIT_API_SECRET` "
           "for production — env vars leak into child processes and show up in many diagnostic "
           "dumps; a file keeps the secret scoped to whatever UID can read it"},
};

constexpr std::array flags{
    Flag{"--seed-dev-users", &CliArgs::seed_dev_users,
         "Seed dev-mode fixture data on a FRESH database: 4 users (Alice, Bob, Carol, Dave), one "
         "\"General\" workspace, one `#general` channel with all 4 users added as members. No-op "
         "when the users table is already populated (so restarts don't clobber existing state). "
         "Rejected under `--auth-mode=proxy` — seed data in a proxy-auth deployment would clash "
         "with real vesk_proxy-injected identities and leave ghost rows",
         "Intended use: local dev iteration. Integration tests don't use it (they provision "
         "explicitly)."},
    Flag{"--seed-dev-rbac", &CliArgs::seed_dev_rbac,
         "Idempotently seed a baseline RBAC fixture in vesk_proxy via SDK: one role "
         "(`palisk-admin`) with the `admin` claim and one group (`palisk-admins`). Best-effort; "
         "does NOT fail the boot if the proxy socket is unreachable. Dev convenience for "
         "end-to-end admin flow testing — not for production use",
         "Rejected under `--auth-mode=dev` because proxy isn't running there."},
};

// With in_full, a full stop and the long help are appended to each flag's summary, which is why
// the summaries in the table end without one.
std::string help_text(std::string_view usage, bool in_full) {
    auto text =
        fmt::format("Vesk Palisk — collaboration platform server\n\n{}\n\nOptions:\n", usage);
    const auto add = [&](std::string_view synopsis, std::string_view help) {
        text += fmt::format("  {}\n          {}\n", synopsis, help);
    };
    for (const auto& option : options) {
        const auto fallback =
            option.default_value ? fmt::format(" [default: {}]", option.default_value) : "";
        add(fmt::format("{} <{}>", option.name, option.value_name),
            fmt::format("{} [env: {}]{}", option.help, option.variable, fallback));
    }
    for (const auto& flag : flags) {
        add(flag.name, in_full ? fmt::format("{}.\n\n          {}", flag.help, flag.long_help)
                               : std::string(flag.help));
    }
    add("-h, --help", "Print help: brief with -h, full with --help");
    add("-V, --version", "Print version");
    return text;
}

using Arguments = std::span<const char* const>;

// `rest` must not be empty. It shrinks in the caller as well, which is how an option consumes its
// value.
std::string_view take_front(Arguments& rest) {
    const std::string_view front = rest.front();
    rest = rest.subspan(1);
    return front;
}

// A lone "-" passes as a value. Any other value that begins with a dash has to be attached with
// "=".
bool looks_like_option(std::string_view argument) {
    return argument.starts_with('-') && argument != "-";
}

/// Stores one option or flag. An option without "=" takes its value from the front of `rest`.
std::expected<void, std::string> apply(CliArgs& args, std::string_view argument, Arguments& rest) {
    // Without "=", find gives npos and the name is the whole argument, so the two differ only when
    // a value is attached. The first "=" splits: "--livekit-url=a=b" has the value "a=b", and
    // "--livekit-url=" has an empty one.
    const auto name = argument.substr(0, argument.find('='));
    const bool has_value = name != argument;
    const auto refuse = [&](std::string_view why) {
        return std::unexpected(fmt::format("'{}' {}", name, why));
    };

    if (const auto* flag = std::ranges::find(flags, name, &Flag::name); flag != flags.end()) {
        // Even "--seed-dev-users=false" is refused; a flag is turned off by leaving it out.
        if (has_value) return refuse("takes no value");
        // exchange returns the earlier value, which is true only if the flag was already given.
        if (std::exchange(args.*flag->value, true)) return refuse("was given twice");
        return {};
    }
    const auto* option = std::ranges::find(options, name, &Option::name);
    if (option == options.end()) return refuse("is not a known option");
    // A value can only come from the command line at this point, because parse consults the
    // environment after its loop.
    if (args.*option->value) return refuse("was given twice");
    // This guards the detached form alone, so that "--livekit-url --seed-dev-users" does not
    // swallow the flag as a URL.
    if (!has_value && (rest.empty() || looks_like_option(rest.front()))) {
        return refuse("needs a value");
    }
    args.*option->value = has_value ? argument.substr(name.size() + 1) : take_front(rest);
    return {};
}

}  // namespace

std::expected<CliArgs, EarlyExit> CliArgs::parse(std::span<const char* const> arguments) {
    // The path serves only the usage line. The test for an empty list comes first because
    // take_front needs an element.
    const Path program = arguments.empty() ? service_name : take_front(arguments);
    const auto usage = fmt::format("Usage: {} [OPTIONS]", program.filename().native());

    CliArgs args;
    // Arguments are handled from left to right, and the first that ends parsing wins: a bad option
    // before --help gives the error, one after it goes unnoticed.
    while (!arguments.empty()) {
        const auto argument = take_front(arguments);
        if (argument == "-h" || argument == "--help") {
            return std::unexpected(EarlyExit{0, help_text(usage, argument == "--help")});
        }
        if (argument == "-V" || argument == "--version") {
            return std::unexpected(
                EarlyExit{0, fmt::format("{} {}\n", service_name, service_version)});
        }
        // apply may also take the next argument off the list, as the value of this one.
        if (const auto applied = apply(args, argument, arguments); !applied) {
            return std::unexpected(
                EarlyExit{2, fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n",
                                         applied.error(), usage)});
        }
    }

    for (const auto& option : options) {
        auto& value = args.*option.value;
        // An option given with an empty value counts as set, so neither its variable nor its
        // default replaces it.
        if (!value) value = env_bytes(option.variable);
        if (!value && option.default_value) value = option.default_value;
    }
    return args;
}

Path socket_dir() {
    return Path(socket_root()) / service_name;
}

}  // namespace vesk
