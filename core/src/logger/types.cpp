/*
 * Supplies the default configuration, whose root lies below the user's home directory.
 */
#include "core/src/logger/types.hpp"

#include <array>

#include <pwd.h>
#include <unistd.h>

#include "core/src/environment.hpp"

namespace vesk {
namespace {

Path home_directory() {
    // An empty HOME counts as unset.
    if (const auto home = env_bytes("HOME"); home && !home->empty()) return *home;

    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 16384> strings{};
    ::getpwuid_r(::getuid(), &entry, strings.data(), strings.size(), &found);
    // `found` stays null when the lookup fails or knows no such user. `pw_dir` points into
    // `strings`, so it becomes a Path before returning.
    return found != nullptr && found->pw_dir[0] != '\0' ? found->pw_dir : "/tmp";
}

}  // namespace

Path log_root_dir() {
    return home_directory() / "vesk/var/logs";
}

LoggerConfig default_logger_config() {
    return {.root = log_root_dir()};
}

}  // namespace vesk
