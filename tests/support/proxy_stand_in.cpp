/*
 * Answers JSON-RPC requests over HTTP on a Unix socket from tables held in memory. A connection is
 * handed to `serve`, which records its request, offers it to the interceptor if one is set, and
 * otherwise lets `call` work out the result. Tests may use `call` directly too, which goes round
 * both the record and the interceptor. One mutex guards the tables, the record and the
 * interceptor, and a thrown exception is how a method reports failure.
 */
#include "tests/support/proxy_stand_in.hpp"

#include "core/src/error.hpp"
#include "core/src/unix_socket.hpp"

namespace vesk::test {
namespace {

// The directory has to exist before a socket can be bound in it.
FileDescriptor listen_as_proxy(const Path& socket_root) {
    make_directories(socket_root / "vesk_proxy");
    return listen_unix(socket_root / "vesk_proxy/rpc.sock");
}

// Returns a reference into the table, so a caller can assign to the record in place. An unknown id
// throws, which `serve` turns into an error reply.
Json& by_id(Json& table, const Json& id) {
    for (auto& record : table) {
        if (record["id"] == id) return record;
    }
    throw std::runtime_error("no such record");
}

// A member of `params` wins over the default of the same name, and members without a default are
// kept as well.
Json with_defaults(Json defaults, const Json& params) {
    defaults.update(params);
    return defaults;
}

}  // namespace

// `acceptor_` is the last member, so the state that `serve` uses is built before it and destroyed
// after it.
ProxyStandIn::ProxyStandIn(const Path& socket_root)
    : acceptor_(listen_as_proxy(socket_root),
                [this](FileDescriptor socket) { serve(std::move(socket)); }) {}

// The caller must hold `mutex_`. Users, roles and groups draw on the same counter, so a first user
// gets 101 and a role added next gets 102. The check for a duplicate comes first, so a refused
// record uses up no id.
Json ProxyStandIn::add(Json& table, Json record, const char* unique) {
    for (const auto& other : table) {
        if (other[unique] == record[unique]) throw std::runtime_error("already exists");
    }
    record["id"] = next_id_++;
    record["created_at"] = "today";
    return table.emplace_back(std::move(record));
}

Json ProxyStandIn::call(const std::string& method, const Json& params) {
    const std::scoped_lock lock(mutex_);
    const auto& id = member(params, "id");
    const Json new_user = {{"display_name", ""}, {"is_admin", false}, {"notes", ""}};
    const Json undescribed = {{"description", ""}};

    if (method == "users.list") return {{"users", users_}};
    if (method == "users.add") {
        return {{"user", add(users_, with_defaults(new_user, params), "username")}};
    }
    if (method == "users.update") {
        // The stored record serves as the defaults, so members that the request leaves out keep
        // their values.
        return {{"user", by_id(users_, id) = with_defaults(by_id(users_, id), params)}};
    }
    if (method == "users.remove") {
        // The record is copied because erasing moves the array's elements, and a reference to one
        // of them would change during the comparison. An unknown id throws in `by_id` and so gives
        // an error, not `removed: false`.
        return {
            {"removed", std::erase(users_.get_ref<Json::array_t&>(), Json(by_id(users_, id))) > 0}};
    }
    if (method == "roles.list") return {{"roles", roles_}};
    if (method == "roles.add") {
        return {{"role", add(roles_, with_defaults(undescribed, params), "name")}};
    }
    if (method == "roles.list_claims") return {{"claims", claims_by_role_[id]}};
    if (method == "roles.add_claim") {
        claims_by_role_[params["role_id"]].push_back(params["claim"]);
        return {{"ok", true}};
    }
    if (method == "groups.list") return {{"groups", groups_}};
    if (method == "groups.get") return {{"group", by_id(groups_, id)}};
    if (method == "groups.add") {
        return {{"group", add(groups_, with_defaults(undescribed, params), "name")}};
    }
    if (method == "groups.list_members") {
        // A fixed reply for whichever group is asked about, mixing an object, a string, a number
        // and null so that the client meets members of different shapes.
        return {{"members", {{{"username", "zoe"}}, "any", 7, nullptr}}};
    }
    if (method == "groups.list_roles") return {{"roles", roles_by_group_[id]}};
    if (method == "groups.add_role") {
        roles_by_group_[params["group_id"]].push_back(by_id(roles_, params["role_id"]));
        return {{"ok", true}};
    }
    // A known role that the group lacks gives `removed: false`; an unknown role is an error.
    if (method == "groups.remove_role") {
        return {{"removed", std::erase(roles_by_group_[params["group_id"]],
                                       by_id(roles_, params["role_id"])) > 0}};
    }
    if (method == "auth.resolve_user") {
        return {{"user", params["username"]},
                {"claims", Json::array({params["username"]})},
                {"extra", 1}};
    }
    if (method == "audit.list") {
        auto entries = audit_.get<Json::array_t>();
        // Drops an entry if it differs from a filter that was given. A filter left out excludes
        // nothing.
        std::erase_if(entries, [&](const Json& entry) {
            return std::ranges::any_of(std::array{"action", "actor"}, [&](const char* name) {
                return params.contains(name) && entry[name] != params[name];
            });
        });
        // The offset is capped at the number of entries, so one past the end gives an empty list.
        // With five matches, offset 2 and limit 2 leave the third and fourth.
        const auto skipped = std::min(as_id(member(params, "offset")).value_or(0), entries.size());
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(skipped));
        if (const auto limit = as_id(member(params, "limit")); limit && *limit < entries.size()) {
            entries.resize(*limit);
        }
        return {{"entries", entries}};
    }
    throw std::runtime_error("no such method");
}

void ProxyStandIn::add_audit_entry(const std::string& action, const std::string& created_at) {
    const std::scoped_lock lock(mutex_);
    // Entries are not removed from this table, so its size plus one is an unused id. These ids
    // start at 1, apart from `next_id_`.
    audit_.push_back({{"id", audit_.size() + 1},
                      {"action", action},
                      {"actor", "root"},
                      {"detail", ""},
                      {"created_at", created_at},
                      {"target_type", "user"},
                      {"target_id", nullptr}});
}

void ProxyStandIn::intercept(Interceptor interceptor) {
    const std::scoped_lock lock(mutex_);
    interceptor_ = std::move(interceptor);
}

void ProxyStandIn::answer_with(const std::string& http_response) {
    intercept(
        [http_response](const Json& /*request*/, Stream& /*stream*/) { return http_response; });
}

// The read blocks until the client sends more or closes. Its outcome is then returned as the
// response, if only an empty one, so `call` does not run for the request.
void ProxyStandIn::stay_silent() {
    intercept([](const Json& /*request*/, Stream& stream) { return stream.read(1).value_or(""); });
}

std::vector<HttpMessage> ProxyStandIn::take_requests() {
    const std::scoped_lock lock(mutex_);
    return std::exchange(requests_, {});
}

std::size_t ProxyStandIn::request_count() {
    const std::scoped_lock lock(mutex_);
    return requests_.size();
}

void ProxyStandIn::serve(FileDescriptor socket) {
    Stream stream(std::move(socket));
    const auto message = read_http(stream);
    if (!message) return;
    const auto request = parse_json(message->body).value();

    std::unique_lock lock(mutex_);
    // Recorded before anything is answered, so a client that has its reply can count on finding
    // the request here.
    requests_.push_back(*message);
    // The interceptor is copied and then run without the lock. One that blocks therefore does not
    // hold up other connections, and one that uses `call` does not deadlock on `mutex_`.
    const auto interceptor = interceptor_;
    lock.unlock();
    if (const auto response = interceptor ? interceptor(request, stream) : std::nullopt) {
        return stream.write(*response);
    }

    Json reply = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
    // Failures travel as a JSON-RPC error inside an HTTP 200 response. A second role of the same
    // name, for example, gives code -32000 with the message "already exists".
    if (const auto result = attempt(
            [&] { return call(request["method"].get<std::string>(), request["params"]); })) {
        reply["result"] = *result;
    } else {
        reply["error"] = {{"code", -32000}, {"message", result.error()}};
    }
    stream.write(http_response(200, json_text(reply)));
}

}  // namespace vesk::test
