/*
 * Checks how the path of the proxy's socket follows from two environment variables, and what a
 * caller is told when that path is too long. A guard changes the real environment of the test
 * process and puts the old values back when its scope ends, so one case does not leak into the
 * next.
 */
#include <cstdlib>

#include "core/src/environment.hpp"
#include "handlers/proxy.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

/// Sets or, for an absent value, unsets the variable, and restores it at the end.
class ScopedVariable {
public:
    // The old value is saved before `set` overwrites it. Absent is kept apart from empty, so that
    // the destructor can unset the name again.
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : name_(name), saved_(env_bytes(name)) {
        set(value);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { set(saved_); }

private:
    void set(const std::optional<std::string>& value) {
        value ? ::setenv(name_, value->c_str(), 1) : ::unsetenv(name_);
    }

    // Held as a pointer, not copied: the name must outlive the guard, as a literal does.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(ProxySocket, IsFoundFromTheEnvironmentEachTime) {
    using Value = std::optional<std::string>;
    // A directory that is set wins even when empty, and is joined as it stands, hence the double
    // slash. One that is not valid UTF-8 counts as unset and gives way to HOME; such a HOME counts
    // as empty.
    const std::tuple<Value, Value, std::string> cases[] = {
        {"/run/v/", "/h", "/run/v//vesk_proxy/rpc.sock"},
        {"", "/h", "/vesk_proxy/rpc.sock"},
        {"relative", "/h", "relative/vesk_proxy/rpc.sock"},
        {"/run/\xFF", "/h", "/h/vesk/var/sockets/vesk_proxy/rpc.sock"},
        {std::nullopt, "/h\xFF", "/vesk/var/sockets/vesk_proxy/rpc.sock"},
        {std::nullopt, std::nullopt, "/vesk/var/sockets/vesk_proxy/rpc.sock"},
    };
    for (const auto& [socket_dir, home, path] : cases) {
        const ScopedVariable dir_variable("VESK_SOCKET_DIR", socket_dir);
        const ScopedVariable home_variable("HOME", home);
        EXPECT_EQ(vesk_proxy_sdk::proxy_socket_path(), path);
    }

    // With the file name, 108 bytes: one more than a socket address holds.
    const auto too_long = "/" + repeated("x", 87);
    const ScopedVariable dir_variable("VESK_SOCKET_DIR", too_long);
    const auto outcome = run_proxy_blocking("roles.list", vesk_proxy_sdk::sdk_roles_list);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "vesk_proxy roles.list failed: Connection error: Failed to connect to " + too_long +
                  "/vesk_proxy/rpc.sock: path must be shorter than SUN_LEN");
}

}  // namespace
}  // namespace vesk::test
