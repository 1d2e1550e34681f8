#include "core/src/environment.hpp"

#include <cstdlib>

#include "core/src/text.hpp"

namespace vesk {

std::optional<std::string> env_bytes(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return value;
}

std::optional<std::string> env_text(const char* name) {
    auto value = env_bytes(name);
    if (value && utf8_error(*value)) return std::nullopt;
    return value;
}

std::string socket_root() {
    if (auto root = env_text("VESK_SOCKET_DIR")) return *root;
    return env_text("HOME").value_or("") + "/vesk/var/sockets";
}

}  // namespace vesk
