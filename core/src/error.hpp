#pragma once

#include <cerrno>
#include <exception>
#include <expected>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace vesk {

/// A failed system call, described as in "No such file or directory (os error 2)".
class OsError : public std::runtime_error {
public:
    explicit OsError(int code = errno);
    int code() const { return code_; }

private:
    int code_;
};

/// The message of `error`, then those of its causes, outermost first.
std::vector<std::string> error_chain(const std::exception& error);

/// The chain on one line, joined by ": ".
std::string describe(const std::exception& error);

/// Runs `work`; what it throws becomes the cause of a new error with the message `context`.
template <class Work>
auto with_context(const std::string& context, Work&& work) {
    try {
        return work();
    } catch (const std::exception&) {
        std::throw_with_nested(std::runtime_error(context));
    }
}

/// Runs `work` and returns what it throws as a text: the one way to go on after a fault.
template <class Work>
std::expected<std::invoke_result_t<Work>, std::string> attempt(Work&& work) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (const std::exception& error) {
        return std::unexpected(describe(error));
    }
}

/// Runs `work`, whose failure is of no consequence to the caller.
template <class Work>
void ignore_failure(Work&& work) {
    [[maybe_unused]] const auto outcome = attempt(work);
}

}  // namespace vesk
