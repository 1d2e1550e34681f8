#pragma once

#include <map>
#include <mutex>

#include "tests/harness/wire.hpp"
#include "tests/support/acceptor.hpp"

namespace vesk::test {

/// Takes the place of vesk_proxy on a real socket, and answers all its methods from memory.
class ProxyStandIn {
public:
    /// Sees each request first, on its connection's thread. What it returns is sent as it is, in
    /// place of the usual response.
    using Interceptor = std::function<std::optional<std::string>(const Json& request, Stream&)>;

    explicit ProxyStandIn(const Path& socket_root);

    /// Changes or reads the proxy's state directly.
    Json call(const std::string& method, const Json& params = Json::object());
    void add_audit_entry(const std::string& action, const std::string& created_at);

    void intercept(Interceptor interceptor);
    void answer_with(const std::string& http_response);
    /// Holds every request until its client gives up.
    void stay_silent();

    /// The requests received since the last call of this.
    std::vector<HttpMessage> take_requests();
    std::size_t request_count();

private:
    void serve(FileDescriptor socket);
    Json add(Json& table, Json record, const char* unique);

    std::mutex mutex_;
    Json users_ = Json::array();
    Json roles_ = Json::array();
    Json groups_ = Json::array();
    Json audit_ = Json::array();
    std::map<Json, Json::array_t> claims_by_role_;
    std::map<Json, Json::array_t> roles_by_group_;
    int next_id_ = 101;
    Interceptor interceptor_;
    std::vector<HttpMessage> requests_;
    Acceptor acceptor_;
};

}  // namespace vesk::test
