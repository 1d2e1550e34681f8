/*
 * Ties each method name of the proxy to its input and output types and runs such operations over
 * the Unix socket transport. A call goes through sdk_call, which writes one JSON-RPC request per
 * input, lets the transport exchange them and parses each reply into the slot of its input. The
 * only state kept between calls is the ProxyClient, whose id counter moves on with each request.
 */
#pragma once

#include "openrpc/src/message.hpp"
#include "openrpc/src/transport.hpp"
#include "proxy_sdk/src/inputs.hpp"
#include "proxy_sdk/src/outputs.hpp"

// The typed client of vesk_proxy.
namespace vesk_proxy_sdk {

using vesk_rpc::ClientResult;

// Input and Output appear in no member; they exist so that sdk_call can deduce both from the
// constant it is given. Pairing a method with the wrong types here would still compile.
template <class In, class Out>
struct Operation {
    using Input = In;
    using Output = Out;

    std::string_view method;
};

// With no parameters there is still one request per input, so pass a vector holding one NoInput{};
// an empty vector builds no request.
inline constexpr Operation<NoInput, RolesListOutput> sdk_roles_list{"roles.list"};
inline constexpr Operation<RolesAddInput, RolesAddOutput> sdk_roles_add{"roles.add"};
inline constexpr Operation<RolesAddClaimInput, RolesAddClaimOutput> sdk_roles_add_claim{
    "roles.add_claim"};
inline constexpr Operation<RolesListClaimsInput, RolesListClaimsOutput> sdk_roles_list_claims{
    "roles.list_claims"};
inline constexpr Operation<NoInput, UsersListOutput> sdk_users_list{"users.list"};
inline constexpr Operation<UsersAddInput, UsersAddOutput> sdk_users_add{"users.add"};
inline constexpr Operation<UsersUpdateInput, UsersUpdateOutput> sdk_users_update{"users.update"};
inline constexpr Operation<UsersRemoveInput, UsersRemoveOutput> sdk_users_remove{"users.remove"};
inline constexpr Operation<NoInput, GroupsListOutput> sdk_groups_list{"groups.list"};
inline constexpr Operation<GroupsGetInput, GroupsGetOutput> sdk_groups_get{"groups.get"};
inline constexpr Operation<GroupsAddInput, GroupsAddOutput> sdk_groups_add{"groups.add"};
inline constexpr Operation<GroupsListMembersInput, GroupsListMembersOutput> sdk_groups_list_members{
    "groups.list_members"};
inline constexpr Operation<GroupsListRolesInput, GroupsListRolesOutput> sdk_groups_list_roles{
    "groups.list_roles"};
inline constexpr Operation<GroupsAddRoleInput, GroupsAddRoleOutput> sdk_groups_add_role{
    "groups.add_role"};
inline constexpr Operation<GroupsRemoveRoleInput, GroupsRemoveRoleOutput> sdk_groups_remove_role{
    "groups.remove_role"};
inline constexpr Operation<AuthResolveUserInput, AuthResolveUserOutput> sdk_auth_resolve_user{
    "auth.resolve_user"};
inline constexpr Operation<AuditListInput, AuditListOutput> sdk_audit_list{"audit.list"};

/// Read from the environment on every call.
std::string proxy_socket_path();

/// Holds no connection: each request opens its own.
struct ProxyClient {
    std::string socket_path;
    std::string http_path = "/rpc";
    // Advanced without a lock, so threads must not share a client during sdk_call. Three inputs on
    // a new client take ids 1, 2 and 3 and leave 4 here, even if the call then fails.
    std::uint64_t next_id = 1;
};

/// Makes a client, after testing that something listens on the proxy's socket.
ClientResult<ProxyClient> proxy_client_connect(vesk::Deadline deadline);

/// Runs the operation once for each input, all at the same time, and gives the outputs in the order
/// of the inputs. The first failure abandons the rest.
template <class Input, class Output>
ClientResult<std::vector<Output>> sdk_call(ProxyClient& client, Operation<Input, Output> operation,
                                           const std::vector<Input>& inputs,
                                           vesk::Deadline deadline) {
    std::vector<std::string> requests;
    requests.reserve(inputs.size());
    for (const auto& input : inputs) {
        requests.push_back(vesk_rpc::serialize_json_rpc_request(
            operation.method, vesk::record_text(input), client.next_id++));
    }

    // Sized up front because replies may arrive in any order: each one is assigned by index, not
    // appended. Output must therefore be default-constructible.
    std::vector<Output> outputs(inputs.size());
    // Captures locals by reference, which holds because the transport call below blocks until the
    // exchanges are over. A parse error returned from here ends the whole call.
    const auto take_reply = [&](std::size_t index, std::string_view body) -> ClientResult<void> {
        outputs[index] = TRY(vesk_rpc::parse_json_rpc_response<Output>(body));
        return {};
    };
    TRY(vesk_rpc::unix_transport_call(client.socket_path, client.http_path, requests, take_reply,
                                      deadline));
    return outputs;
}

}  // namespace vesk_proxy_sdk
