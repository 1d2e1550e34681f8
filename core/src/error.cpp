#include "core/src/error.hpp"

#include <system_error>

#include <fmt/format.h>

namespace vesk {

OsError::OsError(int code)
    : std::runtime_error(
          fmt::format("{} (os error {})", std::generic_category().message(code), code)),
      code_(code) {}

std::vector<std::string> error_chain(const std::exception& error) {
    std::vector<std::string> chain;
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        chain = error_chain(cause);
    }
    chain.insert(chain.begin(), error.what());
    return chain;
}

std::string describe(const std::exception& error) {
    return fmt::to_string(fmt::join(error_chain(error), ": "));
}

}  // namespace vesk
